// Writer against reader: the sample image survives a write and a read
// unchanged, and the layout lands where the format puts it.
#include <gtest/gtest.h>

#include "image/image.h"
#include "image/program_tables.h"
#include "tests/unit/image/sample_image.h"

namespace tv::image {
namespace {

using sample::Get32;

// The sample together with its written form. After WriteSample the image also holds the offsets
// and the length set while writing, so tests can look up positions in bytes.
struct Written {
  ProgramImage image;
  std::vector<uint8_t> bytes;
};

Written WriteSample() {
  // Leaves bytes empty at first, because WriteImage has to run on w.image itself for the layout to
  // be recorded in the copy that is returned.
  Written w{sample::Image(), {}};
  w.bytes = WriteImage(w.image);
  return w;
}

// Reads with the sample's unit ids, so the unit-id check is active. Tests that want it off call
// ReadImage directly.
bool Read(const std::vector<uint8_t>& bytes, ProgramImage* out, FormatError* err) {
  const std::vector<uint32_t> ids = sample::UnitIds();
  return ReadImage(ByteSpan{bytes.data(), bytes.size()}, out, err, &ids);
}

// Compares what was read with the source tables and with the written model, then writes it again.
TEST(ImageRoundTrip, ReadGivesBackEveryFieldAndRewritesTheSameBytes) {
  Written w = WriteSample();
  ProgramImage read;
  FormatError err;
  ASSERT_TRUE(Read(w.bytes, &read, &err)) << err.Message();

  EXPECT_EQ(read.length, w.bytes.size());
  EXPECT_EQ(read.entryCodeOffset, sample::kEntry);
  ASSERT_EQ(read.dllCommands.size(), kDllCommandCount);
  for (uint32_t i = 0; i < kDllCommandCount; ++i) {
    EXPECT_EQ(read.dllCommands[i].moduleNameOffset, sample::kEmptyText);
    EXPECT_EQ(read.dllCommands[i].apiNameOffset, sample::ApiNameOffset(i));
  }
  ASSERT_EQ(read.libraries.size(), kLibraryCount);
  for (uint32_t i = 0; i < kLibraryCount; ++i) {
    EXPECT_EQ(read.libraries[i].name, kLibraries[i].name);
    EXPECT_EQ(read.libraries[i].guid, kLibraries[i].guid);
    EXPECT_EQ(read.libraries[i].major, kLibraries[i].major);
    EXPECT_EQ(read.libraries[i].minor, kLibraries[i].minor);
    EXPECT_EQ(read.libraries[i].description, kLibraries[i].description);
  }
  for (int i = 0; i < kSegmentCount; ++i) {
    const Segment& a = w.image.segments[i];
    const Segment& b = read.segments[i];
    EXPECT_EQ(b.name, kSegments[i].name);
    EXPECT_EQ(b.kind, kSegments[i].kind) << b.name;
    EXPECT_EQ(b.runtimeSize, a.runtimeSize) << b.name;
    EXPECT_EQ(b.stored, a.stored) << b.name;
    EXPECT_EQ(b.table, a.table) << b.name;
    EXPECT_EQ(b.headerOffset, a.headerOffset) << b.name;
    EXPECT_EQ(b.dataOffset, a.dataOffset) << b.name;
  }
  // The second write also covers bytes that have no comparison of their own above: a value lost or
  // changed in reading would show up as a difference here.
  EXPECT_EQ(WriteImage(read), w.bytes);
}

// Pins the layout in numbers. The fixed header ends at 0x58, two lists of eight 4-byte offsets
// reach 0x98, and the library table ends with the NUL at 0x182. The first segment header follows
// at once, without being aligned.
TEST(ImageRoundTrip, RealTablesPutTheFirstSegmentHeaderAtOddOffset0x183) {
  Written w = WriteSample();
  EXPECT_EQ(w.image.seg(kConst).headerOffset, 0x183u);
  EXPECT_EQ(Get32(w.bytes, kHdrFirstSegment), 0x183u);
  EXPECT_EQ(Get32(w.bytes, kHdrFirstSegmentAgain), 0x183u);
  // API-name offsets at 0x78, library table at 0x98.
  EXPECT_EQ(Get32(w.bytes, 0x78), sample::ApiNameOffset(0));
  EXPECT_EQ(std::string(w.bytes.begin() + 0x98, w.bytes.begin() + 0x9D), "kcore");
  EXPECT_EQ(w.bytes[0x182], 0);  // the closing empty record
}

TEST(ImageRoundTrip, HeaderHoldsTheRoleOpenValuesAndSegmentOffsets) {
  Written w = WriteSample();
  EXPECT_EQ(Get32(w.bytes, kHdrMagic), 0x00004A57u);
  for (uint32_t i = 0; i < kHdrOpenZerosSize; ++i) EXPECT_EQ(w.bytes[kHdrOpenZeros + i], 0);
  EXPECT_EQ(Get32(w.bytes, kHdrOpen28), 1u);
  EXPECT_EQ(Get32(w.bytes, kHdrOpen2C), 3u);
  EXPECT_EQ(Get32(w.bytes, kHdrOpen30), 0u);
  EXPECT_EQ(Get32(w.bytes, kHdrOpen34), 0x1A8B0u);
  EXPECT_EQ(Get32(w.bytes, kHdrDllCount), 8u);
  // The header stores the entry as an offset in the image, while the model keeps it relative to
  // the code, here 5.
  EXPECT_EQ(Get32(w.bytes, kHdrEntry), w.image.seg(kCode).dataOffset + sample::kEntry);
  // Relies on the segment indexes from kConst to kVar being consecutive and in the order of the
  // header fields. The loop stops before @reloc1.
  for (int i = kConst; i <= kVar; ++i) {
    EXPECT_EQ(Get32(w.bytes, kHdrConstHeader + 4 * i), w.image.segments[i].headerOffset);
  }
}

// Walks the chain with its own running position instead of trusting the stored offsets. For the
// code segment the step is 0x38 + 4 * 6 header bytes plus 64 bytes of code, 0x90 in all.
TEST(ImageRoundTrip, EachSegmentFollowsTheOneBeforeWithoutPadding) {
  Written w = WriteSample();
  uint32_t pos = w.image.seg(kConst).headerOffset;
  for (int i = 0; i < kSegmentCount; ++i) {
    const Segment& s = w.image.segments[i];
    const uint32_t headerSize = kSegFixedSize + 4 * static_cast<uint32_t>(s.table.size());
    EXPECT_EQ(s.headerOffset, pos) << s.name;
    EXPECT_EQ(Get32(w.bytes, pos + kSegHeaderSize), headerSize) << s.name;
    EXPECT_EQ(Get32(w.bytes, pos + kSegReserved), 0u) << s.name;
    pos += headerSize + static_cast<uint32_t>(s.stored.size());
    // The last segment has no successor, so its link must be kNone and not the end of the image.
    const uint32_t next = i + 1 < kSegmentCount ? pos : kNone;
    EXPECT_EQ(Get32(w.bytes, s.headerOffset + kSegNext), next) << s.name;
  }
  EXPECT_EQ(pos, w.bytes.size());
  EXPECT_EQ(w.image.length, w.bytes.size());
}

// Var takes 8 bytes at run time but none in the image, so the @reloc1 header starts 0x38 bytes
// after var's own header.
TEST(ImageRoundTrip, VarStoresNothingAndReloc1FollowsItsBareHeader) {
  Written w = WriteSample();
  const Segment& var = w.image.seg(kVar);
  EXPECT_EQ(var.dataOffset, kNone);
  EXPECT_EQ(Get32(w.bytes, var.headerOffset + kSegStoredSize), 0u);
  EXPECT_EQ(Get32(w.bytes, var.headerOffset + kSegDataOffset), kNone);
  EXPECT_EQ(Get32(w.bytes, var.headerOffset + kSegRuntimeSize), sample::kVarSize);
  EXPECT_EQ(Get32(w.bytes, var.headerOffset + kSegKind), 0x13u);
  EXPECT_EQ(w.image.seg(kReloc).headerOffset, var.headerOffset + kSegFixedSize);
  EXPECT_EQ(Get32(w.bytes, w.image.seg(kReloc).headerOffset + kSegNext), kNone);
}

TEST(ImageRoundTrip, ReaderTakesTheImageExtentFromTheChainNotTheSpan) {
  Written w = WriteSample();
  std::vector<uint8_t> longer = w.bytes;
  // The filler is not zero, so it cannot pass for empty data if the reader strays into it.
  longer.resize(longer.size() + 100, 0xEE);
  ProgramImage read;
  FormatError err;
  ASSERT_TRUE(Read(longer, &read, &err)) << err.Message();
  EXPECT_EQ(read.length, w.bytes.size());
}

TEST(ImageRoundTrip, WithoutUnitIdsTheUnitIdCheckIsSkipped) {
  ProgramImage image = sample::Image();
  // Replaces the window id with a value that is not in UnitIds; the rest of the image stays valid.
  sample::Put32(image.seg(kCode).stored, sample::kWindowIdField, 0x16019999);
  const std::vector<uint8_t> bytes = WriteImage(image);
  ProgramImage read;
  FormatError err;
  // Without the ids argument the same bytes are accepted, which shows that the refusal below comes
  // from the id check alone.
  EXPECT_TRUE(ReadImage(ByteSpan{bytes.data(), bytes.size()}, &read, &err)) << err.Message();
  EXPECT_FALSE(Read(bytes, &read, &err));
}

// Each list is a count followed by its entries, and an empty list still stores its count. The
// words here are 0, then 3, 3, 9, 0x400, then 0, then 1, 7: four counts and four entries, 32
// bytes.
TEST(RelocGroupsFormat, CountedListsRoundTripAndFillTheBytesExactly) {
  RelocGroups groups;
  groups.lists[kGroupDllCommand] = {3, 9, 0x400};
  groups.lists[kGroupTypeCode] = {7};
  const std::vector<uint8_t> bytes = WriteRelocGroups(groups);
  ASSERT_EQ(bytes.size(), 4u * (4 + 4));
  EXPECT_EQ(Get32(bytes, 0), 0u);
  EXPECT_EQ(Get32(bytes, 4), 3u);
  // This 3 is the first entry of the DLL-command list; the 3 at offset 4 is its count.
  EXPECT_EQ(Get32(bytes, 8), 3u);
  RelocGroups read;
  FormatError err;
  // No code is passed in, so an entry such as 0x400 is not measured against a code size at this
  // level.
  ASSERT_TRUE(ReadRelocGroups(ByteSpan{bytes.data(), bytes.size()}, &read, &err));
  for (int g = 0; g < kGroupCount; ++g) EXPECT_EQ(read.lists[g], groups.lists[g]);
}

}  // namespace
}  // namespace tv::image
