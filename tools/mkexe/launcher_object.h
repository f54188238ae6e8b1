// What the executable takes from the launcher's COFF object: its code
// (.text), its read-only texts (.rdata) and every reference in them, sorted
// into the few kinds the executable writer resolves itself. The object may
// hold nothing else: no global variables, no other sections, no other
// relocation types, no undefined symbol but the imports and ProgramImage.
//
// Two stages: ClassifyLauncherObject checks the object and describes each
// reference (collecting every problem, each named by symbol and type);
// ApplyFixups writes the references once the addresses are known.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/mkexe/coff_reader.h"
#include "tools/mkexe/launcher_imports.h"

namespace tv::pe {

// The entry point must be the first byte of .text; the image's address is
// the undefined symbol the launcher refers to it by.
constexpr const char* kEntrySymbol = "_RunLauncher";
constexpr const char* kImageSymbol = "_ProgramImage";

enum class LauncherPart { kCode, kTexts };
enum class FieldKind { kAbsolute, kRelative };
enum class TargetKind { kCode, kTexts, kImportSlot, kProgramImage };

struct Fixup {
  LauncherPart part = LauncherPart::kCode;  // where the 4-byte field lies
  uint32_t offset = 0;                      // field offset in that part
  FieldKind field = FieldKind::kAbsolute;
  TargetKind target = TargetKind::kCode;
  uint32_t targetOffset = 0;  // offset in the code or the texts
  std::string function;       // imported function, for kImportSlot
};

struct LauncherObject {
  std::vector<uint8_t> code;
  std::vector<uint8_t> texts;
  uint32_t textsAlignment = 4;
  std::vector<Fixup> fixups;
};

// Fills out from the object; on problems returns false with every problem
// described once, sorted.
bool ClassifyLauncherObject(const CoffObject& obj, const std::vector<ImportedLibrary>& imports,
                            LauncherObject* out, std::vector<std::string>* problems);

// Virtual addresses of what the references point at.
struct LauncherAddresses {
  uint32_t code = 0;
  uint32_t texts = 0;
  uint32_t programImage = 0;
  std::function<uint32_t(const std::string& function)> importSlot;
};

// Adds each target's address to its field (the object stores the addend in
// the field; a relative field counts from the end of the field).
void ApplyFixups(const LauncherAddresses& at, LauncherObject* launcher);

}  // namespace tv::pe
