// The fix-up step: address kinds add their target's base (32-bit wrap),
// group fields take the runtime's value, and nothing else changes.
#include <gtest/gtest.h>

#include "image/image.h"
#include "tests/unit/image/sample_image.h"

namespace tv::image {
namespace {

using sample::Get32;

// The bases are in the order of the kinds 0 to 3: service table, const, var, code. All four
// differ, so a field that gets the wrong base shows a wrong sum.
constexpr RelocBases kBases{0x00A00000, 0x00B00000, 0x00C00000, 0x00D00000};

// Gives each group's value a mark in the top byte, so the test sees which
// group a field went through.
uint32_t MarkGroup(RelocGroup group, uint32_t stored) {
  // The + 1 makes the first group leave a mark as well. A DLL field holding 7, for example,
  // becomes 0x20000007.
  return stored ^ (0x10000000u * (static_cast<uint32_t>(group) + 1));
}

// Works on a copy, so the image keeps its original code for comparison. The table comes from the
// image, but the groups come from sample::Groups() and not from the @reloc1 bytes.
std::vector<uint8_t> Apply(const ProgramImage& image, const RelocBases& bases, int times = 1) {
  std::vector<uint8_t> code = image.seg(kCode).stored;
  for (int i = 0; i < times; ++i) {
    ApplyRelocations(code.data(), static_cast<uint32_t>(code.size()), image.seg(kCode).table,
                     sample::Groups(), bases, MarkGroup);
  }
  return code;
}

TEST(ApplyRelocations, EachKindAddsItsTargetBaseAndGroupsTakeTheRuntimeValue) {
  const ProgramImage image = sample::Image();
  const std::vector<uint8_t> before = image.seg(kCode).stored;
  const std::vector<uint8_t> code = Apply(image, kBases);
  struct Expect {
    uint32_t offset, value;
  };
  const Expect expected[] = {
      {sample::kCodeField, kBases.codeData + sample::kCodeTarget},
      {sample::kConstZeroField, kBases.constData},  // stored 0: the const base itself
      {sample::kVarField, kBases.varArea + 4},
      {sample::kConstTextField, kBases.constData + sample::kEmptyText},
      {sample::kSlot0Field, kBases.serviceTable},  // slot 0's own address
      {sample::kSlot12Field, kBases.serviceTable + 48},
      {sample::kWindowIdField, sample::kWindowId ^ 0x10000000},
      {sample::kUnitIdField, 0x06010000 ^ 0x10000000},
      {sample::kDllField, 7 ^ 0x20000000},
      {sample::kLibraryField, 2 ^ 0x30000000},
      {sample::kTypeField, 0x1000a ^ 0x40000000},
  };
  // Marks the bytes that belong to an expected field. Eleven fields of 4 bytes cover 44 of the 64
  // bytes; the other 20 must come out as they went in.
  std::vector<bool> listed(code.size(), false);
  for (const Expect& e : expected) {
    EXPECT_EQ(Get32(code, e.offset), e.value) << "field at " << e.offset;
    for (uint32_t i = 0; i < 4; ++i) listed[e.offset + i] = true;
  }
  for (size_t i = 0; i < code.size(); ++i) {
    if (!listed[i]) {
      EXPECT_EQ(code[i], before[i]) << "unlisted byte " << i << " changed";
    }
  }
}

TEST(ApplyRelocations, SumWrapsAt32Bits) {
  // Bases close to the top of the range act as small negative numbers: 48 + 0xFFFFFFF0 wraps to
  // 32, 10 + 0xFFFFFFFF to 9, and 4 + 0xFFFFFFFC to exactly 0.
  const RelocBases high{0xFFFFFFF0, 0xFFFFFFFF, 0xFFFFFFFC, 0xFFFFFFF8};
  const std::vector<uint8_t> code = Apply(sample::Image(), high);
  EXPECT_EQ(Get32(code, sample::kSlot12Field), 48u - 0x10);
  EXPECT_EQ(Get32(code, sample::kConstTextField), sample::kEmptyText - 1);
  EXPECT_EQ(Get32(code, sample::kVarField), 0u);
  EXPECT_EQ(Get32(code, sample::kCodeField), sample::kCodeTarget - 8);
}

// The step adds to whatever the field holds and does not notice an earlier run, so code must be
// relocated once from its stored form. Here slot 12 ends up at 2 * 0x00A00000 + 48.
TEST(ApplyRelocations, ApplyingTwiceMovesAddressFieldsTwice) {
  const std::vector<uint8_t> code = Apply(sample::Image(), kBases, 2);
  EXPECT_EQ(Get32(code, sample::kConstZeroField), 2 * kBases.constData);
  EXPECT_EQ(Get32(code, sample::kSlot12Field), 2 * kBases.serviceTable + 48);
  EXPECT_EQ(Get32(code, sample::kVarField), 2 * kBases.varArea + 4);
  EXPECT_EQ(Get32(code, sample::kCodeField), 2 * kBases.codeData + sample::kCodeTarget);
}

TEST(ApplyRelocations, EntriesThatFailTheChecksNeverWriteOutsideTheCode) {
  std::vector<uint8_t> code(8, 0);
  // In an 8-byte code, a field at 5 would need byte 8, one past the end. The last entry's offset
  // is in range, but its kind, 6, has no base.
  const std::vector<uint32_t> table = {5 << kRelocKindBits | kRelocConst, 0xFFFFFFF8u | 1,
                                       0 << kRelocKindBits | 6};
  RelocGroups groups;
  // A field at 6 runs two bytes over. For 0xFFFFFFFE, offset + 4 wraps to 2 in 32 bits, so a check
  // written as that sum would wrongly accept it.
  groups.lists[kGroupDllCommand] = {6, 0xFFFFFFFE};
  ApplyRelocations(code.data(), static_cast<uint32_t>(code.size()), table, groups, kBases,
                   MarkGroup);
  // Entries must be skipped whole: writing just the bytes that fit for the field at 5 would leave
  // 0xB0 in byte 7.
  EXPECT_EQ(code, std::vector<uint8_t>(8, 0));
}

}  // namespace
}  // namespace tv::image
