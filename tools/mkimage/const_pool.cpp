/*
 * Cuts the constant behind a reference out of its section and gathers constants in a pool that
 * stores equal bytes once. ExtractConstItem chooses by section flags whether a text, a fixed-size
 * entry or a data object marks the item's bounds. A reference must hit an item's first byte;
 * otherwise *rule gets the reason and *item stays unchanged. The extracted bytes are what
 * ConstPool::Add takes as its key.
 */
#include "tools/mkimage/const_pool.h"

#include <cstdio>

#include "tools/mkimage/build_errors.h"
#include "tools/mkimage/symbol_names.h"

namespace tv::mkimage {
namespace {

// A text starts at offset 0 or right after a NUL. In "ab\0cd\0" offsets 0 and 3 are accepted,
// while 1 is refused with "ab" in the message.
bool ExtractText(ByteSpan bytes, uint32_t offset, std::vector<uint8_t>* item, std::string* rule) {
  if (offset >= bytes.size) {
    *rule = "reference past the end of the string section";
    return false;
  }
  if (offset > 0 && bytes.data[offset - 1] != 0) {
    size_t start = offset;
    while (start > 0 && bytes.data[start - 1] != 0) --start;
    size_t end = offset;
    while (end < bytes.size && bytes.data[end] != 0) ++end;
    *rule = "reference into the middle of the text \"" +
            PrintableBytes(bytes.data + start, end - start) + "\"";
    return false;
  }
  for (size_t i = offset; i < bytes.size; ++i) {
    if (bytes.data[i] == 0) {
      // The NUL belongs to the item, so a reference to an empty text yields one byte.
      item->assign(bytes.data + offset, bytes.data + i + 1);
      return true;
    }
  }
  *rule = "text without a terminating NUL";
  return false;
}

bool ExtractEntry(ByteSpan bytes, uint32_t entsize, uint32_t offset, std::vector<uint8_t>* item,
                  std::string* rule) {
  // With 8-byte entries in 20 bytes, offset 8 passes, 12 is no multiple of 8, and 16 has only 4
  // bytes left. The caller makes sure that entsize is not 0, which the remainder needs.
  if (offset % entsize != 0 || offset >= bytes.size || bytes.size - offset < entsize) {
    *rule = "reference into the middle of a " + std::to_string(entsize) + "-byte constant";
    return false;
  }
  item->assign(bytes.data + offset, bytes.data + offset + entsize);
  return true;
}

}  // namespace

// Items are packed without padding, so an 8-byte constant added after a 3-byte text lands at
// offset 3. Offsets already handed out stay valid, as data_ only grows at its end.
uint32_t ConstPool::Add(const std::vector<uint8_t>& bytes) {
  auto it = offsets_.find(bytes);
  if (it != offsets_.end()) return it->second;
  uint32_t offset = static_cast<uint32_t>(data_.size());
  offsets_.emplace(bytes, offset);
  items_.push_back(ConstItem{offset, bytes});
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return offset;
}

bool ExtractConstItem(const InputSet& inputs, uint32_t object, uint32_t section, uint32_t offset,
                      std::vector<uint8_t>* item, std::string* rule) {
  const ElfSection& s = inputs.object(object).sections[section];
  ByteSpan bytes = inputs.object(object).Contents(section);
  bool merge = (s.flags & elf::kShfMerge) != 0;
  // Tested before the merge case, because a mergeable string section carries both flags and its
  // entsize is the character size, not the item's length.
  if (s.flags & elf::kShfStrings) {
    if (s.entsize != 1) {
      *rule = "only single-byte string sections are supported";
      return false;
    }
    return ExtractText(bytes, offset, item, rule);
  }
  if (merge && s.entsize > 0) return ExtractEntry(bytes, s.entsize, offset, item, rule);
  // A plain section has no item bounds of its own, so the symbol's start and size supply them.
  const ElfSymbol* obj = inputs.CoveringObject(object, section, offset);
  if (obj == nullptr) {
    *rule = "no data object covers the referenced byte";
    return false;
  }
  if (obj->value != offset) {
    *rule = "reference into the middle of the data object '" + DemangledName(obj->name) + "'";
    return false;
  }
  // The size is compared first so that the subtraction cannot wrap.
  if (obj->size > bytes.size || offset > bytes.size - obj->size) {
    *rule = "data object runs past the end of its section";
    return false;
  }
  item->assign(bytes.data + offset, bytes.data + offset + obj->size);
  return true;
}

}  // namespace tv::mkimage
