// The executable's .rsrc section: a three-level resource tree (type, id,
// language) of numbered resources, every directory with version 4.0 and time
// stamp 0, every data entry with code page 1252.
#pragma once

#include <cstdint>
#include <vector>

namespace tv::pe {

struct Resource {
  uint32_t type = 0;
  uint32_t id = 0;
  uint32_t language = 0;
  std::vector<uint8_t> data;
};

// Lays the tree out for the RVA the section will have: the directories
// (types, then each type's ids, then each id's languages), the data
// entries, then the data, each piece 8-byte aligned. Ids are sorted at every
// level; a (type, id, language) must not repeat.
std::vector<uint8_t> BuildResourceSection(uint32_t rva, std::vector<Resource> resources);

}  // namespace tv::pe
