// The version block (VS_VERSION_INFO): a tree of nodes, each a length, a
// value length, a type, a UTF-16 key, the value and the children.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tv::pe {

struct VersionNode {
  std::u16string key;
  uint16_t type = 0;  // kVnBinary or kVnText
  std::vector<uint8_t> value;
  uint16_t valueLength = 0;  // bytes (binary) or UTF-16 units with the terminator (text)
  std::vector<VersionNode> children;
};

// A text node: key and UTF-16 value with its terminator.
VersionNode TextNode(const std::u16string& key, const std::u16string& text);

// Writes a node with its children; the node starts 4-byte aligned.
std::vector<uint8_t> WriteVersionNode(const VersionNode& node);

// Reads a node with its children back; the mirror of WriteVersionNode. The
// node's length must lie inside the span, every child inside its parent.
bool ReadVersionNode(ByteSpan bytes, VersionNode* out, FormatError* err);

// The program's version block: fixed file information 1.0.0.0, one string
// table "080404B0" and the translation 0x0804, 0x04B0.
std::vector<uint8_t> ProgramVersionBlock();

}  // namespace tv::pe
