// Linking the fixture objects into the code segment: layout, service stubs,
// the const pool, the relocation table and the four groups.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "image/format.h"
#include "image/program_tables.h"
#include "tools/mkimage/elf_object.h"

namespace {

using tv::mkimage::Field;
using tv::mkimage::FieldAction;
using tv::mkimage::LinkedCode;

// Builds a text item as the pool stores it, with its closing zero: Text("") is one byte, not none.
std::vector<uint8_t> Text(const char* s) {
  std::vector<uint8_t> item(s, s + std::strlen(s));
  item.push_back(0);
  return item;
}

// Copies the double's bytes as they lie in memory, so the comparison is exact and involves no
// rounding.
std::vector<uint8_t> DoubleBytes(double d) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &d, 8);
  return bytes;
}

class LinkCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> errors;
    ASSERT_TRUE(tv::mkimage::LinkCode(fx::GoodObjects(), &linked_, &errors)) << fx::Joined(errors);
  }
  uint32_t CodeU32(uint32_t offset) const { return fx::U32At(linked_.code, offset); }
  // Throws for an unknown symbol, so callers can use the reference without a null check. It refers
  // into linked_.
  const Field& Named(const std::string& symbol) const {
    const Field* f = fx::FieldNaming(linked_, symbol);
    if (f == nullptr) throw std::runtime_error("no field names " + symbol);
    return *f;
  }

  LinkedCode linked_;
};

// The pool: back to back, code items in order of first reference, then the
// API names; the second object's "\set.ini" and the module names reuse
// stored items.
TEST_F(LinkCodeTest, ConstPoolHoldsItemsInOrderOfFirstReferenceThenApiNames) {
  // The item sizes are 10, 8, 9, 1, 8 and 9 bytes, so the items start at 0, 10, 18, 27, 28 and 36.
  // Other tests here rely on 18, 27 and 28; a change to an earlier item moves them.
  std::vector<std::vector<uint8_t>> expected = {Text("Tarvolin "),  {1, 0, 0, 0, 0, 0, 0, 0},
                                                Text("\\set.ini"),  Text(""),
                                                DoubleBytes(-10.0), Text("\\off.mp3")};
  for (const char* name : tv::image::kDllCommandNames) expected.push_back(Text(name));

  ASSERT_EQ(linked_.constItems.size(), expected.size());
  std::vector<uint8_t> data;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(linked_.constItems[i].bytes, expected[i]) << "item " << i + 1;
    // The bytes gathered so far give the next offset, so padding between two items would fail
    // here.
    EXPECT_EQ(linked_.constItems[i].offset, data.size()) << "item " << i + 1;
    data.insert(data.end(), expected[i].begin(), expected[i].end());
  }
  EXPECT_EQ(linked_.constData, data);
}

TEST_F(LinkCodeTest, ItemUsedByTwoObjectsIsStoredOnce) {
  std::vector<uint32_t> stored;
  for (const Field& f : linked_.fields) {
    // Selects by content, not by symbol, so the references of both objects are caught whatever
    // name they use.
    if (f.action == FieldAction::kConstAddress && f.item == Text("\\set.ini")) {
      stored.push_back(CodeU32(f.codeOffset));
    }
  }
  // Two references, one stored offset: 10 bytes of text and 8 bytes of data lie before the item.
  EXPECT_EQ(stored, (std::vector<uint32_t>{18, 18}));
}

TEST_F(LinkCodeTest, DllCommandsNameTheirApiTextAndTheEmptyModule) {
  ASSERT_EQ(linked_.dllCommands.size(), tv::image::kDllCommandCount);
  for (uint32_t i = 0; i < tv::image::kDllCommandCount; ++i) {
    const auto& c = linked_.dllCommands[i];
    EXPECT_EQ(c.moduleNameOffset, 27u) << "the code's own empty text, item 4";
    const char* api = reinterpret_cast<const char*>(linked_.constData.data() + c.apiNameOffset);
    // Comparing as a C string works because the API names are stored with their closing zero.
    EXPECT_STREQ(api, tv::image::kDllCommandNames[i]);
  }
}

TEST_F(LinkCodeTest, TwelveStubsEndTheCodeWithKindZeroFields) {
  const uint32_t size = static_cast<uint32_t>(linked_.code.size());
  ASSERT_EQ(linked_.stubsOffset, size - tv::image::kStubAreaSize);
  ASSERT_GE(linked_.table.size(), 12u);
  // Table entries rise by code offset and the stubs lie at the end of the code, so the last twelve
  // entries belong to them. The size check above keeps this pointer inside the table.
  const uint32_t* stubEntries = linked_.table.data() + linked_.table.size() - 12;
  for (uint32_t i = 0; i < 12; ++i) {
    uint32_t stub = linked_.stubsOffset + i * tv::image::kStubSize;
    // FF 25 is the x86 indirect jump through a 32-bit address. That address fills the four bytes
    // from stub + 2 and is four times the slot number, so slot 8 would store 32.
    EXPECT_EQ(linked_.code[stub], 0xFF);
    EXPECT_EQ(linked_.code[stub + 1], 0x25);
    EXPECT_EQ(CodeU32(stub + 2), 4 * tv::image::kStubSlotOrder[i]);
    // An entry packs the field's code offset above three bits of kind: a field at 0x102 with kind
    // 0 gives 0x810.
    EXPECT_EQ(stubEntries[i], (stub + 2) << 3 | tv::image::kRelocService);
  }
  EXPECT_EQ((linked_.table.back() >> 3) + 4, size) << "the last field ends the code";
}

TEST_F(LinkCodeTest, TableRisesAndCountsEachKind) {
  std::map<uint32_t, int> kinds;
  for (size_t i = 0; i < linked_.table.size(); ++i) {
    ++kinds[linked_.table[i] & 7];
    if (i > 0) {
      // Shifting the kind away compares pure offsets; the strict comparison also rules out two
      // entries for one field.
      EXPECT_LT(linked_.table[i - 1] >> 3, linked_.table[i] >> 3);
    }
  }
  // const: five references in the first object, two in the second; var:
  // three and one; code: the exit routine's address.
  EXPECT_EQ(kinds, (std::map<uint32_t, int>{{0, 12}, {1, 7}, {2, 4}, {3, 1}}));
}

TEST_F(LinkCodeTest, AddressFieldsHoldTheirTargetOffsets) {
  // A global's place is counted from 1 and takes four bytes, so place 5 is stored as (5 - 1) * 4 =
  // 16 and place 26 as 100. The double's value is an offset into the const pool instead.
  struct Case {
    const char* symbol;
    uint32_t stored;
  } cases[] = {
      {"tv::RemapEnabled", 16},       // place 5
      {"tv::ModuleInitWord2", 24},    // place 7, the 16-bit store
      {"tv::ModuleInteger1", 100},    // place 26
      {"MicrosecondsToDueTime", 28},  // the double, item 5
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeU32(Named(c.symbol).codeOffset), c.stored) << c.symbol;
  }
  const Field& exit = Named("ReleaseModuleGlobals()");
  EXPECT_EQ(exit.action, FieldAction::kCodeAddress);
  // The field holds the routine's offset from the start of the code, not a distance from the
  // field.
  EXPECT_EQ(CodeU32(exit.codeOffset), fx::RoutineOffset(linked_, "ReleaseModuleGlobals"));
}

TEST_F(LinkCodeTest, GroupsListIdentifierFieldsInRisingOrder) {
  // These are the values found in the code, in order of position, so they need not rise
  // themselves: 0x1601000c follows 0x52010001.
  const std::vector<uint32_t> expected[tv::image::kGroupCount] = {
      {0x06010000, 0x52010001, 0x1601000c, 0x52010001, 0x52010001},  // HideToTray,
                                                                     // DispatchHotkey, StartImage
      {3},                                                           // SetWaitableTimer
      {2},                                                           // misc
      {0x1000a},                                                     // a label
  };
  for (int g = 0; g < tv::image::kGroupCount; ++g) {
    std::vector<uint32_t> values;
    const std::vector<uint32_t>& list = linked_.groups.lists[g];
    for (size_t i = 0; i < list.size(); ++i) {
      // The lists hold code offsets; the identifier itself is read from the code there.
      values.push_back(CodeU32(list[i]));
      if (i > 0) {
        EXPECT_LT(list[i - 1], list[i]);
      }
    }
    EXPECT_EQ(values, expected[g]) << "group " << g + 1;
  }
}

// Every call goes where its symbol says: routines across objects, the
// shared inline routine's single copy, and each slot's stub.
TEST_F(LinkCodeTest, RelativeCallsReachTheirTargets) {
  std::map<std::string, uint32_t> targets = {
      {"HelperRoutine()", fx::RoutineOffset(linked_, "HelperRoutine")},
      {"SaveKeySettings()", fx::RoutineOffset(linked_, "SaveKeySettings")},
      {"SharedCount(unsigned int)", fx::RoutineOffset(linked_, "SharedCount")},
  };
  for (uint32_t i = 0; i < 12; ++i) {
    std::string slot = "__tv_slot" + std::to_string(tv::image::kStubSlotOrder[i]);
    // Stubs stand in the order of kStubSlotOrder, so stub i belongs to the slot listed at i, not
    // to slot i.
    targets[slot] = linked_.stubsOffset + i * tv::image::kStubSize;
  }
  int calls = 0;
  for (const Field& f : linked_.fields) {
    if (f.action != FieldAction::kRelative) continue;
    // Must come before targets[f.symbol] below, which would quietly add an unknown name with
    // offset 0.
    ASSERT_EQ(targets.count(f.symbol), 1u) << f.symbol;
    // The byte before the field is the opcode: E8 is a near call, E9 a near jump, as a compiler
    // may use for a call in tail position.
    uint8_t opcode = linked_.code[f.codeOffset - 1];
    EXPECT_TRUE(opcode == 0xE8 || opcode == 0xE9) << f.symbol;
    // The distance counts from the end of the field. Backward calls rely on unsigned wrap-around:
    // a field at 0x100 that reaches 0x40 holds 0xFFFFFF3C, and 0x104 plus that is 0x40 again.
    EXPECT_EQ(f.codeOffset + 4 + CodeU32(f.codeOffset), targets[f.symbol]) << f.symbol;
    ++calls;
  }
  // Keeps the loop from passing because it found hardly any relative fields.
  EXPECT_GE(calls, 14);
}

TEST_F(LinkCodeTest, SecondObjectStartsAtItsAlignmentAfterFillBytes) {
  tv::mkimage::ElfObject window;
  tv::FormatError err;
  tv::mkimage::ObjectFile file = fx::Object("fx_window");
  ASSERT_TRUE(tv::mkimage::ReadElfObject(file.name, file.bytes, &window, &err)) << err.Message();
  uint32_t end = 0;  // the first object's code sections, in section order
  for (const auto& s : window.sections) {
    if (s.name == ".text" || s.name.rfind(".text.", 0) == 0) {
      // Rounds up to the section's alignment, then adds its size: with end 50, alignment 16 and
      // size 20, the section starts at 64 and ends at 84.
      end = (end + s.align - 1) / s.align * s.align + s.size;
    }
  }
  uint32_t helper = fx::RoutineOffset(linked_, "HelperRoutine");
  // Expects the helper object's code at the next multiple of 16: an end of 100 gives 112.
  EXPECT_EQ(helper, (end + 15) / 16 * 16);
  for (uint32_t i = end; i < helper; ++i) EXPECT_EQ(linked_.code[i], 0xCC) << i;
}

TEST_F(LinkCodeTest, DuplicateInlineRoutineIsKeptOnce) {
  // The map keeps a list of offsets per name, so a second copy left in the code would show as a
  // size of 2.
  EXPECT_EQ(linked_.routines.at("SharedCount").size(), 1u);
}

}  // namespace
