// Reading the arguments of a runtime command. The addresses inside the
// triples come from the image's code and point into its own memory.
#include <cstdint>
#include <cstring>

#include "runtime/core/platform.h"

namespace tv::rt {

const char* ArgList::Text(uint32_t i) const {
  if (i >= count || triples[i].type != kTypeText || triples[i].low == 0) return "";
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(triples[i].low));
}

const uint8_t* ArgList::Bytes(uint32_t i, uint32_t* length) const {
  static const uint8_t kNothing[1] = {0};
  *length = 0;
  if (i >= count || triples[i].type != kTypeByteSet || triples[i].low == 0) return kNothing;
  const auto* block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(triples[i].low));
  ByteSetHeader header;
  std::memcpy(&header, block, sizeof header);
  *length = header.length;
  return block + sizeof header;
}

}  // namespace tv::rt
