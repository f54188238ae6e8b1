// The executable writer on a synthetic launcher object: every reference the
// object makes lands on its target, and every problem with the inputs is
// reported at once, nothing written.
#include "tools/mkexe/exe_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/pe/coff_builder.h"
#include "tests/unit/pe/exe_under_test.h"
#include "tools/mkexe/pe_reader.h"

namespace tv::pe::test {
namespace {

// A range that cannot be read fails the test without stopping it, and the value becomes 0, so the
// remaining fields are still compared.
uint32_t FieldAt(const PeFile& pe, uint32_t rva) {
  ByteSpan s;
  EXPECT_TRUE(pe.Range(rva, 4, &s)) << std::hex << rva;
  return s.data ? ByteCursor::Load32(s.data) : 0;
}

// Expected addresses are worked out from the finished file, read back through ReadPe and
// ReadImports, so the test does not repeat the writer's own layout arithmetic.
TEST(ExeBuilder, EveryCodeReferenceLandsOnItsTarget) {
  const ExeUnderTest& t = Synthetic();
  ASSERT_TRUE(t.problem.empty()) << t.problem;
  PeFile pe;
  FormatError err;
  ASSERT_TRUE(ReadPe({t.exe.data(), t.exe.size()}, &pe, &err)) << err.Message();
  std::vector<ImportedLibraryView> libs;
  ASSERT_TRUE(ReadImports(pe, &libs, &err)) << err.Message();
  uint32_t messageBoxSlot = 0;
  // The slot stays 0 if the import is absent, which the assertion after the loop turns into a
  // failure before the value is used.
  for (const auto& lib : libs)
    for (const auto& f : lib.functions)
      if (f.name == "MessageBoxA") messageBoxSlot = f.slotRva;
  ASSERT_NE(messageBoxSlot, 0u);

  // The object's code is expected at the very start of .text, so the kField offsets can be added
  // directly to the section's address.
  const uint32_t text = pe.sections[0].rva, base = pe.headers.imageBase;
  const PeSectionHeader& rdata = pe.sections[1];
  const uint8_t* rdataBytes = pe.bytes.data + rdata.rawPointer;
  const uint8_t texts[] = {'a', 'b', 'c', 0, 'd', 'e', 'f', 0};
  // The texts are searched for because .rdata also holds the import tables, and their position
  // among them is not assumed.
  const uint8_t* found =
      std::search(rdataBytes, rdataBytes + rdata.virtualSize, texts, texts + sizeof texts);
  ASSERT_NE(found, rdataBytes + rdata.virtualSize) << "the launcher's texts are in .rdata";
  const uint32_t textsRva = rdata.rva + static_cast<uint32_t>(found - rdataBytes);

  // DIR32 fields hold absolute addresses, hence the image base in this and the next two checks.
  // The text field also keeps the addend already stored in it: 4 bytes past "abc" and its
  // terminator, which is "def".
  EXPECT_EQ(FieldAt(pe, text + kFieldImportSlot), base + messageBoxSlot);
  EXPECT_EQ(FieldAt(pe, text + kFieldText), base + textsRva + kTextAddend);
  EXPECT_EQ(FieldAt(pe, text + kFieldImage), base + pe.sections[2].rva);
  // A REL32 field holds the distance from the end of the field to the target, so the image base
  // plays no part: 24 - (17 + 4) = 3.
  EXPECT_EQ(FieldAt(pe, text + kFieldCall), kSecondRoutine - (kFieldCall + 4));
  EXPECT_EQ(pe.headers.entryRva, text);
}

struct InputCase {
  const char* name;
  bool breakObject, breakIcon, emptyImage;
  std::vector<std::string> problems;  // substrings, one per reported problem, in order
};

// The last case breaks three inputs together and expects three problems in order, so a writer that
// stopped at the first would fail it.
TEST(ExeBuilder, ReportsEveryInputProblemAndWritesNothing) {
  const InputCase cases[] = {
      {"object of another machine", true, false, false, {"the machine must be i386"}},
      {"icon with one image", false, true, false, {"program icon: it must hold exactly two"}},
      {"empty image", false, false, true, {"program image: it must hold between"}},
      {"all three",
       true,
       true,
       true,
       {"the machine must be i386", "program icon", "program image"}},
  };
  const std::vector<uint8_t> goodIcon = GeneratedIcon();
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    CoffBuilder b = LauncherLikeObject();
    if (c.breakObject) b.machine = 0x8664;
    const std::vector<uint8_t> object = b.Build();
    std::vector<uint8_t> icon = goodIcon;
    if (c.breakIcon) icon[4] = 1;  // image count 1
    const std::vector<uint8_t> image =
        c.emptyImage ? std::vector<uint8_t>{} : std::vector<uint8_t>{1, 2, 3};
    std::vector<uint8_t> exe;
    std::vector<std::string> problems;
    // One problem is enough to refuse the build, and exe must then stay empty, with no partial
    // output left in it.
    EXPECT_FALSE(BuildExecutable(
        {{object.data(), object.size()}, {image.data(), image.size()}, {icon.data(), icon.size()}},
        &exe, &problems));
    EXPECT_TRUE(exe.empty());
    // The counts must agree before the loop, which uses the same index for both lists.
    ASSERT_EQ(problems.size(), c.problems.size());
    for (size_t i = 0; i < problems.size(); ++i)
      EXPECT_NE(problems[i].find(c.problems[i]), std::string::npos) << problems[i];
  }
}

TEST(ExeBuilder, ImageOfExactlyOneFileAlignmentUnitGetsNoPadding) {
  const std::vector<uint8_t> object = LauncherLikeObject().Build();
  const std::vector<uint8_t> icon = GeneratedIcon();
  // Sizes on both sides of the 0x200 boundary: 1, 0x1FF and 0x200 bytes are stored as 0x200, while
  // 0x201 needs 0x400. An image that fits exactly must not gain another unit.
  for (size_t size : {1u, 0x1FFu, 0x200u, 0x201u}) {
    const std::vector<uint8_t> image(size, 0xAB);
    std::vector<uint8_t> exe;
    std::vector<std::string> problems;
    ASSERT_TRUE(BuildExecutable(
        {{object.data(), object.size()}, {image.data(), image.size()}, {icon.data(), icon.size()}},
        &exe, &problems));
    PeFile pe;
    FormatError err;
    ASSERT_TRUE(ReadPe({exe.data(), exe.size()}, &pe, &err)) << err.Message();
    EXPECT_EQ(pe.sections[2].rawSize, AlignUp(static_cast<uint32_t>(size), 0x200)) << size;
    EXPECT_EQ(pe.sections[2].virtualSize, pe.sections[2].rawSize) << size;
    // Sections move in steps of 0x1000 in memory, so even the 0x400 bytes stored for the largest
    // size leave the next section just one step after .data.
    EXPECT_EQ(pe.sections[3].rva, AlignUp(pe.sections[2].rva + pe.sections[2].rawSize, 0x1000));
  }
}

}  // namespace
}  // namespace tv::pe::test
