// Builds small i386 COFF objects for the tests: sections with bytes and
// relocations, and symbols (short or long names, defined or undefined).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv::pe::test {

struct BuiltRelocation {
  uint32_t offset;
  uint32_t symbol;  // index into the symbol table
  uint16_t type;
};

struct BuiltSection {
  std::string name;
  uint32_t characteristics = 0;
  std::vector<uint8_t> bytes;
  uint32_t uninitialisedSize = 0;  // for .bss-like sections without bytes
  std::vector<BuiltRelocation> relocations;
};

struct BuiltSymbol {
  std::string name;
  uint32_t value = 0;
  int16_t section = 0;       // 1-based; 0 undefined
  uint8_t storageClass = 2;  // external
  uint8_t auxCount = 0;      // auxiliary records (zero-filled) that follow
};

struct CoffBuilder {
  uint16_t machine = 0x14C;
  std::vector<BuiltSection> sections;
  std::vector<BuiltSymbol> symbols;

  // Index the next symbol will get, counting auxiliary records.
  uint32_t NextSymbolIndex() const;
  std::vector<uint8_t> Build() const;
};

// A launcher-shaped object: .text whose first routine is _RunLauncher, with
// one DIR32 reference each to an import slot, a text and ProgramImage, and
// a REL32 call to a second routine; .rdata with two texts; empty .data and
// .bss. Offsets of the fields are given as constants below.
CoffBuilder LauncherLikeObject();
constexpr uint32_t kFieldImportSlot = 2;  // call [__imp__MessageBoxA@16]
constexpr uint32_t kFieldText = 7;        // push offset of the second text (+ addend 4)
constexpr uint32_t kFieldImage = 12;      // push offset ProgramImage
constexpr uint32_t kFieldCall = 17;       // call second routine (REL32)
constexpr uint32_t kSecondRoutine = 24;   // offset of the second routine in .text
constexpr uint32_t kTextAddend = 4;       // stored in the field: offset into .rdata

}  // namespace tv::pe::test
