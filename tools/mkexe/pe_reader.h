// Reads a PE32 file back: headers, section table, import directory and
// resource tree. The mirror of pe_writer, rdata_section and
// resource_section; the tests hold the executable against it. Checks the
// headers before following anything they point to and never reads outside
// the file's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "tools/mkexe/pe_writer.h"

namespace tv::pe {

struct PeHeaders {
  uint32_t peOffset = 0;
  // File header.
  uint16_t machine = 0, sectionCount = 0, optionalSize = 0, characteristics = 0;
  uint32_t timeDateStamp = 0, symbolTable = 0, symbolCount = 0;
  // Optional header.
  uint16_t magic = 0;
  uint8_t linkerMajor = 0, linkerMinor = 0;
  uint32_t sizeOfCode = 0, sizeOfInitData = 0, sizeOfUninitData = 0;
  uint32_t entryRva = 0, baseOfCode = 0, baseOfData = 0, imageBase = 0;
  uint32_t sectionAlignment = 0, fileAlignment = 0;
  uint16_t osMajor = 0, osMinor = 0, imageMajor = 0, imageMinor = 0;
  uint16_t subsystemMajor = 0, subsystemMinor = 0;
  uint32_t win32Version = 0, sizeOfImage = 0, sizeOfHeaders = 0, checksum = 0;
  uint16_t subsystem = 0, dllCharacteristics = 0;
  uint32_t stackReserve = 0, stackCommit = 0, heapReserve = 0, heapCommit = 0;
  uint32_t loaderFlags = 0, directoryCount = 0;
  PeDirectory directories[kDirectoryCount];
};

struct PeSectionHeader {
  std::string name;
  uint32_t virtualSize = 0, rva = 0, rawSize = 0, rawPointer = 0;
  uint32_t relocPointer = 0, linePointer = 0;
  uint16_t relocCount = 0, lineCount = 0;
  uint32_t characteristics = 0;
};

struct PeFile {
  ByteSpan bytes;
  PeHeaders headers;
  std::vector<PeSectionHeader> sections;

  // The stored bytes of [rva, rva + size), which must lie in one section's
  // stored bytes. False otherwise.
  bool Range(uint32_t rva, uint32_t size, ByteSpan* out) const;
};

// Reads the headers and the section table; each section's stored bytes must
// lie inside the file.
bool ReadPe(ByteSpan bytes, PeFile* out, FormatError* err);

struct ImportedFunction {
  std::string name;
  bool byOrdinal = false;
  uint16_t hint = 0;
  uint32_t slotRva = 0;      // its address slot
  uint32_t slotValue = 0;    // the address slot's stored value
  uint32_t lookupValue = 0;  // the lookup slot's stored value
};

struct ImportedLibraryView {
  std::string name;
  uint32_t lookupRva = 0, timeDateStamp = 0, forwarderChain = 0, addressTableRva = 0;
  std::vector<ImportedFunction> functions;
};

bool ReadImports(const PeFile& pe, std::vector<ImportedLibraryView>* out, FormatError* err);

struct ResourceDirectoryView {
  uint32_t offset = 0;  // from the resource section's first byte
  uint32_t characteristics = 0, timeDateStamp = 0;
  uint16_t majorVersion = 0, minorVersion = 0, namedCount = 0, idCount = 0;
};

struct ResourceLeafView {
  uint32_t type = 0, id = 0, language = 0;
  uint32_t dataRva = 0, size = 0, codePage = 0, reserved = 0;
  ByteSpan data;
};

struct ResourceTreeView {
  std::vector<ResourceDirectoryView> directories;  // root first, then depth first
  std::vector<ResourceLeafView> leaves;            // in tree order
};

// Reads a tree of exactly three levels with numbered entries only.
bool ReadResources(const PeFile& pe, ResourceTreeView* out, FormatError* err);

}  // namespace tv::pe
