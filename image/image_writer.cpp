// Lays a ProgramImage out as bytes: the fixed header, the DLL-command table,
// the support-library table and the six segments in chain order. The reader
// (image_reader.cpp) walks the same parts in the same order.
//
// Every segment gets the name and kind its place in the chain calls for, so
// the writer fills Segment::name and Segment::kind together with the offsets.
#include <string>

#include "image/image.h"

namespace tv::image {
namespace {

uint32_t LibraryRecordSize(const SupportLibrary& lib) {
  std::string majorText = std::to_string(lib.major);
  std::string minorText = std::to_string(lib.minor);
  // Five fields, four carriage returns, one NUL.
  return static_cast<uint32_t>(lib.name.size() + lib.guid.size() + majorText.size() +
                               minorText.size() + lib.description.size() + 4 + 1);
}

uint32_t SegmentHeaderSize(const Segment& seg) {
  return kSegFixedSize + 4 * static_cast<uint32_t>(seg.table.size());
}

// Places every segment after the header and the two tables; returns the
// image length.
uint32_t LayOut(ProgramImage& image) {
  uint32_t pos = kHdrFixedSize + 8 * static_cast<uint32_t>(image.dllCommands.size());
  for (const SupportLibrary& lib : image.libraries) pos += LibraryRecordSize(lib);
  pos += 1;  // the empty record that closes the library table
  for (int i = 0; i < kSegmentCount; ++i) {
    Segment& seg = image.segments[i];
    seg.name = kSegments[i].name;
    seg.kind = kSegments[i].kind;
    if (!seg.stored.empty()) seg.runtimeSize = static_cast<uint32_t>(seg.stored.size());
    seg.headerOffset = pos;
    pos += SegmentHeaderSize(seg);
    seg.dataOffset = seg.stored.empty() ? kNone : pos;
    pos += static_cast<uint32_t>(seg.stored.size());
  }
  return pos;
}

void WriteHeader(ByteSink& out, const ProgramImage& image) {
  const uint32_t first = image.segments[kConst].headerOffset;
  out.Bytes(kMagic, sizeof kMagic);
  out.Zeros(kHdrOpenZerosSize);
  out.U32(first);
  out.U32(kOpen28Value);
  out.U32(kOpen2CValue);
  out.U32(kOpen30Value);
  out.U32(kOpen34Value);
  out.U32(static_cast<uint32_t>(image.dllCommands.size()));
  out.U32(image.seg(kCode).dataOffset + image.entryCodeOffset);
  for (int i = kConst; i <= kVar; ++i) out.U32(image.segments[i].headerOffset);
  out.U32(first);
}

void WriteDllTable(ByteSink& out, const ProgramImage& image) {
  for (const DllCommandEntry& c : image.dllCommands) out.U32(c.moduleNameOffset);
  for (const DllCommandEntry& c : image.dllCommands) out.U32(c.apiNameOffset);
}

void WriteLibraries(ByteSink& out, const ProgramImage& image) {
  for (const SupportLibrary& lib : image.libraries) {
    out.Text(lib.name);
    out.U8(kLibFieldSeparator);
    out.Text(lib.guid);
    out.U8(kLibFieldSeparator);
    out.Text(std::to_string(lib.major));
    out.U8(kLibFieldSeparator);
    out.Text(std::to_string(lib.minor));
    out.U8(kLibFieldSeparator);
    out.Text(lib.description);
    out.U8(0);
  }
  out.U8(0);
}

void WriteSegment(ByteSink& out, const Segment& seg, uint32_t next) {
  out.U32(SegmentHeaderSize(seg));
  out.U32(next);
  out.U32(seg.kind);
  char name[kSegNameSize] = {};
  seg.name.copy(name, kSegNameSize);
  out.Bytes(name, kSegNameSize);
  out.U32(seg.runtimeSize);
  out.U32(static_cast<uint32_t>(seg.stored.size()));
  out.U32(seg.dataOffset);
  out.U32(static_cast<uint32_t>(seg.table.size()));
  out.U32(0);  // reserved
  for (uint32_t entry : seg.table) out.U32(entry);
  out.Bytes(seg.stored);
}

}  // namespace

std::vector<uint8_t> WriteRelocGroups(const RelocGroups& groups) {
  ByteSink out;
  for (const std::vector<uint32_t>& list : groups.lists) {
    out.U32(static_cast<uint32_t>(list.size()));
    for (uint32_t offset : list) out.U32(offset);
  }
  return std::move(out.bytes());
}

std::vector<uint8_t> WriteImage(ProgramImage& image) {
  image.length = LayOut(image);
  ByteSink out;
  WriteHeader(out, image);
  WriteDllTable(out, image);
  WriteLibraries(out, image);
  for (int i = 0; i < kSegmentCount; ++i) {
    const bool last = i + 1 == kSegmentCount;
    WriteSegment(out, image.segments[i], last ? kNone : image.segments[i + 1].headerOffset);
  }
  return std::move(out.bytes());
}

}  // namespace tv::image
