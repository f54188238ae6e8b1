// The executable's layout, checked on the synthetic executable and on the
// real dist/Tarvolin.exe alike: every header field with a fixed value, the
// four sections, the image in .data, the imports, the resource tree, the
// icon images, the group directory and the version block.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/pe/exe_under_test.h"
#include "tools/mkexe/pe_reader.h"
#include "tools/mkexe/version_block.h"
#include "window/ico.h"

namespace tv::pe::test {
namespace {

// Each test in this fixture runs once per executable, so expectations must hold for both: they are
// either fixed values or derived from the executable's own sections and inputs.
class ExecutableLayout : public ::testing::TestWithParam<ExeSource> {
 protected:
  // A fatal failure here keeps the test body from running, so the bodies may assume a parsed file
  // with four sections and index them without checking. t_ can be a plain pointer because the
  // executables live until the process ends.
  void SetUp() override {
    t_ = &GetParam()();
    ASSERT_TRUE(t_->problem.empty()) << t_->name << ": " << t_->problem;
    FormatError err;
    ASSERT_TRUE(ReadPe({t_->exe.data(), t_->exe.size()}, &pe_, &err)) << err.Message();
    ASSERT_EQ(pe_.sections.size(), 4u);
  }

  const PeSectionHeader& Section(size_t i) const { return pe_.sections[i]; }
  // Covers the stored size, so the padding up to the file alignment is included.
  ByteSpan SectionBytes(size_t i) const {
    return {pe_.bytes.data + Section(i).rawPointer, Section(i).rawSize};
  }
  // The language is not compared, so the first leaf with this type and id wins. The result is null
  // when there is none, and callers assert on that before using it.
  const ResourceLeafView* Leaf(const ResourceTreeView& tree, uint32_t type, uint32_t id) const {
    for (const ResourceLeafView& l : tree.leaves)
      if (l.type == type && l.id == id) return &l;
    return nullptr;
  }
  // Copies into a vector so that comparisons are by content and a failure prints the bytes.
  static std::vector<uint8_t> Bytes(ByteSpan s) { return {s.data, s.data + s.size}; }

  const ExeUnderTest* t_ = nullptr;
  PeFile pe_;
};

// Header fields have different widths; widening them to 64 bits lets one table hold them.
struct Field {
  const char* name;
  uint64_t actual;
  uint64_t expected;
};

// Positions and sizes are checked against the section table rather than fixed numbers, because the
// two executables differ in content. For the size of the image, a last section at 0x4000 with
// virtual size 0x1234 ends at 0x5234 and rounds up to 0x6000.
TEST_P(ExecutableLayout, HeaderFieldsHoldTheirFixedValues) {
  const PeHeaders& h = pe_.headers;
  const PeSectionHeader& last = Section(3);
  const Field fields[] = {
      {"PE header offset", h.peOffset, 0x40},
      {"machine", h.machine, 0x14C},
      {"section count", h.sectionCount, 4},
      {"symbol table", h.symbolTable, 0},
      {"symbol count", h.symbolCount, 0},
      {"optional header size", h.optionalSize, 224},
      {"file characteristics", h.characteristics, 0x010F},
      {"optional header magic", h.magic, 0x10B},
      {"entry point", h.entryRva, Section(0).rva},
      {"base of code", h.baseOfCode, Section(0).rva},
      {"size of code", h.sizeOfCode, Section(0).rawSize},
      {"size of initialised data", h.sizeOfInitData,
       Section(1).rawSize + Section(2).rawSize + Section(3).rawSize},
      {"size of uninitialised data", h.sizeOfUninitData, 0},
      {"image base", h.imageBase, 0x400000},
      {"section alignment", h.sectionAlignment, 0x1000},
      {"file alignment", h.fileAlignment, 0x200},
      {"OS version major", h.osMajor, 4},
      {"OS version minor", h.osMinor, 0},
      {"image version major", h.imageMajor, 1},
      {"image version minor", h.imageMinor, 0},
      {"subsystem version major", h.subsystemMajor, 4},
      {"subsystem version minor", h.subsystemMinor, 0},
      {"Win32 version value", h.win32Version, 0},
      {"size of image", h.sizeOfImage, AlignUp(last.rva + last.virtualSize, 0x1000)},
      {"size of headers", h.sizeOfHeaders, 0x200},
      {"checksum", h.checksum, 0},
      {"subsystem (Windows GUI)", h.subsystem, 2},
      {"DLL characteristics", h.dllCharacteristics, 0},
      {"stack reserve", h.stackReserve, 0x100000},
      {"stack commit", h.stackCommit, 0x1000},
      {"heap reserve", h.heapReserve, 0x100000},
      {"heap commit", h.heapCommit, 0x1000},
      {"loader flags", h.loaderFlags, 0},
      {"data directory count", h.directoryCount, 16},
  };
  for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
}

TEST_P(ExecutableLayout, OnlyImportIatAndResourceDirectoriesAreSet) {
  const PeDirectory* d = pe_.headers.directories;
  for (uint32_t i = 0; i < kDirectoryCount; ++i) {
    const bool set = i == kDirImport || i == kDirIat || i == kDirResource;
    if (set) {
      EXPECT_TRUE(d[i].rva != 0 && d[i].size != 0) << "data directory " << i;
    } else {
      // The OR is 0 only when address and size are both 0.
      EXPECT_EQ(d[i].rva | d[i].size, 0u) << "data directory " << i;
    }
  }
  const PeSectionHeader& rdata = Section(1);
  // The end is compared with the section's virtual size, so a directory may not reach into the
  // padding that follows the real contents.
  for (uint32_t i : {kDirImport, kDirIat}) {
    EXPECT_GE(d[i].rva, rdata.rva) << "directory " << i << " lies in .rdata";
    EXPECT_LE(d[i].rva + d[i].size, rdata.rva + rdata.virtualSize) << "directory " << i;
  }
  // The resource directory must start exactly where .rsrc does, while its size may be smaller than
  // the section.
  EXPECT_EQ(d[kDirResource].rva, Section(3).rva);
  EXPECT_LE(d[kDirResource].size, Section(3).virtualSize);
}

TEST_P(ExecutableLayout, FourSectionsInOrderAlignedWithNothingAfterTheLast) {
  struct Expected {
    const char* name;
    uint32_t characteristics;
  } const expected[] = {
      {".text", 0x60000020}, {".rdata", 0x40000040}, {".data", 0xE0000040}, {".rsrc", 0x40000040}};
  // Running expectations for the next section: headers take the first 0x200 bytes of the file and
  // the first 0x1000 of memory.
  uint32_t rva = 0x1000, filePointer = 0x200;
  for (size_t i = 0; i < 4; ++i) {
    const PeSectionHeader& s = Section(i);
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(s.name, expected[i].name);
    EXPECT_EQ(s.characteristics, expected[i].characteristics);
    EXPECT_EQ(s.rva, rva) << "each section begins at the next multiple of 0x1000";
    EXPECT_EQ(s.rawPointer, filePointer);
    EXPECT_EQ(s.rawSize, AlignUp(s.virtualSize, 0x200));
    EXPECT_GT(s.virtualSize, 0u);
    // One OR checks that the section carries no relocations and no line numbers.
    EXPECT_EQ(s.relocPointer | s.linePointer | s.relocCount | s.lineCount, 0u);
    // The next position follows from this section's actual values, so a misplaced section is
    // reported once and does not make the later ones fail too. A section at 0x3000 with virtual
    // size 0x200 puts the next at 0x4000.
    rva = AlignUp(s.rva + s.virtualSize, 0x1000);
    filePointer = s.rawPointer + s.rawSize;
  }
  EXPECT_EQ(t_->exe.size(), filePointer) << "nothing follows the last section";
}

// The synthetic image of 9 bytes shows the padding: 0x200 bytes are stored, the image first and
// then 503 zeros.
TEST_P(ExecutableLayout, DataSectionIsTheImageFromItsFirstByteThenZeros) {
  const PeSectionHeader& data = Section(2);
  EXPECT_EQ(data.rawSize, AlignUp(static_cast<uint32_t>(t_->image.size()), 0x200));
  EXPECT_EQ(data.virtualSize, data.rawSize) << "virtual size equals stored size";
  const std::vector<uint8_t> stored = Bytes(SectionBytes(2));
  // Must be fatal: with fewer stored bytes than the image has, both range checks below would run
  // past the end of stored.
  ASSERT_GE(stored.size(), t_->image.size());
  EXPECT_TRUE(std::equal(t_->image.begin(), t_->image.end(), stored.begin()));
  EXPECT_TRUE(std::all_of(stored.begin() + static_cast<long>(t_->image.size()), stored.end(),
                          [](uint8_t b) { return b == 0; }));
}

TEST_P(ExecutableLayout, ImportsExactlyTheElevenFunctionsByName) {
  // The map sorts by library name, so the order of libraries in the file does not matter, but the
  // order of functions within a library does.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"USER32.dll", {"MessageBoxA"}},
      {"KERNEL32.dll",
       {"GetModuleFileNameA", "LoadLibraryA", "GetProcAddress", "FreeLibrary", "lstrcatA",
        "lstrlenA", "ExitProcess"}},
      {"ADVAPI32.dll", {"RegOpenKeyExA", "RegQueryValueExA", "RegCloseKey"}},
  };
  std::vector<ImportedLibraryView> libs;
  FormatError err;
  ASSERT_TRUE(ReadImports(pe_, &libs, &err)) << err.Message();
  // The extra descriptor is the zero-filled one that ends the import directory, so three libraries
  // take four.
  EXPECT_EQ(pe_.headers.directories[kDirImport].size, (libs.size() + 1) * kImportDescriptorSize);
  std::map<std::string, std::vector<std::string>> actual;
  uint32_t slots = 0;
  for (const ImportedLibraryView& lib : libs) {
    SCOPED_TRACE(lib.name);
    EXPECT_EQ(lib.timeDateStamp, 0u) << "not bound";
    EXPECT_EQ(lib.forwarderChain, 0u);
    for (const ImportedFunction& f : lib.functions) {
      EXPECT_FALSE(f.byOrdinal) << f.name;
      // Until the loader fills in addresses, a slot holds the same value as its entry in the
      // lookup table.
      EXPECT_EQ(f.slotValue, f.lookupValue) << f.name << ": the address slot starts unbound";
      EXPECT_GE(f.slotRva, pe_.headers.directories[kDirIat].rva);
      EXPECT_LT(f.slotRva,
                pe_.headers.directories[kDirIat].rva + pe_.headers.directories[kDirIat].size);
      actual[lib.name].push_back(f.name);
    }
    // Each library's slots end with a zero one. With 1, 7 and 3 functions that makes 2 + 8 + 4 =
    // 14 slots, which must account for the whole address table directory.
    slots += static_cast<uint32_t>(lib.functions.size()) + 1;
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(pe_.headers.directories[kDirIat].size, slots * kThunkSize);
}

TEST_P(ExecutableLayout, ResourceTreeHoldsTheFourResourcesInChinese) {
  ResourceTreeView tree;
  FormatError err;
  ASSERT_TRUE(ReadResources(pe_, &tree, &err)) << err.Message();
  // Collected in the order the reader returns them and compared as a list, so the ascending order
  // of types and ids is checked as well as the set.
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> ids;
  for (const ResourceLeafView& l : tree.leaves) {
    ids.emplace_back(l.type, l.id, l.language);
    EXPECT_EQ(l.codePage, 1252u) << l.type << "/" << l.id;
    EXPECT_EQ(l.reserved, 0u);
    EXPECT_GE(l.dataRva, Section(3).rva) << "resource data lies in .rsrc";
    EXPECT_LE(l.dataRva + l.size, Section(3).rva + Section(3).virtualSize);
  }
  const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> expected = {
      {3, 1, 2052}, {3, 2, 2052}, {14, 129, 2052}, {16, 1, 2052}};
  EXPECT_EQ(ids, expected);
  // Languages add no directories of their own: they are the entries of the four id directories and
  // lead straight to the data.
  ASSERT_EQ(tree.directories.size(), 1u + 3u + 4u) << "root, three types, four ids";
  for (const ResourceDirectoryView& d : tree.directories) {
    SCOPED_TRACE(d.offset);
    EXPECT_EQ(d.characteristics, 0u);
    EXPECT_EQ(d.timeDateStamp, 0u);
    EXPECT_EQ(d.majorVersion, 4);
    EXPECT_EQ(d.minorVersion, 0);
    EXPECT_EQ(d.namedCount, 0);
  }
}

TEST_P(ExecutableLayout, IconImagesAreTheProgramIconsImagesByteForByte) {
  ResourceTreeView tree;
  FormatError err;
  ASSERT_TRUE(ReadResources(pe_, &tree, &err)) << err.Message();
  ico::IconFile icon;
  ASSERT_TRUE(ico::ReadIcon({t_->icon.data(), t_->icon.size()}, &icon, &err)) << err.Message();
  ASSERT_EQ(icon.images.size(), 2u);
  // The sizes are a 40-byte header, 4 bytes per pixel and a 1-bit mask: 40 + 262144 + 8192 =
  // 270376 for side 256, and 40 + 65536 + 2048 = 67624 for side 128.
  const struct { uint32_t id, side, bytes; } images[] = {{1, 256, 270376}, {2, 128, 67624}};
  for (size_t i = 0; i < 2; ++i) {
    // Resource ids start at 1 while the icon file's images are indexed from 0, so image i belongs
    // to id i + 1.
    const ResourceLeafView* leaf = Leaf(tree, 3, images[i].id);
    ASSERT_NE(leaf, nullptr) << "RT_ICON " << images[i].id;
    EXPECT_EQ(leaf->size, images[i].bytes);
    EXPECT_EQ(icon.images[i].width, images[i].side);
    EXPECT_EQ(Bytes(leaf->data), Bytes(icon.images[i].bytes)) << "RT_ICON " << images[i].id;
  }
}

TEST_P(ExecutableLayout, GroupDirectoryListsBothImages) {
  ResourceTreeView tree;
  FormatError err;
  ASSERT_TRUE(ReadResources(pe_, &tree, &err)) << err.Message();
  const ResourceLeafView* group = Leaf(tree, 14, 129);
  ASSERT_NE(group, nullptr);
  // Width and height are single bytes, so 256 is written as 0. Sizes are stored low byte first: 28
  // 20 04 00 is 0x00042028, or 270376. An entry ends with the id of its RT_ICON resource, so these
  // ids must agree with the ones the icon test looks up.
  const std::vector<uint8_t> expected = {
      0x00, 0x00, 0x01, 0x00, 0x02, 0x00,              // reserved, icon, two images
      0x00, 0x00, 0x20, 0x00, 0x01, 0x00, 0x20, 0x00,  // 256 x 256, 32 colours, 1, 32 bits
      0x28, 0x20, 0x04, 0x00, 0x01, 0x00,              // 270,376 bytes, id 1
      0x80, 0x80, 0x20, 0x00, 0x01, 0x00, 0x20, 0x00,  // 128 x 128, 32 colours, 1, 32 bits
      0x28, 0x08, 0x01, 0x00, 0x02, 0x00};             // 67,624 bytes, id 2
  EXPECT_EQ(Bytes(group->data), expected);
}

// Joins byte pairs, low byte first, into UTF-16 units and drops trailing zeros. An empty value
// gives an empty string, and an odd last byte is ignored. Since the terminator is lost here,
// callers check it through valueLength.
std::u16string TextValue(const VersionNode& n) {
  std::u16string s;
  for (size_t i = 0; i + 1 < n.value.size(); i += 2)
    s.push_back(static_cast<char16_t>(n.value[i] | (n.value[i + 1] << 8)));
  while (!s.empty() && s.back() == 0) s.pop_back();
  return s;
}

TEST_P(ExecutableLayout, VersionBlockHoldsVersionOneAndTheProductName) {
  ResourceTreeView tree;
  FormatError err;
  ASSERT_TRUE(ReadResources(pe_, &tree, &err)) << err.Message();
  const ResourceLeafView* leaf = Leaf(tree, 16, 1);
  ASSERT_NE(leaf, nullptr);
  VersionNode root;
  ASSERT_TRUE(ReadVersionNode(leaf->data, &root, &err)) << err.Message();
  EXPECT_EQ(root.key, u"VS_VERSION_INFO");
  // Thirteen dwords of 4 bytes; the assertion must come before the loop that loads them by offset.
  ASSERT_EQ(root.value.size(), 52u);
  const uint32_t fixed[13] = {0xFEEF04BD, 0, 0x00010000, 0, 0x00010000, 0, 0, 0, 4, 1, 0, 0, 0};
  for (size_t i = 0; i < 13; ++i)
    EXPECT_EQ(ByteCursor::Load32(root.value.data() + 4 * i), fixed[i]) << "fixed dword " << i;

  ASSERT_EQ(root.children.size(), 2u);
  // Children are addressed by position, so the string block must come before the translation
  // block.
  const VersionNode& strings = root.children[0];
  EXPECT_EQ(strings.key, u"StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u) << "a single string table";
  // The key is the language 0804 followed by the code page 04B0, both in hexadecimal. The
  // Translation value checked at the end holds the same pair as two little-endian words, 04 08 B0
  // 04, and the two must be changed together.
  EXPECT_EQ(strings.children[0].key, u"080404B0");
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"FileVersion", u"1.0.0.0"},  {u"FileDescription", u"Tarvolin"},
      {u"ProductName", u"Tarvolin"}, {u"ProductVersion", u"1.0.0.0"},
      {u"CompanyName", u"Tarvolin"}, {u"LegalCopyright", u"Tarvolin"},
      {u"Comments", u"Tarvolin"}};
  // A list of pairs rather than a map, so the order of the strings and any repeated key count too.
  std::vector<std::pair<std::u16string, std::u16string>> actual;
  for (const VersionNode& s : strings.children[0].children) {
    actual.emplace_back(s.key, TextValue(s));
    EXPECT_EQ(s.type, kVnText);
    EXPECT_EQ(s.valueLength, TextValue(s).size() + 1) << "UTF-16 units with the terminator";
  }
  EXPECT_EQ(actual, expected);

  const VersionNode& vars = root.children[1];
  EXPECT_EQ(vars.key, u"VarFileInfo");
  ASSERT_EQ(vars.children.size(), 1u);
  EXPECT_EQ(vars.children[0].key, u"Translation");
  EXPECT_EQ(vars.children[0].value, (std::vector<uint8_t>{0x04, 0x08, 0xB0, 0x04}));
}

// Without this instantiation the parameterised tests above would have no executables to run on.
TV_INSTANTIATE_FOR_BOTH_EXECUTABLES(ExecutableLayout);

}  // namespace
}  // namespace tv::pe::test
