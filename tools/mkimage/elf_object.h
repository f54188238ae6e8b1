// A checked reader for the ELF32 relocatable objects that g++ -m32 writes for
// the program code.
//
// It reads the file header, the section headers, the symbol table, the
// relocation sections (REL, and RELA so that the image writer can name them
// when it rejects them) and the section groups. Every read goes through the
// checked cursor: a broken or truncated file is rejected with the part being
// read, the rule it breaks and the file offset; nothing outside the file is
// ever read. The reader decides nothing about what the image may contain:
// that is the image writer's job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tv::mkimage {

namespace elf {
// Section types.
constexpr uint32_t kShtNull = 0;
constexpr uint32_t kShtProgbits = 1;
constexpr uint32_t kShtSymtab = 2;
constexpr uint32_t kShtStrtab = 3;
constexpr uint32_t kShtRela = 4;
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShtRel = 9;
constexpr uint32_t kShtGroup = 17;

// Section flags.
constexpr uint32_t kShfWrite = 0x1;
constexpr uint32_t kShfAlloc = 0x2;
constexpr uint32_t kShfExecInstr = 0x4;
constexpr uint32_t kShfMerge = 0x10;
constexpr uint32_t kShfStrings = 0x20;
constexpr uint32_t kShfTls = 0x400;

// Special section indices of symbols.
constexpr uint16_t kShnUndef = 0;
constexpr uint16_t kShnLoReserve = 0xFF00;
constexpr uint16_t kShnAbs = 0xFFF1;
constexpr uint16_t kShnCommon = 0xFFF2;

// Symbol types and bindings.
constexpr uint8_t kSttNoType = 0;
constexpr uint8_t kSttObject = 1;
constexpr uint8_t kSttFunc = 2;
constexpr uint8_t kSttSection = 3;
constexpr uint8_t kStbLocal = 0;
constexpr uint8_t kStbGlobal = 1;
constexpr uint8_t kStbWeak = 2;

// i386 relocation types the image writer accepts.
constexpr uint32_t kR386_32 = 1;    // S + A, absolute
constexpr uint32_t kR386_PC32 = 2;  // S + A - P, relative

constexpr uint32_t kGroupComdat = 0x1;

// File layout.
constexpr uint32_t kHeaderSize = 52;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSymbolSize = 16;
constexpr uint32_t kRelSize = 8;
constexpr uint32_t kRelaSize = 12;
}  // namespace elf

struct ElfSection {
  std::string name;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t offset = 0;  // file offset of the contents (none for NOBITS)
  uint32_t size = 0;
  uint32_t link = 0;
  uint32_t info = 0;
  uint32_t align = 0;  // 0 or a power of two
  uint32_t entsize = 0;

  bool Alloc() const { return (flags & elf::kShfAlloc) != 0; }
};

struct ElfSymbol {
  std::string name;
  uint32_t value = 0;  // offset inside its section
  uint32_t size = 0;
  uint8_t type = 0;
  uint8_t bind = 0;
  uint16_t shndx = 0;  // section index or one of the special indices

  bool Defined() const { return shndx != elf::kShnUndef && shndx < elf::kShnLoReserve; }
};

struct ElfRelocation {
  uint32_t offset = 0;  // inside the target section
  uint32_t type = 0;
  uint32_t symbol = 0;  // index into the symbol table
};

// One REL or RELA section and the section its entries patch.
struct ElfRelocSection {
  uint32_t index = 0;   // the relocation section itself
  uint32_t target = 0;  // the section patched
  bool rela = false;
  std::vector<ElfRelocation> entries;
};

// A section group (SHT_GROUP): COMDAT groups of inline functions and data.
struct ElfGroup {
  uint32_t index = 0;
  uint32_t flags = 0;
  std::string signature;  // name of the signature symbol
  std::vector<uint32_t> members;
};

struct ElfObject {
  std::string name;            // the file's name, for messages
  std::vector<uint8_t> bytes;  // the whole file
  std::vector<ElfSection> sections;
  std::vector<ElfSymbol> symbols;  // index 0 is the null symbol
  std::vector<ElfRelocSection> relocations;
  std::vector<ElfGroup> groups;

  // The stored contents of a section (empty for NOBITS).
  ByteSpan Contents(uint32_t section) const;
};

// Reads and checks a whole object. On failure returns false with err set;
// the object is then incomplete.
bool ReadElfObject(const std::string& name, std::vector<uint8_t> bytes, ElfObject* out,
                   FormatError* err);

}  // namespace tv::mkimage
