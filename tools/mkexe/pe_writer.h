// Writes the PE32 file: DOS header, signature, file header, optional header
// with the program's fixed values, the section table, then each section's
// bytes padded to the file alignment. Nothing follows the last section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkexe/pe_format.h"

namespace tv::pe {

struct PeSection {
  std::string name;  // at most 8 characters
  uint32_t characteristics = 0;
  uint32_t rva = 0;
  uint32_t virtualSize = 0;    // bytes in memory
  std::vector<uint8_t> bytes;  // stored bytes; padded to the file alignment on write
};

struct PeDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

struct PeFileSpec {
  uint32_t entryRva = 0;
  PeDirectory directories[kDirectoryCount];
  std::vector<PeSection> sections;  // kExeSectionCount of them, in address order
};

// Where the section after one at `rva` with `virtualSize` bytes begins.
constexpr uint32_t NextSectionRva(uint32_t rva, uint32_t virtualSize) {
  return AlignUp(rva + virtualSize, kSectionAlignment);
}
constexpr uint32_t kFirstSectionRva = kSectionAlignment;

// Returns no bytes unless the layout has kExeSectionCount sections.
std::vector<uint8_t> WritePe(const PeFileSpec& spec);

}  // namespace tv::pe
