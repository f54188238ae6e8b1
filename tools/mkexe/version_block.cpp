/*
 * Builds the program's version resource as a tree of nodes and converts such trees to bytes and
 * back. ProgramVersionBlock assembles the tree and hands it to WriteVersionNode, which writes each
 * child as a finished block and appends it to its parent. ReadVersionNode starts ReadNodeAt on the
 * whole span, and that calls itself for each child with the parent's end as the limit. Both
 * directions count the 4-byte alignment from the node's own start.
 */
#include "tools/mkexe/version_block.h"

#include "common/bytes.h"
#include "tools/mkexe/pe_format.h"

namespace tv::pe {
namespace {

constexpr uint16_t kLanguageChinesePrc = 0x0804;
constexpr uint16_t kCodePageUnicode = 0x04B0;
constexpr uint32_t kVersion1000 = 0x00010000;  // 1.0 in the most significant dword
constexpr uint32_t kOsWindows32 = 4;
constexpr uint32_t kFileTypeApp = 1;
const std::u16string kProductName = u"Tarvolin";
const std::u16string kVersionText = u"1.0.0.0";

void PadTo4(ByteSink& s) {
  while (s.size() % 4 != 0) s.U8(0);
}

void WriteUtf16(ByteSink& s, const std::u16string& text) {
  for (char16_t c : text) s.U16(static_cast<uint16_t>(c));
  s.U16(0);
}

// The 13 dwords make 52 bytes, and kFixedFileInfoSize must agree, since ProgramVersionBlock gives
// it as the value length.
std::vector<uint8_t> FixedFileInfo() {
  ByteSink s;
  s.U32(kFixedFileInfoSignature);
  s.U32(0);  // structure version
  // File version, then product version, each as two dwords with the major number in the top word:
  // 0x00010000 and 0 read as 1.0.0.0.
  s.U32(kVersion1000);
  s.U32(0);
  s.U32(kVersion1000);
  s.U32(0);
  s.U32(0);  // flags mask
  s.U32(0);  // flags
  s.U32(kOsWindows32);
  s.U32(kFileTypeApp);
  s.U32(0);  // subtype
  s.U32(0);  // date
  s.U32(0);
  return std::move(s.bytes());
}

VersionNode StringTable() {
  // The key is the language and the code page in hex, so it must change together with the pair in
  // Translation.
  VersionNode table{u"080404B0", kVnText, {}, 0, {}};
  table.children = {
      TextNode(u"FileVersion", kVersionText), TextNode(u"FileDescription", kProductName),
      TextNode(u"ProductName", kProductName), TextNode(u"ProductVersion", kVersionText),
      TextNode(u"CompanyName", kProductName), TextNode(u"LegalCopyright", kProductName),
      TextNode(u"Comments", kProductName),
  };
  return table;
}

VersionNode Translation() {
  ByteSink value;
  value.U16(kLanguageChinesePrc);
  value.U16(kCodePageUnicode);
  // The value is binary, so its length counts bytes: two 16-bit words make 4.
  VersionNode var{u"Translation", kVnBinary, value.bytes(), 4, {}};
  return VersionNode{u"VarFileInfo", kVnText, {}, 0, {var}};
}

bool Fail(FormatError* err, std::string rule, uint64_t offset) {
  if (err) *err = FormatError{"version block node", std::move(rule), offset};
  return false;
}

// Reads the node at `at` of `all`; its length must not pass `end`.
bool ReadNodeAt(ByteSpan all, size_t at, size_t end, VersionNode* out, uint16_t* lengthOut,
                FormatError* err) {
  ByteCursor c(all.data, end);
  uint16_t& length = *lengthOut;
  if (!c.Seek(at) || !c.U16(&length) || !c.U16(&out->valueLength) || !c.U16(&out->type))
    return Fail(err, "its header must lie inside its parent", at);
  // The lower bound also keeps the child loop below moving, as a child of length 0 would leave
  // `next` where it is.
  if (length < kVnKey || length > end - at)
    return Fail(err, "its length must cover its header and end inside its parent", at);
  // From here on the node's own end is the limit, so neither key nor value can run into a sibling.
  c = ByteCursor(all.data, at + length);
  c.Seek(at + kVnKey);
  for (uint16_t unit = 1; unit != 0;) {
    if (!c.U16(&unit)) return Fail(err, "its key must end inside the node", at);
    if (unit != 0) out->key.push_back(static_cast<char16_t>(unit));
  }
  const uint64_t valueBytes =
      out->type == kVnText ? 2ull * out->valueLength : uint64_t{out->valueLength};
  if (!c.Seek(AlignUp(static_cast<uint32_t>(c.offset() - at), 4) + at) ||
      !c.Bytes(valueBytes, &out->value))
    return Fail(err, "its value must lie inside the node", at);
  // A node's length leaves out the padding after it, so `next` may step past the end after the
  // last child, which simply ends the loop.
  for (size_t next = AlignUp(static_cast<uint32_t>(c.offset() - at), 4) + at; next < at + length;) {
    VersionNode child;
    uint16_t childLength = 0;
    if (!ReadNodeAt(all, next, at + length, &child, &childLength, err)) return false;
    next += AlignUp(childLength, 4);
    out->children.push_back(std::move(child));
  }
  return true;
}

}  // namespace

bool ReadVersionNode(ByteSpan bytes, VersionNode* out, FormatError* err) {
  uint16_t length = 0;
  return ReadNodeAt(bytes, 0, bytes.size, out, &length, err);
}

VersionNode TextNode(const std::u16string& key, const std::u16string& text) {
  ByteSink value;
  WriteUtf16(value, text);
  return VersionNode{key, kVnText, value.bytes(), static_cast<uint16_t>(text.size() + 1), {}};
}

// The length is 16 bits wide, so a node with all its children must stay below 65536 bytes.
std::vector<uint8_t> WriteVersionNode(const VersionNode& node) {
  ByteSink s;
  s.U16(0);  // length, patched below
  s.U16(node.valueLength);
  s.U16(node.type);
  WriteUtf16(s, node.key);
  // Done even when the value is empty, since the reader moves to the aligned offset in either
  // case.
  PadTo4(s);
  s.Bytes(node.value);
  for (const VersionNode& child : node.children) {
    // Padding goes before a child and never after the last one, so it counts in the parent's
    // length but not in the sibling's.
    PadTo4(s);
    s.Bytes(WriteVersionNode(child));
  }
  std::vector<uint8_t> bytes = std::move(s.bytes());
  // Low byte first. ProductName with "Tarvolin" takes 6 + 24 bytes, 2 of padding and 18 of value,
  // so its length is 50 and the next sibling starts at 52.
  bytes[0] = static_cast<uint8_t>(bytes.size());
  bytes[1] = static_cast<uint8_t>(bytes.size() >> 8);
  return bytes;
}

std::vector<uint8_t> ProgramVersionBlock() {
  VersionNode root{u"VS_VERSION_INFO", kVnBinary, FixedFileInfo(), kFixedFileInfoSize, {}};
  root.children = {VersionNode{u"StringFileInfo", kVnText, {}, 0, {StringTable()}}, Translation()};
  return WriteVersionNode(root);
}

}  // namespace tv::pe
