/*
 * Turns the bytes of one ELF32 file into an ElfObject through a chain of passes, each relying on
 * what the earlier ones have checked. ReadElfObject stores the bytes in the object and runs a
 * Reader over them, which fills the section, symbol, relocation and group tables in turn and stops
 * at the first broken rule. Section contents are not copied: a section keeps its file offset and
 * size, from which Contents later makes a span over the stored bytes.
 */
#include "tools/mkimage/elf_object.h"

#include <utility>

namespace tv::mkimage {
namespace {

// File header fields (offsets from the start of the file).
constexpr uint32_t kIdentClass = 4;
constexpr uint32_t kIdentData = 5;
constexpr uint32_t kIdentVersion = 6;
constexpr uint32_t kType = 16;
constexpr uint32_t kMachine = 18;
constexpr uint32_t kVersion = 20;
constexpr uint32_t kShOff = 32;
constexpr uint32_t kShEntSize = 46;
constexpr uint32_t kShNum = 48;
constexpr uint32_t kShStrNdx = 50;

constexpr uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr uint8_t kClass32 = 1;
constexpr uint8_t kDataLittle = 1;
constexpr uint16_t kTypeRel = 1;
constexpr uint16_t kMachine386 = 3;

class Reader {
 public:
  Reader(ElfObject* obj, FormatError* err)
      : obj_(obj), err_(err), cur_(obj->bytes.data(), obj->bytes.size()) {}

  // The order matters: names need the section table, table checks put names in their messages, and
  // relocations and groups need symtab_ and the symbol count that ReadSymbols leaves.
  bool Run() {
    return ReadHeader() && ReadSectionHeaders() && ReadSectionNames() && ReadSymbols() &&
           ReadRelocations() && ReadGroups();
  }

 private:
  bool Fail(std::string what, std::string rule, uint64_t offset) {
    err_->what = obj_->name + ": " + std::move(what);
    err_->rule = std::move(rule);
    err_->offset = offset;
    return false;
  }

  bool U16At(uint64_t offset, uint16_t* out) { return cur_.Seek(offset) && cur_.U16(out); }
  bool U32At(uint64_t offset, uint32_t* out) { return cur_.PeekU32(offset, out); }

  bool ReadHeader();
  bool ReadSectionHeaders();
  bool ReadSectionNames();
  bool ReadSymbols();
  bool ReadRelocations();
  bool ReadGroups();
  bool CheckTable(const ElfSection& s, uint32_t index, uint32_t entry, const char* what);
  bool ReadName(uint32_t strtab, uint32_t nameOffset, std::string* out);
  bool ReadOneSymbol(uint64_t at, uint32_t strtab, ElfSymbol* sym);

  ElfObject* obj_;
  FormatError* err_;
  ByteCursor cur_;
  uint32_t shoff_ = 0;
  uint16_t shnum_ = 0;
  uint16_t shstrndx_ = 0;
  uint32_t symtab_ = 0;  // 0: none
};

bool Reader::ReadHeader() {
  const char* what = "ELF header";
  // This one range check covers the header fields read below, the last of which ends at byte 52,
  // so the results of those reads are ignored.
  if (!cur_.HasRange(0, elf::kHeaderSize)) return Fail(what, "file shorter than 52 bytes", 0);
  const uint8_t* b = obj_->bytes.data();
  for (int i = 0; i < 4; ++i) {
    if (b[i] != kElfMagic[i]) return Fail(what, "magic must be 7F 45 4C 46", 0);
  }
  if (b[kIdentClass] != kClass32) return Fail(what, "class must be 32-bit", kIdentClass);
  if (b[kIdentData] != kDataLittle) return Fail(what, "data must be little-endian", kIdentData);
  if (b[kIdentVersion] != 1) return Fail(what, "ident version must be 1", kIdentVersion);
  uint16_t type = 0, machine = 0, shentsize = 0;
  uint32_t version = 0;
  U16At(kType, &type);
  U16At(kMachine, &machine);
  U32At(kVersion, &version);
  U32At(kShOff, &shoff_);
  U16At(kShEntSize, &shentsize);
  U16At(kShNum, &shnum_);
  U16At(kShStrNdx, &shstrndx_);
  if (type != kTypeRel) return Fail(what, "type must be a relocatable object", kType);
  if (machine != kMachine386) return Fail(what, "machine must be i386", kMachine);
  if (version != 1) return Fail(what, "version must be 1", kVersion);
  if (shentsize != elf::kSectionHeaderSize) {
    return Fail(what, "section header size must be 40", kShEntSize);
  }
  if (shnum_ == 0) return Fail(what, "no section headers (or extended numbering)", kShNum);
  // Once the whole table is known to fit, later passes read a header at shoff_ + i * 40 without
  // testing the read.
  if (!cur_.HasRange(shoff_, uint64_t{shnum_} * elf::kSectionHeaderSize)) {
    return Fail(what, "section header table must lie inside the file", kShOff);
  }
  if (shstrndx_ >= shnum_) return Fail(what, "section name table index out of range", kShStrNdx);
  return true;
}

bool Reader::ReadSectionHeaders() {
  obj_->sections.resize(shnum_);
  for (uint32_t i = 0; i < shnum_; ++i) {
    uint64_t at = shoff_ + uint64_t{i} * elf::kSectionHeaderSize;
    ElfSection& s = obj_->sections[i];
    // f[k] is the word at byte 4 * k of the header, which gives the error offsets below: the
    // alignment f[8] lies at + 32.
    uint32_t f[10];
    for (int k = 0; k < 10; ++k) U32At(at + 4 * k, &f[k]);
    // f[0] is the name offset, resolved once the name table is known.
    s.type = f[1];
    s.flags = f[2];
    s.offset = f[4];
    s.size = f[5];
    s.link = f[6];
    s.info = f[7];
    s.align = f[8];
    s.entsize = f[9];
    std::string what = "section header " + std::to_string(i);
    // For a power of two no bit is left: 16 & 15 is 0, while 12 & 11 is 8 and is rejected. An
    // alignment of 0 passes, since 0 & 0xFFFFFFFF is 0.
    if (s.align & (s.align - 1)) return Fail(what, "alignment must be a power of two", at + 32);
    // NOBITS and NULL sections have no bytes in the file, so their offset and size stay unchecked
    // and must not be used to form a pointer.
    if (s.type != elf::kShtNobits && s.type != elf::kShtNull && !cur_.HasRange(s.offset, s.size)) {
      return Fail(what, "contents must lie inside the file", at + 16);
    }
  }
  if (obj_->sections[shstrndx_].type != elf::kShtStrtab) {
    return Fail("section name table", "must be a string table", shoff_);
  }
  return true;
}

bool Reader::ReadName(uint32_t strtab, uint32_t nameOffset, std::string* out) {
  const ElfSection& t = obj_->sections[strtab];
  if (nameOffset >= t.size) return false;
  // The cursor spans the table alone, so a name without a NUL cannot run on into the bytes that
  // follow the table in the file.
  ByteCursor names(obj_->bytes.data() + t.offset, t.size);
  return names.Seek(nameOffset) && names.CString(out);
}

bool Reader::ReadSectionNames() {
  for (uint32_t i = 0; i < shnum_; ++i) {
    uint64_t at = shoff_ + uint64_t{i} * elf::kSectionHeaderSize;
    uint32_t nameOffset = 0;
    U32At(at, &nameOffset);
    if (!ReadName(shstrndx_, nameOffset, &obj_->sections[i].name)) {
      return Fail("section header " + std::to_string(i),
                  "name must be a NUL-terminated text inside the name table", at);
    }
  }
  return true;
}

// Checks a section that holds a table of fixed-size entries.
bool Reader::CheckTable(const ElfSection& s, uint32_t index, uint32_t entry, const char* what) {
  // Errors point into the section's own header: the entry size at + 36, the size at + 20. Callers
  // divide by `entry` afterwards and rely on there being no remainder.
  uint64_t at = shoff_ + uint64_t{index} * elf::kSectionHeaderSize;
  std::string where = std::string(what) + " " + s.name;
  if (s.entsize != entry) {
    return Fail(where, "entry size must be " + std::to_string(entry), at + 36);
  }
  if (s.size % entry != 0) return Fail(where, "size must be a whole number of entries", at + 20);
  return true;
}

// `at` must lie in a table that has passed its range and size checks, because the results of the
// reads here are ignored.
bool Reader::ReadOneSymbol(uint64_t at, uint32_t strtab, ElfSymbol* sym) {
  uint32_t nameOffset = 0;
  uint8_t info = 0;
  U32At(at, &nameOffset);
  U32At(at + 4, &sym->value);
  U32At(at + 8, &sym->size);
  cur_.Seek(at + 12);
  cur_.U8(&info);
  cur_.Seek(at + 14);
  cur_.U16(&sym->shndx);
  // The info byte packs both values: 0x12 gives type 2, a function, and binding 1, global.
  sym->type = info & 0xF;
  sym->bind = info >> 4;
  if (!ReadName(strtab, nameOffset, &sym->name)) {
    return Fail("symbol", "name must be a NUL-terminated text inside the string table", at);
  }
  // Indices from 0xFF00 up are markers rather than sections, so they are kept out of the
  // comparison with shnum_. Index 0, undefined, passes that comparison because shnum_ is at least
  // 1.
  bool special = sym->shndx >= elf::kShnLoReserve;
  if (special && sym->shndx != elf::kShnAbs && sym->shndx != elf::kShnCommon) {
    return Fail("symbol '" + sym->name + "'", "section index kind not supported", at + 14);
  }
  if (!special && sym->shndx >= shnum_) {
    return Fail("symbol '" + sym->name + "'", "section index out of range", at + 14);
  }
  return true;
}

// An object without a symbol table passes with no symbols; symtab_ then stays 0, and a relocation
// section or group is refused later.
bool Reader::ReadSymbols() {
  for (uint32_t i = 0; i < shnum_; ++i) {
    const ElfSection& s = obj_->sections[i];
    if (s.type != elf::kShtSymtab) continue;
    if (symtab_ != 0) return Fail("symbol table " + s.name, "only one symbol table allowed", 0);
    if (!CheckTable(s, i, elf::kSymbolSize, "symbol table")) return false;
    if (s.link >= shnum_ || obj_->sections[s.link].type != elf::kShtStrtab) {
      return Fail("symbol table " + s.name, "link must name a string table", s.offset);
    }
    symtab_ = i;
    uint32_t count = s.size / elf::kSymbolSize;
    obj_->symbols.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
      uint64_t at = s.offset + uint64_t{k} * elf::kSymbolSize;
      if (!ReadOneSymbol(at, s.link, &obj_->symbols[k])) return false;
    }
  }
  return true;
}

bool Reader::ReadRelocations() {
  for (uint32_t i = 0; i < shnum_; ++i) {
    const ElfSection& s = obj_->sections[i];
    if (s.type != elf::kShtRel && s.type != elf::kShtRela) continue;
    bool rela = s.type == elf::kShtRela;
    uint32_t entry = rela ? elf::kRelaSize : elf::kRelSize;
    if (!CheckTable(s, i, entry, "relocation section")) return false;
    // The test for 0 is needed beside the comparison: without a symbol table, a link of 0 would
    // equal symtab_.
    if (s.link != symtab_ || symtab_ == 0) {
      return Fail("relocation section " + s.name, "link must name the symbol table", s.offset);
    }
    if (s.info == 0 || s.info >= shnum_) {
      return Fail("relocation section " + s.name, "target section out of range", s.offset);
    }
    ElfRelocSection rs;
    rs.index = i;
    rs.target = s.info;
    rs.rela = rela;
    uint32_t count = s.size / entry;
    rs.entries.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
      uint64_t at = s.offset + uint64_t{k} * entry;
      uint32_t info = 0;
      // Whether the offset fits the target section is not tested here; ForEachCodeRelocation does
      // that for code sections.
      U32At(at, &rs.entries[k].offset);
      U32At(at + 4, &info);
      // The low byte is the type and the upper 24 bits are the symbol: 0x00000501 is type 1
      // against symbol 5. The third word of a RELA entry, its addend, is not read.
      rs.entries[k].type = info & 0xFF;
      rs.entries[k].symbol = info >> 8;
      if (rs.entries[k].symbol >= obj_->symbols.size()) {
        return Fail("relocation section " + s.name, "symbol index out of range", at + 4);
      }
    }
    obj_->relocations.push_back(std::move(rs));
  }
  return true;
}

bool Reader::ReadGroups() {
  for (uint32_t i = 0; i < shnum_; ++i) {
    const ElfSection& s = obj_->sections[i];
    if (s.type != elf::kShtGroup) continue;
    if (!CheckTable(s, i, 4, "section group")) return false;
    std::string where = "section group " + s.name;
    // A size of 0 is a whole number of entries and gets past CheckTable, so the flags word needs
    // its own test.
    if (s.size < 4) return Fail(where, "must hold its flags word", s.offset);
    if (s.link != symtab_ || symtab_ == 0) {
      return Fail(where, "link must name the symbol table", s.offset);
    }
    if (s.info >= obj_->symbols.size()) {
      return Fail(where, "signature symbol out of range", s.offset);
    }
    ElfGroup g;
    g.index = i;
    g.signature = obj_->symbols[s.info].name;
    U32At(s.offset, &g.flags);
    // Word 0 holds the flags, so a group of 12 bytes has two members.
    for (uint32_t k = 1; k < s.size / 4; ++k) {
      uint32_t member = 0;
      U32At(s.offset + uint64_t{k} * 4, &member);
      if (member == 0 || member >= shnum_) {
        return Fail(where, "member section out of range", s.offset + uint64_t{k} * 4);
      }
      g.members.push_back(member);
    }
    obj_->groups.push_back(std::move(g));
  }
  return true;
}

}  // namespace

// `section` must be a valid index; it is not checked. The span points into `bytes` and holds only
// while that vector is left unchanged.
ByteSpan ElfObject::Contents(uint32_t section) const {
  const ElfSection& s = sections[section];
  if (s.type == elf::kShtNobits || s.type == elf::kShtNull) return ByteSpan{};
  return ByteSpan{bytes.data() + s.offset, s.size};
}

bool ReadElfObject(const std::string& name, std::vector<uint8_t> bytes, ElfObject* out,
                   FormatError* err) {
  *out = ElfObject{};
  // The bytes must be in place before the Reader is built, as it takes their pointer and length.
  // The reset above matters too: relocations and groups are appended, so those of an earlier read
  // would otherwise remain.
  out->name = name;
  out->bytes = std::move(bytes);
  return Reader(out, err).Run();
}

}  // namespace tv::mkimage
