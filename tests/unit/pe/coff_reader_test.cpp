// The COFF object reader: a built object reads back whole, and every broken
// rule of the format is refused with its own message, never reading outside
// the object.
#include "tools/mkexe/coff_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "tests/unit/pe/coff_builder.h"
#include "tools/mkexe/pe_format.h"

namespace tv::pe::test {
namespace {

// Stores low byte first, as the format does. There is no bounds check, so the caller must keep the
// whole field inside b.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return ByteCursor::Load32(&b[at]); }

// Offsets in an object the builder made.
size_t SectionHeader(size_t i) { return kFileHeaderSize + i * kSectionHeaderSize; }
// The index counts auxiliary records, as relocations do: 7 is the import symbol in the launcher
// sample. The table's position is read from the object's own header, so call this before patching
// that field.
size_t SymbolRecord(const std::vector<uint8_t>& b, size_t i) {
  return Get32(b, kFhSymbolTable) + i * kSymbolSize;
}
// The string table has no pointer of its own; it starts right after the last symbol record. Both
// header fields used here must still be intact.
size_t StringTable(const std::vector<uint8_t>& b) {
  return Get32(b, kFhSymbolTable) + Get32(b, kFhSymbolCount) * kSymbolSize;
}

// Auxiliary records stay in obj.symbols as flagged entries, so a relocation's symbol index can be
// used directly as a position in the list. Six symbols and three auxiliary records therefore read
// back as nine entries.
TEST(CoffReader, ReadsABuiltObjectBack) {
  const std::vector<uint8_t> bytes = LauncherLikeObject().Build();
  CoffObject obj;
  FormatError err;
  ASSERT_TRUE(ReadCoff({bytes.data(), bytes.size()}, &obj, &err)) << err.Message();
  ASSERT_EQ(obj.sections.size(), 4u);
  EXPECT_EQ(obj.sections[0].name, ".text");
  EXPECT_EQ(obj.sections[0].bytes, LauncherLikeObject().sections[0].bytes);
  ASSERT_EQ(obj.sections[0].relocations.size(), 4u);
  EXPECT_EQ(obj.sections[0].relocations[3].type, kRelI386Rel32);
  ASSERT_EQ(obj.symbols.size(), 9u);
  EXPECT_TRUE(obj.symbols[1].auxiliary && obj.symbols[3].auxiliary && obj.symbols[6].auxiliary);
  EXPECT_EQ(obj.symbols[2].name, "_RunLauncher") << "long name from the string table";
  EXPECT_EQ(obj.symbols[5].name, ".rdata") << "short name";
  EXPECT_EQ(obj.symbols[7].name, "__imp__MessageBoxA@16");
  EXPECT_EQ(obj.symbols[4].value, kSecondRoutine);
}

// Damage that the builder can express goes in build, so offsets and sizes are laid out around it.
// Damage that needs inconsistent fields goes in patch, applied to the finished bytes.
struct Broken {
  const char* name;
  std::function<void(CoffBuilder&)> build;           // change before building
  std::function<void(std::vector<uint8_t>&)> patch;  // change after building
  const char* rule;                                  // part of the expected message
};

TEST(CoffReader, RefusesEveryBrokenRule) {
  // A generic lambda, so the same object converts to both hook types.
  const auto none = [](auto&) {};
  // The numbers depend on the launcher sample. Its .text has 25 bytes, so a 4-byte field at 23
  // would end at 27. Its symbol table has records 0 to 8, so index 9 names nothing, index 3 is the
  // auxiliary record of _RunLauncher, and giving record 8 an auxiliary record would need a tenth.
  // Changing the sample means revisiting these cases.
  const Broken cases[] = {
      {"machine", [](CoffBuilder& b) { b.machine = 0x8664; }, none, "machine must be i386"},
      {"optional header", none, [](auto& b) { Put16(b, kFhOptionalSize, 224); },
       "an object has no optional header"},
      {"symbol table beyond the end", none,
       [](auto& b) { Put32(b, kFhSymbolTable, static_cast<uint32_t>(b.size()) + 1); },
       "symbol table must lie inside"},
      {"symbol count too large", none, [](auto& b) { Put32(b, kFhSymbolCount, 0x10000000); },
       "symbol table must lie inside"},
      {"section count too large", none, [](auto& b) { Put16(b, kFhSectionCount, 1000); },
       "section headers must lie inside"},
      {"string table size below 4", none, [](auto& b) { Put32(b, StringTable(b), 2); },
       "at least 4 and end inside"},
      {"string table past the end", none, [](auto& b) { Put32(b, StringTable(b), 0x100000); },
       "at least 4 and end inside"},
      {"section bytes outside", none,
       [](auto& b) { Put32(b, SectionHeader(0) + kShRawPointer, static_cast<uint32_t>(b.size())); },
       "its bytes must lie inside"},
      {"relocations outside", none,
       [](auto& b) {
         // The table starts inside the object, but only five bytes remain and a single relocation
         // record takes ten, so checking the start alone would not catch this.
         Put32(b, SectionHeader(0) + kShRelocPointer, static_cast<uint32_t>(b.size()) - 5);
       },
       "relocations of section '.text'"},
      {"relocation field past the section's end",
       [](CoffBuilder& b) { b.sections[0].relocations[0].offset = 23; }, none,
       "4-byte field must lie inside the section"},
      {"relocation in a section with raw size 0",
       [](CoffBuilder& b) {
         // With no bytes and no uninitialised size, the builder writes both raw size and data
         // pointer as 0, while the relocation is still stored.
         b.sections[3].bytes.clear();
         b.sections[3].relocations = {{0, 5, kRelI386Dir32}};
       },
       none, "relocations of section '.rdata': a section without stored bytes can have none"},
      {"relocation in uninitialised data",
       [](CoffBuilder& b) {
         // Here the raw size is 16 and only the data pointer is 0, so a check of the size alone
         // would let the relocation through.
         b.sections[2].uninitialisedSize = 16;
         b.sections[2].relocations = {{0, 5, kRelI386Dir32}};
       },
       none, "relocations of section '.bss': a section without stored bytes can have none"},
      {"relocation naming no symbol",
       [](CoffBuilder& b) { b.sections[0].relocations[0].symbol = 9; }, none,
       "symbol index must name a symbol record"},
      {"relocation naming an auxiliary record",
       [](CoffBuilder& b) { b.sections[0].relocations[0].symbol = 3; }, none,
       "symbol index must name a symbol record"},
      {"symbol long name outside the string table", none,
       [](auto& b) { Put32(b, SymbolRecord(b, 7) + 4, 0xFFFF); },
       "long name must lie inside the string table"},
      {"auxiliary records past the table", none,
       [](auto& b) { b[SymbolRecord(b, 8) + kSymAuxCount] = 1; },
       "auxiliary records must lie inside"},
      {"section long name not a number", none,
       [](auto& b) { std::copy_n("/abc\0\0\0", 8, b.begin() + SectionHeader(0)); },
       "'/' and a decimal offset"},
      {"section long name outside the string table", none,
       [](auto& b) { std::copy_n("/9999\0\0", 8, b.begin() + SectionHeader(0)); },
       "long name must lie inside the string table"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh sample for each case keeps one case's damage out of the next.
    CoffBuilder builder = LauncherLikeObject();
    c.build(builder);
    std::vector<uint8_t> bytes = builder.Build();
    c.patch(bytes);
    CoffObject obj;
    FormatError err;
    EXPECT_FALSE(ReadCoff({bytes.data(), bytes.size()}, &obj, &err));
    // Matching the message as well as the refusal shows that the intended rule fired, not another
    // one that the damage happened to break.
    EXPECT_NE(err.Message().find(c.rule), std::string::npos) << err.Message();
  }
}

// The string table ends the object and its size field covers the last byte, so even a prefix one
// byte short breaks a rule. The loop starts at size 0, where the vector's data pointer may be
// null.
TEST(CoffReader, RefusesEveryTruncation) {
  const std::vector<uint8_t> bytes = LauncherLikeObject().Build();
  for (size_t size = 0; size < bytes.size(); ++size) {
    // A copy of exactly `size` bytes, so reading past it is caught by tools.
    const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(size));
    CoffObject obj;
    FormatError err;
    EXPECT_FALSE(ReadCoff({prefix.data(), prefix.size()}, &obj, &err)) << size;
  }
}

}  // namespace
}  // namespace tv::pe::test
