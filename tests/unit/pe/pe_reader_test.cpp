// The executable's reader, used to hold the written file against its
// layout: broken headers, import tables, resource trees and version blocks
// are refused with their own messages, never reading outside the file.
#include "tools/mkexe/pe_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/pe/exe_under_test.h"
#include "tools/mkexe/version_block.h"

namespace tv::pe::test {
namespace {

// The offsets assume that the PE signature directly follows the DOS header of kDosHeaderSize
// bytes, as in the synthetic file. The section table then begins 4 + 20 + 224 = 248 bytes after
// the start of the signature.
constexpr size_t kFileHeader = kDosHeaderSize + kPeSignatureSize;
constexpr size_t kOptionalHeader = kFileHeader + kFileHeaderSize;
constexpr size_t kSectionTable = kOptionalHeader + kOptionalHeaderSize;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return ByteCursor::Load32(&b[at]); }
// An entry is the address followed by the size, four bytes each, so adding 4 to the result reaches
// the size.
size_t Directory(uint32_t index) { return kOptionalHeader + kOhDirectories + index * 8; }
// File offset of the resource section's first byte.
size_t Rsrc(const std::vector<uint8_t>& b) {
  // Index 3 is the fourth section header; putting another section before the resources would make
  // the patches hit the wrong bytes.
  return Get32(b, kSectionTable + 3 * kSectionHeaderSize + kShRawPointer);
}

struct Broken {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> patch;
  const char* rule;
};

// Reads headers, imports and resources; returns the first error.
std::string ReadAll(const std::vector<uint8_t>& bytes) {
  PeFile pe;
  FormatError err;
  std::vector<ImportedLibraryView> libs;
  ResourceTreeView tree;
  // The order matters: imports and resources are read through the pe that ReadPe fills, and
  // stopping at the first failure keeps its message in err.
  if (ReadPe({bytes.data(), bytes.size()}, &pe, &err) && ReadImports(pe, &libs, &err) &&
      ReadResources(pe, &tree, &err))
    return "";
  return err.Message();
}

TEST(PeReader, RefusesEveryBrokenRule) {
  // Each patch must leave the earlier steps readable, so that the reader gets as far as the rule
  // being tested. In a resource entry the top bit marks a directory: clearing byte 3 makes it lead
  // to data, while 0x80FFFFF0 keeps the bit and spoils only the offset.
  const Broken cases[] = {
      {"no MZ", [](auto& b) { b[0] = 'X'; }, "must start with \"MZ\""},
      {"PE offset past the end", [](auto& b) { Put32(b, kDosPeOffset, 0x7FFFFFFF); },
       "PE signature"},
      {"wrong signature", [](auto& b) { b[kDosHeaderSize + 2] = 1; }, "PE signature"},
      {"optional header size", [](auto& b) { b[kFileHeader + kFhOptionalSize] = 0xF0; },
       "224-byte PE32 one"},
      {"PE32+ magic", [](auto& b) { b[kOptionalHeader + 1] = 0x02; }, "whole PE32 optional"},
      {"section bytes past the end",
       [](auto& b) { Put32(b, kSectionTable + kShRawSize, static_cast<uint32_t>(b.size())); },
       "stored bytes must lie inside the file"},
      {"import directory outside every section",
       [](auto& b) { Put32(b, Directory(kDirImport), 0x00F00000); }, "import directory"},
      {"import name outside every section",
       [](auto& b) {
         // Turns the import directory's address into a file offset through the second section
         // header: address 0x2080 in a section at 0x2000 stored at 0x600 gives 0x680. The name
         // field of the first descriptor is overwritten there.
         const uint32_t rdataRaw = Get32(b, kSectionTable + kSectionHeaderSize + kShRawPointer);
         const uint32_t rdataRva = Get32(b, kSectionTable + kSectionHeaderSize + kShVirtualAddress);
         Put32(b, rdataRaw + (Get32(b, Directory(kDirImport)) - rdataRva) + kIdName, 0x00F00000);
       },
       "library name must lie inside"},
      {"resource directory outside every section",
       [](auto& b) { Put32(b, Directory(kDirResource) + 4, 0x00F00000); }, "resource directory"},
      {"named resource entry", [](auto& b) { b[Rsrc(b) + kRdNamedCount] = 1; },
       "numbered, not named"},
      {"type entry leading to data",
       [](auto& b) { b[Rsrc(b) + kResourceDirectorySize + kReOffset + 3] = 0; },
       "types and ids lead to directories"},
      {"type directory past the section",
       [](auto& b) { Put32(b, Rsrc(b) + kResourceDirectorySize + kReOffset, 0x80FFFFF0); },
       "must lie inside the resource section"},
  };
  const ExeUnderTest& t = Synthetic();
  ASSERT_TRUE(t.problem.empty()) << t.problem;
  // The unpatched file must read without an error, or a case could meet its message for another
  // reason.
  ASSERT_EQ(ReadAll(t.exe), "");
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = t.exe;
    c.patch(bytes);
    const std::string error = ReadAll(bytes);
    EXPECT_NE(error.find(c.rule), std::string::npos) << "got: " << error;
  }
}

TEST(PeReader, RefusesEveryTruncationOfTheHeaders) {
  const ExeUnderTest& t = Synthetic();
  ASSERT_TRUE(t.problem.empty()) << t.problem;
  // Each length from 0 to kSizeOfHeaders - 1 gets a copy of exactly that many bytes, so the vector
  // holds nothing beyond the cut.
  for (size_t size = 0; size < kSizeOfHeaders; ++size) {
    const std::vector<uint8_t> prefix(t.exe.begin(), t.exe.begin() + static_cast<long>(size));
    PeFile pe;
    FormatError err;
    EXPECT_FALSE(ReadPe({prefix.data(), prefix.size()}, &pe, &err)) << size;
  }
}

TEST(VersionBlock, ReadsTheWrittenBlockBack) {
  const std::vector<uint8_t> bytes = ProgramVersionBlock();
  VersionNode root;
  FormatError err;
  ASSERT_TRUE(ReadVersionNode({bytes.data(), bytes.size()}, &root, &err)) << err.Message();
  EXPECT_EQ(WriteVersionNode(root), bytes) << "written again, byte for byte";
  // The block opens with its 16-bit length, followed by the 16-bit value length; the mask keeps
  // the first.
  EXPECT_EQ(ByteCursor::Load32(bytes.data()) & 0xFFFF, bytes.size()) << "root length";
}

TEST(VersionBlock, RefusesBrokenNodes) {
  // Bytes 0 and 1 hold the node's length, 2 and 3 its value's. The root header takes 6 bytes and
  // its key with terminator 32, padded from 38 to 40; 52 bytes of fixed information follow, so the
  // first child starts at 92. A length of 36 cuts the key just before its terminator, and 4 does
  // not even cover the header.
  const Broken cases[] = {
      {"root longer than the block", [](auto& b) { b[1] = 0x7F; }, "end inside its parent"},
      {"root shorter than its header", [](auto& b) { b[0] = 4, b[1] = 0; },
       "end inside its parent"},
      {"fixed information past the node", [](auto& b) { b[2] = 0xFF, b[3] = 0x7F; },
       "value must lie inside the node"},
      {"child length zero", [](auto& b) { b[92] = 0, b[93] = 0; }, "cover its header"},
      {"key without terminator", [](auto& b) { b[0] = 36, b[1] = 0; }, "key must end inside"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = ProgramVersionBlock();
    c.patch(bytes);
    VersionNode root;
    FormatError err;
    EXPECT_FALSE(ReadVersionNode({bytes.data(), bytes.size()}, &root, &err));
    EXPECT_NE(err.Message().find(c.rule), std::string::npos) << err.Message();
  }
}

}  // namespace
}  // namespace tv::pe::test
