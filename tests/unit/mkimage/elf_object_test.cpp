// The ELF32 reader against a real fixture object and a table of broken
// ones: each rule of the reader has a case, and no corruption of a single
// byte makes the reader or the writer read outside the file.
#include "tools/mkimage/elf_object.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using tv::FormatError;
using tv::mkimage::ElfObject;
using tv::mkimage::ReadElfObject;

// Stores the value low byte first, as the little-endian fixture expects: 0xFEFF becomes FF FE. The
// at() calls throw if a mutation aims outside the file, instead of writing past the vector.
void Put16(std::vector<uint8_t>& b, uint64_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
// The same for four bytes: 999 (0x3E7) becomes E7 03 00 00.
void Put32(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// Where the parts of the pristine fixture object lie, for the mutations.
struct Layout {
  // Parsed from the intact file. The mutations take their offsets from here, so these stay valid
  // however the copy of the bytes is damaged.
  ElfObject obj;
  uint32_t shoff = 0;
  // Gives the file offset of a section's header: the table starts at shoff and a header takes 40
  // bytes, so section 3 has its header at shoff + 120. If several sections share a name, the first
  // one wins.
  uint32_t Header(const std::string& section) const {
    for (size_t i = 0; i < obj.sections.size(); ++i) {
      if (obj.sections[i].name == section) return shoff + 40 * static_cast<uint32_t>(i);
    }
    // A fixture without the section stops the test here, so no mutation lands at a made-up offset.
    throw std::runtime_error("no section " + section);
  }
  // Turns the header offset back into the index, (shoff + 120 - shoff) / 40 = 3, and so shares the
  // name search and its exception with Header.
  const tv::mkimage::ElfSection& Section(const std::string& name) const {
    return obj.sections.at((Header(name) - shoff) / 40);
  }
  // The first symbol with a name (index 1 is the file symbol).
  uint32_t NamedSymbol() const { return Section(".symtab").offset + 16; }
};

class ElfObjectTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture. The ASSERT stops a test whose intact object cannot be
  // read, since the layout would then be of no use.
  void SetUp() override {
    file_ = fx::Object("fx_helpers");
    FormatError err;
    ASSERT_TRUE(ReadElfObject(file_.name, file_.bytes, &layout_.obj, &err)) << err.Message();
    // In an ELF32 file header, the four bytes at offset 32 hold the file offset of the section
    // header table.
    layout_.shoff = fx::U32At(file_.bytes, 32);
  }
  tv::mkimage::ObjectFile file_;
  Layout layout_;
};

TEST_F(ElfObjectTest, ReadsSectionsSymbolsRelocationsAndGroups) {
  const ElfObject& obj = layout_.obj;
  EXPECT_EQ(layout_.Section(".text").flags & tv::mkimage::elf::kShfExecInstr,
            tv::mkimage::elf::kShfExecInstr);
  bool helper = false;
  for (const auto& s : obj.symbols) helper = helper || s.name == "_Z13HelperRoutinev";
  EXPECT_TRUE(helper);
  bool textRelocations = false;
  for (const auto& r : obj.relocations) {
    // The target is an index into sections and names the section being patched, not the one that
    // holds the relocation entries.
    textRelocations = textRelocations || obj.sections[r.target].name == ".text";
  }
  EXPECT_TRUE(textRelocations);
  // The group is what lets the linker recognise copies of the inline routine: its signature is the
  // routine's symbol, and its members are section indices.
  ASSERT_EQ(obj.groups.size(), 1u);
  EXPECT_EQ(obj.groups[0].signature, "_Z11SharedCountj");
  EXPECT_EQ(obj.sections.at(obj.groups[0].members.at(0)).name, ".text._Z11SharedCountj");
}

struct BrokenCase {
  const char* name;
  // Damages a copy of the file in place; the Layout tells it where the parts of the intact file
  // lie.
  std::function<void(std::vector<uint8_t>&, const Layout&)> mutate;
  const char* rule;  // a part of the expected rule
};

TEST_F(ElfObjectTest, RejectsBrokenObjectsByRule) {
  // Plain numbers index the ELF file header, while sums with l.Header() address a field of one
  // section header: +4 type, +16 offset, +20 size, +24 link, +28 info, +32 alignment, +36 entry
  // size. A case should break one rule only, because the reader's message is matched against the
  // text of that rule.
  const BrokenCase cases[] = {
      {"empty file", [](auto& b, auto&) { b.clear(); }, "shorter than 52 bytes"},
      {"header cut short", [](auto& b, auto&) { b.resize(40); }, "shorter than 52 bytes"},
      {"section headers cut off", [](auto& b, auto&) { b.resize(b.size() - 10); },
       "section header table must lie inside the file"},
      {"not ELF", [](auto& b, auto&) { b[1] = 'X'; }, "magic"},
      {"64-bit class", [](auto& b, auto&) { b[4] = 2; }, "class must be 32-bit"},
      {"big-endian", [](auto& b, auto&) { b[5] = 2; }, "little-endian"},
      {"executable, not relocatable", [](auto& b, auto&) { Put16(b, 16, 2); }, "relocatable"},
      {"x86-64 machine", [](auto& b, auto&) { Put16(b, 18, 62); }, "i386"},
      {"section header size", [](auto& b, auto&) { Put16(b, 46, 64); }, "header size must be 40"},
      {"no section headers", [](auto& b, auto&) { Put16(b, 48, 0); }, "no section headers"},
      {"name table index", [](auto& b, auto&) { Put16(b, 50, 0xFFF0); }, "index out of range"},
      {"name table not a string table",
       [](auto& b, const Layout& l) { Put32(b, l.Header(".shstrtab") + 4, 1); },
       "must be a string table"},
      {"section contents past the end",
       [](auto& b, const Layout& l) { Put32(b, l.Header(".text") + 16, 0xFFFFFFF0); },
       "contents must lie inside the file"},
      {"section size past the end",
       [](auto& b, const Layout& l) { Put32(b, l.Header(".text") + 20, 0x7FFFFFFF); },
       "contents must lie inside the file"},
      {"alignment not a power of two",
       [](auto& b, const Layout& l) { Put32(b, l.Header(".text") + 32, 12); }, "power of two"},
      {"section name outside the name table",
       [](auto& b, const Layout& l) { Put32(b, l.Header(".text"), 0x00FFFFFF); },
       "inside the name table"},
      {"symbol entry size",
       [](auto& b, const Layout& l) { Put32(b, l.Header(".symtab") + 36, 20); },
       "entry size must be 16"},
      {"symbol table linked to a non-string section",
       [](auto& b, const Layout& l) { Put32(b, l.Header(".symtab") + 24, 2); },
       "link must name a string table"},
      {"symbol name outside the string table",
       [](auto& b, const Layout& l) { Put32(b, l.NamedSymbol(), 0x00FFFFFF); },
       "inside the string table"},
      {"symbol section index out of range",
       [](auto& b, const Layout& l) { Put16(b, l.NamedSymbol() + 14, 0xFEFF); },
       "section index out of range"},
      {"symbol with an extended section index",
       [](auto& b, const Layout& l) { Put16(b, l.NamedSymbol() + 14, 0xFFFF); },
       "section index kind not supported"},
      {"relocation symbol out of range",
       [](auto& b, const Layout& l) {
         // The second word of an entry holds the symbol index in its upper 24 bits and the type in
         // the low byte. This value sets the index to 0xFFFFFF and the type to 2, so that the
         // index is what gets rejected.
         Put32(b, l.Section(".rel.text").offset + 4, 0xFFFFFF00u | 2);
       },
       "symbol index out of range"},
      {"relocation target out of range",
       [](auto& b, const Layout& l) { Put32(b, l.Header(".rel.text") + 28, 999); },
       "target section out of range"},
      {"relocation entry size",
       [](auto& b, const Layout& l) { Put32(b, l.Header(".rel.text") + 36, 12); },
       "entry size must be 8"},
      {"group member out of range",
       [](auto& b, const Layout& l) { Put32(b, l.Section(".group").offset + 4, 999); },
       "member section out of range"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the intact bytes, so damage does not add up.
    std::vector<uint8_t> bytes = file_.bytes;
    c.mutate(bytes, layout_);
    ElfObject obj;
    FormatError err;
    ASSERT_FALSE(ReadElfObject("broken.o", bytes, &obj, &err));
    EXPECT_NE(err.rule.find(c.rule), std::string::npos) << err.Message();
    // rfind with start position 0 can match only at the beginning, so this demands the prefix
    // "broken.o: ".
    EXPECT_EQ(err.what.rfind("broken.o: ", 0), 0u) << err.Message();

    // The writer passes the reader's message on and builds nothing.
    tv::mkimage::LinkedCode linked;
    std::vector<std::string> errors;
    EXPECT_FALSE(
        tv::mkimage::LinkCode({tv::mkimage::ObjectFile{"broken.o", bytes}}, &linked, &errors));
    // The count is asserted first because errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], err.Message());
  }
}

// Every byte of the object set to 0x00 and to 0xFF in turn: the reader and
// the writer either accept the object or reject it, and never read outside
// it (this test is meant to run under AddressSanitizer as well).
TEST_F(ElfObjectTest, EverySingleByteCorruptionIsHandled) {
  const tv::mkimage::ObjectFile window = fx::Object("fx_window");
  int rejected = 0;
  for (size_t at = 0; at < file_.bytes.size(); ++at) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
      // Writing the value that is already there would only test the intact object again.
      if (file_.bytes[at] == value) continue;
      // A new copy for each value keeps the damage to a single byte at a time.
      std::vector<uint8_t> bytes = file_.bytes;
      bytes[at] = value;
      tv::mkimage::LinkedCode linked;
      std::vector<std::string> errors;
      if (!tv::mkimage::LinkCode({window, tv::mkimage::ObjectFile{"broken.o", bytes}}, &linked,
                                 &errors)) {
        // A refusal without a message would leave the user no clue, so each failure must bring at
        // least one error.
        EXPECT_FALSE(errors.empty());
        ++rejected;
      }
    }
  }
  // Shows that the loop did reach the rejecting paths; changing the first byte of the ELF magic is
  // already enough for one.
  EXPECT_GT(rejected, 0);
}

}  // namespace
