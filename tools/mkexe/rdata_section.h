// The executable's .rdata section: the import address table, the import
// directory with its lookup tables, hint/name entries and library names, and
// then the launcher's read-only texts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/mkexe/launcher_imports.h"

namespace tv::pe {

struct RdataSection {
  std::vector<uint8_t> bytes;
  uint32_t importDirectoryRva = 0;  // the descriptors, the closing one included
  uint32_t importDirectorySize = 0;
  uint32_t addressTableRva = 0;  // every library's slots, each list closed by 0
  uint32_t addressTableSize = 0;
  uint32_t textsRva = 0;
  std::map<std::string, uint32_t> slotRva;  // imported function -> its address slot
};

// Lays the section out for the RVA it will have.
RdataSection BuildRdata(uint32_t rva, const std::vector<ImportedLibrary>& imports,
                        const std::vector<uint8_t>& texts, uint32_t textsAlignment);

}  // namespace tv::pe
