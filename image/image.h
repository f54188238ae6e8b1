// The program image in memory, and its writer, reader and relocation step.
//
// WriteImage and ReadImage mirror each other: header, DLL-command table,
// library table, then the six segments in chain order. ReadImage makes every
// check of the format (header, library records, segment chain, DLL-command
// names, entry, help size, relocation table and lists) and never reads
// outside the span it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "image/format.h"

namespace tv::image {

struct DllCommandEntry {
  uint32_t moduleNameOffset = 0;  // const offset
  uint32_t apiNameOffset = 0;     // const offset
};

struct SupportLibrary {
  std::string name;
  std::string guid;
  uint32_t major = 0;
  uint32_t minor = 0;
  std::string description;  // GBK
};

struct Segment {
  std::string name;
  uint32_t kind = 0;
  uint32_t runtimeSize = 0;
  std::vector<uint8_t> stored;   // empty for var
  std::vector<uint32_t> table;   // the code segment's CodeRelocations
  // Filled by the writer and the reader: where the header and data lie.
  uint32_t headerOffset = 0;
  uint32_t dataOffset = kNone;
};

// The four counted lists of @reloc1.
struct RelocGroups {
  std::vector<uint32_t> lists[kGroupCount];
};

struct ProgramImage {
  std::vector<DllCommandEntry> dllCommands;
  std::vector<SupportLibrary> libraries;
  Segment segments[kSegmentCount];  // chain order: const form help code var @reloc1
  uint32_t entryCodeOffset = 0;     // StartImage, counted from the code data
  uint32_t length = 0;              // bytes from the first byte to the end of @reloc1

  const Segment& seg(SegmentIndex i) const { return segments[i]; }
  Segment& seg(SegmentIndex i) { return segments[i]; }
};

// Serialises the groups into @reloc1 bytes and parses them back.
std::vector<uint8_t> WriteRelocGroups(const RelocGroups& groups);
bool ReadRelocGroups(ByteSpan data, RelocGroups* out, FormatError* err);

// Short names for listings and messages: "service-slot", "const", "var",
// "code" (anything else "unknown"); "unit-id", "DLL-command", "library",
// "type-code".
const char* RelocKindName(uint32_t kind);
const char* RelocGroupName(RelocGroup group);

// Lays the image out. Fills headerOffset/dataOffset/length in `image`, and
// each segment's name and kind (fixed by its place in the chain) and, for a
// segment with stored bytes, its run-time size (= the stored size).
std::vector<uint8_t> WriteImage(ProgramImage& image);

// Reads and checks an image that begins at bytes.data. The span is the most
// that may be read; the image's own extent follows from its segment chain.
// `unitIds`, when given, are the ids the window definition holds: its window
// id and its id list (unit-id group values must be among them); pass nullptr
// to skip that one check.
bool ReadImage(ByteSpan bytes, ProgramImage* out, FormatError* err,
               const std::vector<uint32_t>* unitIds = nullptr);

// Checks the code segment's relocation table and the @reloc1 lists against
// the segment sizes (part of ReadImage; exposed for the writer's self-check).
// Sizes come from the const and code stored bytes and the var run-time size;
// error offsets count from the image's first byte once WriteImage or
// ReadImage has placed the segments.
bool CheckRelocations(const ProgramImage& image, const RelocGroups& groups, FormatError* err,
                      const std::vector<uint32_t>* unitIds);

// Run-time bases of the four relocation targets (32-bit addresses).
struct RelocBases {
  uint32_t serviceTable = 0;
  uint32_t constData = 0;
  uint32_t varArea = 0;
  uint32_t codeData = 0;
};

// Gives the runtime's value for an identifier of a group.
using GroupValueFn = std::function<uint32_t(RelocGroup group, uint32_t stored)>;

// Applies every fix-up once to `code` (a copy of the code data): address
// kinds add their base, group fields take the runtime's value. The table and
// lists must have passed CheckRelocations; even so, an entry whose field
// would pass codeSize, or whose kind is not 0 to 3, is left alone, so the
// step never writes outside `code`.
void ApplyRelocations(uint8_t* code, uint32_t codeSize, const std::vector<uint32_t>& table,
                      const RelocGroups& groups, const RelocBases& bases,
                      const GroupValueFn& groupValue);

}  // namespace tv::image
