/*
 * Turns a description of sections and symbols into the bytes of a COFF object, and supplies the
 * launcher-shaped sample that the tests start from. Build first walks the sections to compute
 * offsets, then writes everything in that same order, so a change to what one walk covers must be
 * made in the other. Names over eight characters are collected while section headers and symbols
 * are written, which is why the string table comes last. The description is not validated, so
 * tests can also produce objects that break the format.
 */
#include "tests/unit/pe/coff_builder.h"

#include "common/bytes.h"
#include "tools/mkexe/pe_format.h"

namespace tv::pe::test {

// A symbol occupies one record plus its auxiliary records, so this sum is also the record count
// written in the file header. The launcher sample has six symbols and three auxiliary records,
// giving 9.
uint32_t CoffBuilder::NextSymbolIndex() const {
  uint32_t n = 0;
  for (const BuiltSymbol& s : symbols) n += 1u + s.auxCount;
  return n;
}

std::vector<uint8_t> CoffBuilder::Build() const {
  // Layout: header, section table, each section's bytes then relocations,
  // the symbol table, the string table.
  uint32_t at = kFileHeaderSize + static_cast<uint32_t>(sections.size()) * kSectionHeaderSize;
  // Both lists get an entry for empty sections too, so they can be indexed by section number
  // below.
  std::vector<uint32_t> dataAt, relocAt;
  for (const BuiltSection& s : sections) {
    dataAt.push_back(at);
    at += static_cast<uint32_t>(s.bytes.size());
    relocAt.push_back(at);
    at += static_cast<uint32_t>(s.relocations.size()) * kRelocationSize;
  }
  const uint32_t symbolTable = at;
  std::string strings;  // after the u32 size
  // Offsets count from the start of the table, size field included, so the first name lands at 4.
  // In the launcher sample "launcher.c" takes 4 to 14 with its terminator, and "_RunLauncher"
  // follows at 15.
  auto longName = [&](const std::string& name) {
    uint32_t offset = kStringTableSizeField + static_cast<uint32_t>(strings.size());
    strings += name + '\0';
    return offset;
  };

  ByteSink s;
  s.U16(machine);
  s.U16(static_cast<uint16_t>(sections.size()));
  s.U32(0);
  s.U32(symbolTable);
  s.U32(NextSymbolIndex());
  s.U16(0);
  s.U16(0);
  for (size_t i = 0; i < sections.size(); ++i) {
    const BuiltSection& sec = sections[i];
    // The field is zero-padded, and a name of exactly eight characters fills it without a
    // terminator.
    char name[8] = {};
    if (sec.name.size() > 8) {
      std::string ref = "/" + std::to_string(longName(sec.name));
      ref.copy(name, 8);
    } else {
      sec.name.copy(name, 8);
    }
    s.Bytes(name, 8);
    s.U32(0);
    s.U32(0);
    // A section without bytes reports its uninitialised size here but gets data pointer 0, so a
    // reader can tell that nothing is stored for it.
    s.U32(sec.bytes.empty() ? sec.uninitialisedSize : static_cast<uint32_t>(sec.bytes.size()));
    s.U32(sec.bytes.empty() ? 0 : dataAt[i]);
    s.U32(sec.relocations.empty() ? 0 : relocAt[i]);
    s.U32(0);
    s.U16(static_cast<uint16_t>(sec.relocations.size()));
    s.U16(0);
    s.U32(sec.characteristics);
  }
  for (const BuiltSection& sec : sections) {
    s.Bytes(sec.bytes);
    for (const BuiltRelocation& r : sec.relocations) {
      s.U32(r.offset);
      s.U32(r.symbol);
      s.U16(r.type);
    }
  }
  for (const BuiltSymbol& sym : symbols) {
    if (sym.name.size() > 8) {
      // Four zero bytes where a short name would begin mark the next four as a string table
      // offset.
      s.U32(0);
      s.U32(longName(sym.name));
    } else {
      char name[8] = {};
      sym.name.copy(name, 8);
      s.Bytes(name, 8);
    }
    s.U32(sym.value);
    s.U16(static_cast<uint16_t>(sym.section));
    s.U16(0);
    s.U8(sym.storageClass);
    s.U8(sym.auxCount);
    s.Zeros(static_cast<size_t>(sym.auxCount) * kSymbolSize);
  }
  // The size counts its own field, and it can be written only now because the loops above were
  // still adding names.
  s.U32(kStringTableSizeField + static_cast<uint32_t>(strings.size()));
  s.Text(strings);
  return std::move(s.bytes());
}

CoffBuilder LauncherLikeObject() {
  CoffBuilder b;
  // _RunLauncher:  ff 15 <slot>      call [__imp__MessageBoxA@16]
  //                68 <text+4>       push offset second text
  //                68 <image>        push offset ProgramImage
  //                e8 <rel>          call Second
  //                c3 90 90          ret / padding
  // Second (24):   c3
  std::vector<uint8_t> code = {0xff, 0x15, 0,    0,    0,    0,    0x68, kTextAddend, 0,
                               0,    0,    0x68, 0,    0,    0,    0,    0xe8,        0,
                               0,    0,    0,    0xc3, 0x90, 0x90, 0xc3};
  // Symbols refer to these by 1-based position, so reordering them means renumbering the symbols:
  // .text is 1 and .rdata is 4.
  b.sections = {
      {".text", 0x60500020, code, 0, {}},
      {".data", 0xC0300040, {}, 0, {}},
      {".bss", 0xC0300080, {}, 0, {}},
      {".rdata", 0x40300040, {'a', 'b', 'c', 0, 'd', 'e', 'f', 0}, 0, {}},
  };
  b.symbols = {
      {"launcher.c", 0, -2, 103, 1},         {"_RunLauncher", 0, 1, 2, 1},
      {"_Second", kSecondRoutine, 1, 2, 0},  {".rdata", 0, 4, 3, 1},
      {"__imp__MessageBoxA@16", 0, 0, 2, 0}, {"_ProgramImage", 0, 0, 2, 0},
  };
  // Symbol indexes count the auxiliary records: 0 file, 2 entry, 4 second,
  // 5 .rdata, 7 import, 8 image.
  b.sections[0].relocations = {
      {kFieldImportSlot, 7, kRelI386Dir32},
      {kFieldText, 5, kRelI386Dir32},
      {kFieldImage, 8, kRelI386Dir32},
      {kFieldCall, 4, kRelI386Rel32},
  };
  return b;
}

}  // namespace tv::pe::test
