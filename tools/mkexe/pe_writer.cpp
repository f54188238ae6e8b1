/*
 * Builds the executable in one forward pass: headers, zero fill up to kSizeOfHeaders, then the
 * sections' bytes with their padding. Nothing is patched afterwards, so sizes and file pointers
 * are worked out from the section list before the bytes they describe are written. The section
 * table and the body loop must keep the same order and the same StoredSize, or the file pointers
 * would miss their sections.
 */
#include "tools/mkexe/pe_writer.h"

#include "common/bytes.h"

namespace tv::pe {
namespace {

constexpr uint32_t kCodeFlag = 0x00000020;
constexpr uint32_t kInitialisedDataFlag = 0x00000040;

// Size in the file, padding included: 0x201 bytes take 0x400, and an empty section takes 0.
uint32_t StoredSize(const PeSection& s) {
  return AlignUp(static_cast<uint32_t>(s.bytes.size()), kFileAlignment);
}

// Sums and firsts the optional header reports about the sections.
struct SectionTotals {
  uint32_t codeSize = 0, dataSize = 0, baseOfCode = 0, baseOfData = 0, imageSize = 0;
};

// A zero size marks a base as not yet settled, so the first matching section with stored bytes
// fixes it. A section carrying both flags counts in both sums.
SectionTotals Totals(const std::vector<PeSection>& sections) {
  SectionTotals t;
  for (const PeSection& s : sections) {
    if (s.characteristics & kCodeFlag) {
      if (t.codeSize == 0) t.baseOfCode = s.rva;
      t.codeSize += StoredSize(s);
    }
    if (s.characteristics & kInitialisedDataFlag) {
      if (t.dataSize == 0) t.baseOfData = s.rva;
      t.dataSize += StoredSize(s);
    }
    // The last section's value stands, which is why sections must come in address order.
    t.imageSize = NextSectionRva(s.rva, s.virtualSize);
  }
  return t;
}

void WriteDosHeader(ByteSink& s) {
  s.U16(kDosMagic);
  // The magic took 2 bytes, so 58 zeros bring the sink to 0x3C.
  s.Zeros(kDosPeOffset - 2);
  s.U32(kDosHeaderSize);  // the PE signature follows at once
}

void WriteFileHeader(ByteSink& s, size_t sectionCount) {
  s.U32(kPeSignature);
  s.U16(kMachineI386);
  s.U16(static_cast<uint16_t>(sectionCount));
  s.U32(0);  // time stamp
  s.U32(0);  // no symbol table
  s.U32(0);
  s.U16(kOptionalHeaderSize);
  s.U16(kExeCharacteristics);
}

void WriteOptionalHeader(ByteSink& s, const PeFileSpec& spec) {
  const SectionTotals t = Totals(spec.sections);
  s.U16(kPe32Magic);
  s.U8(0);  // linker version
  s.U8(0);
  s.U32(t.codeSize);
  s.U32(t.dataSize);
  s.U32(0);  // no uninitialised data
  s.U32(spec.entryRva);
  s.U32(t.baseOfCode);
  s.U32(t.baseOfData);
  s.U32(kImageBase);
  s.U32(kSectionAlignment);
  s.U32(kFileAlignment);
  s.U16(kOsVersionMajor);
  s.U16(kOsVersionMinor);
  s.U16(kImageVersionMajor);
  s.U16(kImageVersionMinor);
  s.U16(kSubsystemVersionMajor);
  s.U16(kSubsystemVersionMinor);
  s.U32(0);  // Win32 version value
  s.U32(t.imageSize);
  s.U32(kSizeOfHeaders);
  s.U32(0);  // checksum
  s.U16(kSubsystemWindowsGui);
  s.U16(0);  // DLL characteristics
  s.U32(kStackReserve);
  s.U32(kStackCommit);
  s.U32(kHeapReserve);
  s.U32(kHeapCommit);
  s.U32(0);  // loader flags
  s.U32(kDirectoryCount);
  for (const PeDirectory& d : spec.directories) {
    s.U32(d.rva);
    s.U32(d.size);
  }
}

void WriteSectionTable(ByteSink& s, const std::vector<PeSection>& sections) {
  uint32_t filePointer = kSizeOfHeaders;
  for (const PeSection& sec : sections) {
    char name[kShNameSize] = {};
    // Copies at most 8 characters without a terminator; the zeroed array supplies the padding for
    // shorter names.
    sec.name.copy(name, kShNameSize);
    s.Bytes(name, kShNameSize);
    s.U32(sec.virtualSize);
    s.U32(sec.rva);
    s.U32(StoredSize(sec));
    s.U32(filePointer);
    s.Zeros(12);  // relocations, line numbers and their counts
    s.U32(sec.characteristics);
    // Mirrors the padding in WritePe: a first section of 0x201 bytes starts at 0x200, so the
    // second starts at 0x600.
    filePointer += StoredSize(sec);
  }
}

}  // namespace

std::vector<uint8_t> WritePe(const PeFileSpec& spec) {
  if (spec.sections.size() != kExeSectionCount) return {};
  ByteSink s;
  WriteDosHeader(s);
  WriteFileHeader(s, spec.sections.size());
  WriteOptionalHeader(s, spec);
  WriteSectionTable(s, spec.sections);
  // With four sections the headers end at byte 472, so this adds 40 zeros to reach 0x200, the
  // first section's file pointer.
  s.Zeros(kSizeOfHeaders - s.size());
  for (const PeSection& sec : spec.sections) {
    s.Bytes(sec.bytes);
    s.Zeros(StoredSize(sec) - sec.bytes.size());
  }
  return std::move(s.bytes());
}

}  // namespace tv::pe
