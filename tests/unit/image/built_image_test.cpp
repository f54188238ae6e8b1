// The image the build writes (dist/tarvolin.img): it reads, it rewrites to
// the same bytes, its window definition does too, and what the compiler
// produced was laid out as this program's image must be: the const pool in
// order of first reference, the stubs at the end of the code, and only the
// identifiers this program uses in the relocation groups.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/files.h"
#include "image/image.h"
#include "image/program_tables.h"
#include "window/form.h"

namespace tv::image {
namespace {

// The file's bytes together with what the readers made of them. Keeping both lets the tests
// compare the rewritten bytes with the original ones.
struct BuiltImage {
  std::vector<uint8_t> bytes;
  ProgramImage image;
  form::WindowForm form;
  RelocGroups groups;
};

// Reads and parses once, at the first call, and shares the result with the tests as a const
// object. The image has to be read first, because the form and the relocation groups are parsed
// from its segments. The checks are non-fatal, as the lambda returns a value, so a failed read is
// reported in whichever test called first.
const BuiltImage& Built() {
  static const BuiltImage built = [] {
    BuiltImage b;
    EXPECT_TRUE(ReadFileBytes(TV_IMAGE_PATH, &b.bytes)) << TV_IMAGE_PATH;
    FormatError err;
    EXPECT_TRUE(ReadImage({b.bytes.data(), b.bytes.size()}, &b.image, &err)) << err.Message();
    const std::vector<uint8_t>& formBytes = b.image.seg(kForm).stored;
    EXPECT_TRUE(form::ReadForm({formBytes.data(), formBytes.size()}, &b.form, &err))
        << err.Message();
    const std::vector<uint8_t>& reloc = b.image.seg(kReloc).stored;
    EXPECT_TRUE(ReadRelocGroups({reloc.data(), reloc.size()}, &b.groups, &err)) << err.Message();
    return b;
  }();
  return built;
}

// Converts nothing: the argument is already GBK. It only adds the terminating zero that each pool
// text is stored with.
std::string Gbk(const char* bytes) { return std::string(bytes) + '\0'; }

TEST(BuiltImage, PassesEveryCheckWithItsWindowsUnitIds) {
  const BuiltImage& b = Built();
  // Built() reads the image without an id list, since the ids come from the form inside it. This
  // second read passes them in, with the window's own id added because UnitIds() is not relied on
  // to hold it.
  std::vector<uint32_t> ids = b.form.UnitIds();
  ids.push_back(b.form.windowId);
  ProgramImage again;
  FormatError err;
  EXPECT_TRUE(ReadImage({b.bytes.data(), b.bytes.size()}, &again, &err, &ids)) << err.Message();
  // The length the reader found covers the whole file, so no bytes follow the image.
  EXPECT_EQ(again.length, b.bytes.size());
}

TEST(BuiltImage, WriterRewritesTheSameBytesFromWhatTheReaderGives) {
  // A copy, because the object behind Built() is const and shared with the other tests.
  ProgramImage copy = Built().image;
  EXPECT_EQ(WriteImage(copy), Built().bytes);
}

TEST(BuiltImage, WindowDefinitionRewritesToTheSameBytes) {
  EXPECT_EQ(form::WriteForm(Built().form), Built().image.seg(kForm).stored);
}

TEST(BuiltImage, LibraryTableOf235BytesPutsTheFirstSegmentAt0x183) {
  EXPECT_EQ(Built().image.seg(kConst).headerOffset, 0x183u);
}

// Items in order of first reference through the code, then the API names.
TEST(BuiltImage, ConstPoolHoldsTheProgramsItemsInFirstReferenceOrder) {
  const char kEmptyByteSet[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  const unsigned char kMinus10[8] = {0, 0, 0, 0, 0, 0, 0x24, 0xC0};
  const unsigned char kMinus10000[8] = {0, 0, 0, 0, 0, 0x88, 0xC3, 0xC0};
  std::string expected;
  expected += Gbk("Tarvolin ");
  // The length is given explicitly because these bytes contain zeros, at which a plain C string
  // would end.
  expected += std::string(kEmptyByteSet, 8);
  expected += Gbk("\\set.ini");
  expected += Gbk("");
  expected += Gbk("\xd1\xa1\xd4\xf1\xcb\xf9\xd3\xd0\xb5\xa5\xce\xbb");   // 选择所有单位
  expected += Gbk("\xb8\xc4\xbc\xfc");                                   // 改键
  expected += Gbk("\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf_\xd4\xad\xbc\xfc");  // 大地之缚_原键
  expected += Gbk("\xba\xf6\xd3\xc6_\xd4\xad\xbc\xfc");                  // 忽悠_原键
  expected += Gbk("\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf_TAB");               // 大地之缚_TAB
  expected += Gbk("\xba\xf6\xd3\xc6_\xd2\xbb\xbc\xfc");                  // 忽悠_一键
  expected += std::string(reinterpret_cast<const char*>(kMinus10), 8);
  expected += std::string(reinterpret_cast<const char*>(kMinus10000), 8);
  expected += Gbk("\\off.mp3");
  expected += Gbk("\xd7\xb4\xcc\xac\xa3\xba\xb9\xd8\xb1\xd5");  // 状态：关闭
  expected += Gbk("\\on.mp3");
  expected += Gbk("\xd7\xb4\xcc\xac\xa3\xba\xbf\xaa\xc6\xf4");  // 状态：开启
  for (const char* name : kDllCommandNames) expected += Gbk(name);
  const std::vector<uint8_t>& pool = Built().image.seg(kConst).stored;
  // The whole pool is compared, so an added, dropped or reordered constant fails. A new constant
  // in the program needs its line at the place where the code first refers to it.
  EXPECT_EQ(std::string(pool.begin(), pool.end()), expected);
}

TEST(BuiltImage, EveryDllCommandNamesEmptyTextAsItsModule) {
  const std::vector<uint8_t>& pool = Built().image.seg(kConst).stored;
  for (const DllCommandEntry& c : Built().image.dllCommands) {
    // Fatal, to keep the index below inside the pool.
    ASSERT_LT(c.moduleNameOffset, pool.size());
    EXPECT_EQ(pool[c.moduleNameOffset], 0);
  }
}

// The last 72 bytes are the twelve stubs, each an indirect jump through its
// slot with a service-slot relocation, the last one ending the code.
TEST(BuiltImage, CodeEndsWithTheTwelveStubsInSlotOrder) {
  const std::vector<uint8_t>& code = Built().image.seg(kCode).stored;
  const std::vector<uint32_t>& table = Built().image.seg(kCode).table;
  // Has to come before first is computed: with shorter code the unsigned subtraction would wrap to
  // a huge offset.
  ASSERT_GE(code.size(), kStubAreaSize);
  std::set<uint32_t> serviceFields;
  for (uint32_t entry : table)
    if ((entry & kRelocKindMask) == kRelocService) serviceFields.insert(entry >> kRelocKindBits);
  const uint32_t first = static_cast<uint32_t>(code.size()) - kStubAreaSize;
  for (uint32_t i = 0; i < 12; ++i) {
    const uint32_t at = first + i * kStubSize;
    EXPECT_EQ(code[at], 0xFF) << i;
    EXPECT_EQ(code[at + 1], 0x25) << i;
    // Joins the four operand bytes after the two opcode bytes, low byte first. The operand is the
    // slot number times 4, so slot 3 would read as 12.
    const uint32_t field =
        code[at + 2] | code[at + 3] << 8 | code[at + 4] << 16 | code[at + 5] << 24;
    EXPECT_EQ(field, 4 * kStubSlotOrder[i]) << i;
    // The relocation must point at the operand, two bytes into the stub, and not at the stub's
    // start.
    EXPECT_EQ(serviceFields.count(at + 2), 1u) << i;
  }
  // With the twelve stubs each found above, a total of 12 means that no code outside them has a
  // service-slot relocation.
  EXPECT_EQ(serviceFields.size(), 12u);
  // The table's last entry is the last stub's operand, whose 4 bytes end exactly where the code
  // ends.
  EXPECT_EQ((table.back() >> kRelocKindBits) + 4, code.size());
}

TEST(BuiltImage, ExitRoutineIsTheOnlyCodeAddressTaken) {
  // Adds one for each entry of the code-address kind; only the number of such entries is compared.
  int codeKind = 0;
  for (uint32_t entry : Built().image.seg(kCode).table)
    codeKind += (entry & kRelocKindMask) == kRelocCode;
  EXPECT_EQ(codeKind, 1);
}

// Collects the 32-bit values found in the code at the offsets a group lists. Being a set, it drops
// repeats, so the tests compare which identifiers occur and not how often.
std::set<uint32_t> GroupValues(RelocGroup group) {
  const std::vector<uint8_t>& code = Built().image.seg(kCode).stored;
  std::set<uint32_t> values;
  for (uint32_t at : Built().groups.lists[group])
    values.insert(code[at] | code[at + 1] << 8 | code[at + 2] << 16 | code[at + 3] << 24);
  return values;
}

TEST(BuiltImage, RelocationGroupsHoldOnlyTheIdentifiersThisProgramUses) {
  // Set equality works both ways: an unexpected identifier fails and so does a missing one. Among
  // the units are the five key fields and the status label, but not the tray button, so code that
  // starts to use another unit has to extend this list.
  EXPECT_EQ(GroupValues(kGroupUnitId),
            (std::set<uint32_t>{0x52010001, 0x06010000, 0x16010006, 0x16013772, 0x16013774,
                                0x1601000a, 0x1601000b, 0x1601000c}));
  EXPECT_EQ(GroupValues(kGroupDllCommand), (std::set<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(GroupValues(kGroupLibrary), (std::set<uint32_t>{kLibSysutil, kLibMisc}));
  EXPECT_EQ(GroupValues(kGroupTypeCode), (std::set<uint32_t>{0x10001, 0x1000a}));
}

}  // namespace
}  // namespace tv::image
