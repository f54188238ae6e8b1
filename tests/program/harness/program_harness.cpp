/*
 * Loads image bytes, binds a runtime to the fake platform and drives one program run, then exposes
 * addresses and globals for tests to compare. Run prepares the image first, installs the session
 * and only then starts the runtime, because the session is what the message loop executes.
 */
#include "tests/program/harness/program_harness.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tv::harness {

ProgramHarness::ProgramHarness() : ProgramHarness(BuiltImage()) {}

// The fake is declared before the runtime, so it exists when its address is passed here and
// outlives the runtime on destruction. Attach then closes the circle by giving the fake its
// runtime.
ProgramHarness::ProgramHarness(std::vector<uint8_t> imageBytes)
    : image_(std::move(imageBytes)), runtime_(std::make_unique<rt::Runtime>(&fake_)) {
  fake_.Attach(runtime_.get());
}

std::vector<uint8_t> ProgramHarness::BuiltImage() {
  std::ifstream in(TV_TEST_IMAGE, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read the image under test: %s\n", TV_TEST_IMAGE);
    return {};
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ProgramHarness::Prepare(std::string* error) {
  // A repeated call returns early and leaves *error untouched.
  if (runtime_->Prepared()) return true;
  std::string message;
  const bool ok = runtime_->Prepare(ByteSpan{image_.data(), image_.size()}, &message);
  if (error != nullptr) *error = message;
  return ok;
}

const std::vector<Call>& ProgramHarness::Run(Session session) {
  std::string error;
  if (!Prepare(&error)) {
    std::fprintf(stderr, "the image was refused: %s\n", error.c_str());
    // After a refusal the session never runs, and the caller gets whatever was recorded so far.
    return fake_.calls();
  }
  fake_.SetSession(std::move(session));
  runtime_->Start();
  return fake_.calls();
}

uint32_t ProgramHarness::Var(int place) const {
  uint32_t value = 0;
  // Places count from 1 and take four bytes: place 3 is read at offset 8. Place 0 would read
  // before the area.
  std::memcpy(&value, runtime_->VarArea() + 4 * (place - 1), 4);
  return value;
}

uint32_t ProgramHarness::EmptyTextAddress() const {
  const auto& commands = runtime_->image().dllCommands;
  const uint32_t offset = commands.empty() ? 0 : commands[0].moduleNameOffset;
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(runtime_->ConstBase() + offset));
}

uint32_t ProgramHarness::CodeAddress(uint32_t codeOffset) const {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(runtime_->CodeBase() + codeOffset));
}

}  // namespace tv::harness
