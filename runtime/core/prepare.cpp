// Preparing an image: read and check it with its window definition, place a
// copy in executable memory with the zero-filled var area behind it, resolve
// the DLL commands, fill the ServiceTable and apply the relocations.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/core/runtime.h"
#include "runtime/core/service_entries.h"

namespace tv::rt {
namespace {

// The support libraries this runtime serves, by the index the image gives
// them: kcore has its own slot, the others come through slot 2.
constexpr const char* kServedLibraries[] = {"kcore", "sysutil", "misc"};
constexpr size_t kServedLibraryCount = sizeof kServedLibraries / sizeof kServedLibraries[0];

bool Fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

ByteSpan SpanOf(const std::vector<uint8_t>& bytes) { return ByteSpan{bytes.data(), bytes.size()}; }

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", v);
  return text;
}

}  // namespace

bool Runtime::Prepare(ByteSpan bytes, std::string* error) {
  if (Prepared()) return Fail(error, "The program image is already prepared.");
  if (!ReadAll(bytes, error) || !CheckLibraries(error) || !CheckForm(error)) return false;
  if (!PlaceImage(bytes, error)) return false;
  if (!ResolveDllCommands(error)) {
    platform_->FreeExecutable(placed_, placedSize_);
    placed_ = var_ = nullptr;
    placedSize_ = 0;
    return false;
  }
  FillServiceTable();
  const image::Segment& code = image_.seg(image::kCode);
  image::RelocBases bases;
  bases.serviceTable = Address(ServiceTable());
  bases.constData = Address(ConstBase());
  bases.varArea = Address(var_);
  bases.codeData = Address(CodeBase());
  image::ApplyRelocations(CodeBase(), static_cast<uint32_t>(code.stored.size()), code.table,
                          groups_, bases,
                          [](image::RelocGroup, uint32_t stored) { return stored; });
  Trace("prepared image: %u bytes at 0x%x, code at 0x%x, const at 0x%x, var at 0x%x", image_.length,
        Address(placed_), bases.codeData, bases.constData, bases.varArea);
  return true;
}

// Reads the image, then its window definition, then checks the relocation
// lists once more against the unit ids the definition holds.
bool Runtime::ReadAll(ByteSpan bytes, std::string* error) {
  image_ = image::ProgramImage();
  form_ = form::WindowForm();
  groups_ = image::RelocGroups();
  FormatError err;
  if (!image::ReadImage(bytes, &image_, &err))
    return Fail(error, "The program image is damaged: " + err.Message());
  if (!form::ReadForm(SpanOf(image_.seg(image::kForm).stored), &form_, &err))
    return Fail(error, "The window definition is damaged: " + err.Message());
  if (!image::ReadRelocGroups(SpanOf(image_.seg(image::kReloc).stored), &groups_, &err))
    return Fail(error, "The program image is damaged: " + err.Message());
  std::vector<uint32_t> unitIds = form_.UnitIds();  // the window as a unit and every unit
  unitIds.push_back(form_.windowId);
  if (!image::CheckRelocations(image_, groups_, &err, &unitIds))
    return Fail(error, "The program image is damaged: " + err.Message());
  if (image_.length > bytes.size)
    return Fail(error, "The program image is damaged: it ends past its input.");
  return true;
}

bool Runtime::CheckLibraries(std::string* error) const {
  if (image_.libraries.empty()) return Fail(error, "The program image lists no core library.");
  for (size_t i = 0; i < image_.libraries.size() && i < kServedLibraryCount; ++i) {
    if (image_.libraries[i].name != kServedLibraries[i])
      return Fail(error, "The program image needs support library '" + image_.libraries[i].name +
                             "' as library " + std::to_string(i) + "; this runtime serves '" +
                             kServedLibraries[i] + "' there.");
  }
  return true;
}

// Every handler the definition binds must start inside the code.
bool Runtime::CheckForm(std::string* error) const {
  const size_t codeSize = image_.seg(image::kCode).stored.size();
  for (const form::Unit& unit : form_.units) {
    for (const form::EventBinding& binding : unit.events) {
      if (binding.handlerOffset >= codeSize)
        return Fail(error, "The window definition is damaged: unit " + Hex(unit.id) + " event " +
                               std::to_string(binding.event) + " names handler offset " +
                               Hex(binding.handlerOffset) + ", outside the code (" +
                               Hex(static_cast<uint32_t>(codeSize)) + " bytes).");
    }
  }
  return true;
}

// One executable block: the whole image as stored, then the var area on a
// 16-byte boundary, zero-filled.
bool Runtime::PlaceImage(ByteSpan bytes, std::string* error) {
  const uint64_t varOffset = (static_cast<uint64_t>(image_.length) + 15) & ~uint64_t{15};
  const uint64_t total = varOffset + image_.seg(image::kVar).runtimeSize;
  if (total > SIZE_MAX / 2)
    return Fail(error, "The program image asks for a var area of " +
                           std::to_string(image_.seg(image::kVar).runtimeSize) + " bytes.");
  placed_ = static_cast<uint8_t*>(platform_->AllocateExecutable(static_cast<size_t>(total)));
  if (placed_ == nullptr)
    return Fail(
        error, "No executable memory for the program image (" + std::to_string(total) + " bytes).");
  placedSize_ = static_cast<size_t>(total);
  std::memcpy(placed_, bytes.data, image_.length);
  std::memset(placed_ + image_.length, 0, placedSize_ - image_.length);
  var_ = placed_ + varOffset;
  return true;
}

bool Runtime::ResolveDllCommands(std::string* error) {
  dllFunctions_.assign(image_.dllCommands.size(), nullptr);
  for (uint32_t i = 0; i < dllFunctions_.size(); ++i) {
    const std::string name = DllName(i);
    dllFunctions_[i] = platform_->ResolveApi(name);
    if (dllFunctions_[i] == nullptr)
      return Fail(error, "The Windows function '" + name + "' (DLL command " + std::to_string(i) +
                             ") cannot be found.");
  }
  return true;
}

void Runtime::FillServiceTable() {
  uint8_t* table = placed_ + image_.seg(image::kHelp).dataOffset;
  for (uint32_t slot = 0; slot < image::kServiceSlotCount; ++slot) {
    const uint32_t entry = ServiceEntryPoint(slot);
    std::memcpy(table + 4 * slot, &entry, 4);
  }
}

}  // namespace tv::rt
