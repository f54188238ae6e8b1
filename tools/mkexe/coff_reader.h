// Reads the COFF object (i386) that the launcher is compiled into: its
// sections with their bytes and relocations, and its symbols. Checks the
// header first and never reads outside the object's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tv::pe {

struct CoffRelocation {
  uint32_t offset = 0;  // field offset in its section
  uint32_t symbol = 0;  // symbol table index
  uint16_t type = 0;
};

struct CoffSection {
  std::string name;
  uint32_t characteristics = 0;
  uint32_t size = 0;           // bytes, stored or (for uninitialised data) reserved
  std::vector<uint8_t> bytes;  // empty for uninitialised data
  std::vector<CoffRelocation> relocations;
};

struct CoffSymbol {
  bool auxiliary = false;  // an auxiliary record: no symbol of its own
  std::string name;
  uint32_t value = 0;
  int16_t section = 0;  // 1-based section number; 0 undefined; negative absolute/debug
  uint8_t storageClass = 0;
};

struct CoffObject {
  uint16_t machine = 0;
  std::vector<CoffSection> sections;
  std::vector<CoffSymbol> symbols;  // indexed as the relocations index them
};

// Reads an object. On a broken rule returns false with what, rule and offset.
bool ReadCoff(ByteSpan bytes, CoffObject* out, FormatError* err);

}  // namespace tv::pe
