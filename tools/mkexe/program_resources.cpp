/*
 * Turns the program's ICO file into the list of resources that goes into the executable.
 * ReadProgramIcon validates the file and fills a ProgramIcon, from which ProgramResources copies
 * the images and adds the group directory and the version block. A ProgramIcon holds only spans,
 * so the bytes they point at must stay alive until ProgramResources has returned.
 */
#include "tools/mkexe/program_resources.h"

#include "tools/mkexe/pe_format.h"
#include "tools/mkexe/version_block.h"
#include "window/ico.h"

namespace tv::pe {
namespace {

constexpr uint16_t kGroupTypeIcon = 1;
constexpr uint8_t kGroupColourCount = 32;
constexpr uint16_t kGroupPlanes = 1;
constexpr uint16_t kGroupBitCount = 32;

// The group directory is written with fixed sides and a fixed bit count, not with the image's own
// values, so this check is what keeps its entries true.
bool CheckImage(const ico::IconImage& image, uint32_t side, uint32_t bytes, const char* which,
                std::string* problem) {
  if (image.width == side && image.height == side && image.bitCount == 32 &&
      image.bytes.size == bytes)
    return true;
  *problem = std::string("program icon: the ") + which + " image must be " + std::to_string(side) +
             " x " + std::to_string(side) + ", 32 bits a pixel, " + std::to_string(bytes) +
             " bytes";
  return false;
}

// One entry takes 14 bytes; two of them after the 6-byte header make the 34 bytes of the
// directory. The last field is a resource id, where an ICO file would have the image's offset.
void WriteGroupEntry(ByteSink& s, uint32_t side, ByteSpan image, uint32_t id) {
  s.U8(static_cast<uint8_t>(side & 0xFF));  // 0 stands for 256
  s.U8(static_cast<uint8_t>(side & 0xFF));
  s.U8(kGroupColourCount);
  s.U8(0);
  s.U16(kGroupPlanes);
  s.U16(kGroupBitCount);
  s.U32(static_cast<uint32_t>(image.size));
  s.U16(static_cast<uint16_t>(id));
}

std::vector<uint8_t> Copy(ByteSpan span) {
  return std::vector<uint8_t>(span.data, span.data + span.size);
}

}  // namespace

bool ReadProgramIcon(ByteSpan ico, ProgramIcon* out, std::string* problem) {
  ico::IconFile file;
  FormatError err;
  if (!ico::ReadIcon(ico, &file, &err)) {
    *problem = "program icon: " + err.Message();
    return false;
  }
  // Must come before the shape checks, which index images 0 and 1.
  if (file.images.size() != 2) {
    *problem = "program icon: it must hold exactly two images";
    return false;
  }
  if (!CheckImage(file.images[0], ico::kLargeSide, ico::kLargeBytes, "first", problem) ||
      !CheckImage(file.images[1], ico::kSmallSide, ico::kSmallBytes, "second", problem))
    return false;
  // Reached only when both images have passed, so a failed call leaves *out as it was.
  out->large = file.images[0].bytes;
  out->small = file.images[1].bytes;
  return true;
}

std::vector<uint8_t> GroupIconDirectory(const ProgramIcon& icon) {
  ByteSink s;
  s.U16(0);
  s.U16(kGroupTypeIcon);
  s.U16(2);
  WriteGroupEntry(s, ico::kLargeSide, icon.large, kLargeIconId);
  WriteGroupEntry(s, ico::kSmallSide, icon.small, kSmallIconId);
  return std::move(s.bytes());
}

std::vector<Resource> ProgramResources(const ProgramIcon& icon) {
  // The two icon ids must be the ones the group directory lists, because Windows goes from the
  // group to an image by id.
  return {
      {kRtIcon, kLargeIconId, kResourceLanguage, Copy(icon.large)},
      {kRtIcon, kSmallIconId, kResourceLanguage, Copy(icon.small)},
      {kRtGroupIcon, kProgramIconGroupId, kResourceLanguage, GroupIconDirectory(icon)},
      {kRtVersion, kVersionId, kResourceLanguage, ProgramVersionBlock()},
  };
}

}  // namespace tv::pe
