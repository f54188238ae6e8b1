/*
 * Turns the bytes of an i386 object into a CoffObject in one pass that stops at the first broken
 * rule. ReadCoff checks the file header and the bounds of both tables, then loads the string
 * table, since section and symbol names may point into it. Sections follow, each with its stored
 * bytes and relocations, and then the symbols. Relocations are read before the symbols exist, so
 * their symbol indexes are checked in a last step. The helpers read records without testing each
 * cursor call, relying on range checks made beforehand.
 */
#include "tools/mkexe/coff_reader.h"

#include "tools/mkexe/pe_format.h"

namespace tv::pe {
namespace {

constexpr uint32_t kUninitialisedData = 0x00000080;
constexpr uint32_t kRelocationOverflow = 0x01000000;

// Returns false in every case, so a caller can report and leave in one statement; err may be null.
bool Fail(FormatError* err, std::string what, std::string rule, uint64_t offset) {
  if (err) *err = FormatError{std::move(what), std::move(rule), offset};
  return false;
}

// The string table follows the symbol records: a u32 size (itself included),
// then NUL-terminated names.
struct StringTable {
  ByteSpan bytes;
  uint64_t fileOffset = 0;

  // Offsets count from the start of the table, size field included, so the first possible name is
  // at 4 and a zero offset fails.
  bool Name(uint32_t offset, std::string* out) const {
    if (offset < kStringTableSizeField || offset >= bytes.size) return false;
    ByteCursor c(bytes);
    return c.Seek(offset) && c.CString(out);
  }
};

// An 8-byte name field: NUL-padded text, or (symbols) u32 0 and a string
// table offset, or (sections) "/" and a decimal string table offset.
std::string ShortName(const uint8_t* field) {
  // A name that fills the field has no NUL, so the field size must end the scan too.
  size_t n = 0;
  while (n < kShNameSize && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

bool ReadStringTable(const ByteCursor& file, uint64_t at, StringTable* out, FormatError* err) {
  uint32_t size = 0;
  if (!file.PeekU32(at, &size)) {
    return Fail(err, "string table", "its size field must lie inside the object", at);
  }
  if (size < kStringTableSizeField || !file.HasRange(at, size)) {
    return Fail(err, "string table", "its size must be at least 4 and end inside the object", at);
  }
  // The span keeps the size field in front, so name offsets index it without adjustment.
  out->bytes = ByteSpan{file.data() + at, size};
  out->fileOffset = at;
  return true;
}

bool SectionName(const uint8_t* field, const StringTable& strings, uint64_t at, std::string* out,
                 FormatError* err) {
  std::string name = ShortName(field);
  if (name.empty() || name[0] != '/') {
    *out = name;
    return true;
  }
  // "/123" gives offset 123. A bare "/" skips the loop, leaves 0 and is refused by the lookup
  // below.
  uint32_t offset = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || offset > 9999999) {
      return Fail(err, "section header", "a long name must be '/' and a decimal offset", at);
    }
    offset = offset * 10 + static_cast<uint32_t>(name[i] - '0');
  }
  if (!strings.Name(offset, out)) {
    return Fail(err, "section header", "its long name must lie inside the string table", at);
  }
  return true;
}

bool ReadRelocations(const ByteCursor& file, uint32_t at, uint32_t count, CoffSection* s,
                     FormatError* err) {
  // The product is formed in 64 bits so that a large count cannot wrap to a small range. The reads
  // below rely on this check and ignore their results.
  if (!file.HasRange(at, static_cast<uint64_t>(count) * kRelocationSize)) {
    return Fail(err, "relocations of section '" + s->name + "'", "must lie inside the object", at);
  }
  // A relocation patches stored bytes: a section without any (raw size 0,
  // or uninitialised data) has nothing a relocation could patch.
  if (count != 0 && s->bytes.empty()) {
    return Fail(err, "relocations of section '" + s->name + "'",
                "a section without stored bytes can have none", at);
  }
  ByteCursor c(file.data(), file.size());
  c.Seek(at);
  for (uint32_t i = 0; i < count; ++i) {
    CoffRelocation r;
    c.U32(&r.offset);
    c.U32(&r.symbol);
    c.U16(&r.type);
    // Subtracting after the first test avoids the overflow that offset + 4 could have. With 10
    // stored bytes, offset 6 passes (4 bytes left) and 7 fails.
    if (r.offset > s->bytes.size() || s->bytes.size() - r.offset < 4) {
      return Fail(err, "relocation of section '" + s->name + "'",
                  "its 4-byte field must lie inside the section", at + i * kRelocationSize);
    }
    s->relocations.push_back(r);
  }
  return true;
}

bool ReadSection(const ByteCursor& file, uint64_t at, const StringTable& strings, CoffSection* s,
                 FormatError* err) {
  ByteCursor c(file.data(), file.size());
  c.Seek(at);
  // The name comes first because later errors quote it. The header at this position must already
  // be known to lie inside the object, which ReadCoff ensures.
  if (!SectionName(file.data() + at, strings, at, &s->name, err)) return false;
  uint32_t rawSize = 0, rawPointer = 0, relocPointer = 0;
  uint16_t relocCount = 0;
  c.Seek(at + kShRawSize);
  c.U32(&rawSize);
  c.U32(&rawPointer);
  c.U32(&relocPointer);
  c.Seek(at + kShRelocCount);
  c.U16(&relocCount);
  c.Seek(at + kShCharacteristics);
  c.U32(&s->characteristics);
  // The size is kept even when no bytes are stored, so a later check can still see that an
  // uninitialised section reserves space.
  s->size = rawSize;
  // With this flag the 16-bit count field does not hold the real number of relocations, so going
  // on would lose some of them.
  if (s->characteristics & kRelocationOverflow) {
    return Fail(err, "section '" + s->name + "'", "more than 65535 relocations are not supported",
                at);
  }
  if (!(s->characteristics & kUninitialisedData) && rawSize != 0) {
    ByteCursor data(file.data(), file.size());
    if (!data.Seek(rawPointer) || !data.Bytes(rawSize, &s->bytes)) {
      return Fail(err, "section '" + s->name + "'", "its bytes must lie inside the object", at);
    }
  }
  // This has to follow the loading of the bytes, because each relocation offset is checked against
  // them.
  return ReadRelocations(file, relocPointer, relocCount, s, err);
}

bool ReadSymbols(const ByteCursor& file, uint32_t at, uint32_t count, const StringTable& strings,
                 CoffObject* out, FormatError* err) {
  ByteCursor c(file.data(), file.size());
  c.Seek(at);
  // Auxiliary records keep their own slots, so a relocation's symbol index can be used directly on
  // this vector.
  out->symbols.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t here = at + static_cast<uint64_t>(i) * kSymbolSize;
    const uint8_t* record = file.data() + here;
    CoffSymbol& sym = out->symbols[i];
    // The 8-byte name field is read as two numbers: a nonzero first half means the name is stored
    // inline, otherwise the second half is the string table offset.
    uint32_t zeros = 0, nameOffset = 0;
    uint16_t section = 0, type = 0;
    uint8_t auxCount = 0;
    c.U32(&zeros);
    c.U32(&nameOffset);
    c.U32(&sym.value);
    c.U16(&section);
    c.U16(&type);
    c.U8(&sym.storageClass);
    c.U8(&auxCount);
    // The stored field is unsigned; the cast turns 0xFFFF into -1, giving the negative numbers
    // that mark absolute and debug symbols.
    sym.section = static_cast<int16_t>(section);
    if (zeros != 0) {
      sym.name = ShortName(record);
    } else if (!strings.Name(nameOffset, &sym.name)) {
      return Fail(err, "symbol " + std::to_string(i),
                  "its long name must lie inside the string table", here);
    }
    // Since i is below count, the subtraction cannot wrap. With 10 records, symbol 8 may have at
    // most 1 auxiliary record.
    if (auxCount > count - 1 - i) {
      return Fail(err, "symbol " + std::to_string(i),
                  "its auxiliary records must lie inside the symbol table", here);
    }
    // Index and cursor must advance together: symbol 4 with 2 auxiliary records marks 5 and 6, the
    // loop goes on at 7, and the skip moves the cursor past the same two records.
    for (uint8_t a = 0; a < auxCount; ++a) out->symbols[++i].auxiliary = true;
    c.Skip(static_cast<uint64_t>(auxCount) * kSymbolSize);
  }
  return true;
}

// Later code indexes the symbols by r.symbol without a test of its own, so this check must pass
// first.
bool CheckRelocationSymbols(const CoffObject& obj, FormatError* err) {
  for (const CoffSection& s : obj.sections) {
    for (const CoffRelocation& r : s.relocations) {
      if (r.symbol >= obj.symbols.size() || obj.symbols[r.symbol].auxiliary) {
        return Fail(err, "relocation of section '" + s.name + "'",
                    "its symbol index must name a symbol record", r.offset);
      }
    }
  }
  return true;
}

}  // namespace

bool ReadCoff(ByteSpan bytes, CoffObject* out, FormatError* err) {
  ByteCursor file(bytes);
  uint16_t sectionCount = 0, optionalSize = 0;
  uint32_t symbolTable = 0, symbolCount = 0;
  if (!file.U16(&out->machine) || !file.U16(&sectionCount) || !file.Skip(4) ||
      !file.U32(&symbolTable) || !file.U32(&symbolCount) || !file.U16(&optionalSize) ||
      !file.Skip(2)) {
    return Fail(err, "object file header", "the object must hold its 20 bytes", 0);
  }
  if (out->machine != kMachineI386) {
    return Fail(err, "object file header", "the machine must be i386 (0x14C)", kFhMachine);
  }
  if (optionalSize != 0) {
    return Fail(err, "object file header", "an object has no optional header", kFhOptionalSize);
  }
  // Dividing the remaining space avoids a multiplication that could overflow, and the first test
  // keeps the subtraction from wrapping.
  if (symbolTable > bytes.size || symbolCount > (bytes.size - symbolTable) / kSymbolSize) {
    return Fail(err, "object file header", "the symbol table must lie inside the object",
                kFhSymbolTable);
  }
  if (sectionCount > (bytes.size - kFileHeaderSize) / kSectionHeaderSize) {
    return Fail(err, "object file header", "the section headers must lie inside the object",
                kFhSectionCount);
  }
  StringTable strings;
  if (!ReadStringTable(file, symbolTable + static_cast<uint64_t>(symbolCount) * kSymbolSize,
                       &strings, err))
    return false;
  out->sections.resize(sectionCount);
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint64_t at = kFileHeaderSize + static_cast<uint64_t>(i) * kSectionHeaderSize;
    if (!ReadSection(file, at, strings, &out->sections[i], err)) return false;
  }
  return ReadSymbols(file, symbolTable, symbolCount, strings, out, err) &&
         CheckRelocationSymbols(*out, err);
}

}  // namespace tv::pe
