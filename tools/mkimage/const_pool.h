// The const segment: constant items back to back, each distinct byte string
// stored once, in the order in which they are added.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/mkimage/input_set.h"

namespace tv::mkimage {

struct ConstItem {
  uint32_t offset = 0;  // const offset
  std::vector<uint8_t> bytes;
};

class ConstPool {
 public:
  // The const offset of an item equal to `bytes`, stored now if it is new.
  uint32_t Add(const std::vector<uint8_t>& bytes);

  const std::vector<uint8_t>& data() const { return data_; }
  const std::vector<ConstItem>& items() const { return items_; }

 private:
  std::vector<uint8_t> data_;
  std::vector<ConstItem> items_;
  std::map<std::vector<uint8_t>, uint32_t> offsets_;
};

// The item that a reference to byte `offset` of a read-only data section
// designates:
//  - in a string section: the NUL-terminated text that starts there;
//  - in a section of fixed-size constants (e.g. .rodata.cst8): one entry;
//  - otherwise: the data object that covers the byte.
// The reference must designate the item's first byte. On failure returns
// false and says why in `rule`.
bool ExtractConstItem(const InputSet& inputs, uint32_t object, uint32_t section, uint32_t offset,
                      std::vector<uint8_t>* item, std::string* rule);

}  // namespace tv::mkimage
