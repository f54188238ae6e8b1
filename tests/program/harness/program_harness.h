// Runs the real built image (or given image bytes) in the runtime core with a
// FakePlatform:
//
//   ProgramHarness h;
//   h.fake().PutFile("C:\\Tarvolin\\set.ini", "...");
//   const auto& calls = h.Run([](FakePlatform& f) { f.PressKeys(1, 13); });
//
// Run() prepares the image, calls StartImage, runs the session as the message
// loop, and returns every call recorded until StartImage returned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/runtime.h"
#include "tests/program/harness/fake_platform.h"

namespace tv::harness {

class ProgramHarness {
 public:
  ProgramHarness();  // the image under test
  explicit ProgramHarness(std::vector<uint8_t> imageBytes);

  // The bytes of the built image (the file named by TV_TEST_IMAGE).
  static std::vector<uint8_t> BuiltImage();

  FakePlatform& fake() { return fake_; }
  rt::Runtime& runtime() { return *runtime_; }
  const std::vector<uint8_t>& imageBytes() const { return image_; }

  // Prepares the image once; false (with the runtime's message) when refused.
  bool Prepare(std::string* error = nullptr);
  // Prepares when needed, then runs the whole program with `session` as its
  // message loop. Returns the recorded calls.
  const std::vector<Call>& Run(Session session = nullptr);

  // Run-time addresses and values the tests compare against.
  uint32_t Var(int place) const;      // the global in var place `place` (1-based)
  uint32_t EmptyTextAddress() const;  // the const item every module name points at
  uint32_t CodeAddress(uint32_t codeOffset) const;
  // The path of the settings file for the fake's program directory.
  std::string SettingsPath() const { return fake_.ProgramDir() + "\\set.ini"; }

 private:
  std::vector<uint8_t> image_;
  FakePlatform fake_;
  std::unique_ptr<rt::Runtime> runtime_;
};

}  // namespace tv::harness
