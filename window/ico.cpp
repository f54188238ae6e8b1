/*
 * Converts between raw pixels and ICO files in both directions. WritePicture checks its two
 * images, then emits header, directory and bitmaps in one pass, relying on offsets fixed at
 * compile time, so the writes must keep that order. ReadIcon passes one cursor through the header,
 * the directory entries, an overlap check and finally the bitmaps; the later steps depend on
 * bounds the earlier ones have proved. Reader helpers report a broken rule through Fail, and the
 * caller's result is assigned after everything has passed. TopDownBgra then turns the stored rows
 * of a read image the right way up.
 */
#include "window/ico.h"

#include <algorithm>

namespace tv::ico {
namespace {

// ---- Writer ---------------------------------------------------------------

// The directory stores a side of 256 as 0.
uint8_t StoredSide(uint32_t side) { return static_cast<uint8_t>(side & 0xFF); }

// Both the side and the byte count are tested because WriteImage walks side x side x 4 bytes with
// no check of its own: 262144 bytes for 256, 65536 for 128. On a mismatch err is written without a
// null test, so callers must supply it.
bool CheckRgba(const RgbaImage& image, uint32_t side, const char* name, std::string* err) {
  if (image.side == side && image.rgba.size() == PixelBytes(side, side)) return true;
  *err = std::string(name) + " image must be " + std::to_string(side) + " x " +
         std::to_string(side) + " RGBA pixels (" + std::to_string(PixelBytes(side, side)) +
         " bytes), got side " + std::to_string(image.side) + " with " +
         std::to_string(image.rgba.size()) + " bytes";
  return false;
}

void WriteHeader(ByteSink& s) {
  s.U16(0);
  s.U16(kTypeIcon);
  s.U16(kPictureImageCount);
}

void WriteEntry(ByteSink& s, uint32_t side, uint32_t bytes, uint32_t offset) {
  // A side of 256 masks to 0 and 128 stays 128; ReadEntry turns the 0 back into 256.
  s.U8(StoredSide(side));  // width
  s.U8(StoredSide(side));  // height
  s.U8(kStoredColourCount);
  s.U8(0);   // reserved
  s.U16(0);  // planes, as stored in the program's pictures
  s.U16(0);  // bit count, likewise
  s.U32(bytes);
  s.U32(offset);
}

// The fields add up to 24 bytes and the closing zeros to 16, which makes the 40 announced in the
// first field. For a side of 256 the stored height is 512.
void WriteBitmapHeader(ByteSink& s, uint32_t side) {
  s.U32(kBihLength);
  s.U32(side);
  s.U32(2 * side);  // colour bitmap and mask
  s.U16(1);         // planes
  s.U16(kBitsPerPixel);
  s.U32(kBiRgb);
  s.U32(PixelBytes(side, side));
  s.Zeros(16);  // resolutions and colour counts
}

// RGBA top-down in, BGRA bottom-up out, then the all-zero mask.
void WriteImage(ByteSink& s, const RgbaImage& image) {
  const uint32_t side = image.side;
  WriteBitmapHeader(s, side);
  // The test runs before the decrement, so the body sees side - 1 down to 0 and the unsigned
  // counter never indexes with a wrapped value.
  for (uint32_t row = side; row-- > 0;) {
    const uint8_t* p = image.rgba.data() + static_cast<size_t>(row) * side * kBytesPerPixel;
    for (uint32_t x = 0; x < side; ++x, p += kBytesPerPixel) {
      // Swaps red and blue: input bytes 0 to 3 are R, G, B, A and leave as 2, 1, 0, 3.
      s.U8(p[2]);
      s.U8(p[1]);
      s.U8(p[0]);
      s.U8(p[3]);
    }
  }
  // The mask takes 32 x 256 = 8192 bytes for the large image and 16 x 128 = 2048 for the small
  // one. It must be written even though it is all zero, since the directory sizes count it.
  s.Zeros(static_cast<size_t>(MaskRowBytes(side)) * side);
}

// ---- Reader ---------------------------------------------------------------

struct Entry {
  uint32_t width = 0;  // 0 in the directory already turned into 256
  uint32_t height = 0;
  uint32_t bytes = 0;
  uint32_t offset = 0;
};

// Returns false in every case so that a check can end with "return Fail(...)". A null err drops
// the description but still fails.
bool Fail(FormatError* err, std::string what, std::string rule, uint64_t offset) {
  if (err) *err = FormatError{std::move(what), std::move(rule), offset};
  return false;
}

std::string EntryName(size_t index) { return "icon directory entry " + std::to_string(index); }
std::string ImageName(size_t index) { return "icon image " + std::to_string(index); }

bool ReadHeader(ByteCursor& c, uint16_t* count, FormatError* err) {
  uint16_t reserved = 0, type = 0;
  if (!c.U16(&reserved) || !c.U16(&type) || !c.U16(count))
    return Fail(err, "icon header", "the file must hold the 6-byte header", c.offset());
  if (reserved != 0) return Fail(err, "icon header", "reserved word must be 0", kHdrReserved);
  if (type != kTypeIcon) return Fail(err, "icon header", "type must be 1 (icon)", kHdrType);
  if (*count == 0) return Fail(err, "icon header", "image count must be at least 1", kHdrCount);
  // The three reads succeeded, so the size is at least 6 and the subtraction cannot wrap. A
  // 38-byte file has room for (38 - 6) / 16 = 2 entries; a count of 3 is refused. This check must
  // precede the unchecked reads in ReadEntry.
  if (*count > (c.size() - kHeaderSize) / kEntrySize)
    return Fail(err, "icon header",
                "directory of " + std::to_string(*count) + " entries must fit in the file",
                kHdrCount);
  return true;
}

// The directory is known to fit (ReadHeader), so the reads cannot fail.
bool ReadEntry(ByteCursor& c, size_t index, uint32_t directoryEnd, Entry* e, FormatError* err) {
  // Taken before the cursor moves, so that errors can point at the exact field of this entry.
  const size_t at = c.offset();
  uint8_t width = 0, height = 0;
  c.U8(&width);
  c.U8(&height);
  // Skips 8 - 2 = 6 bytes, leaving the cursor on the image size.
  c.Skip(kEntBytes - kEntColourCount);  // colour count, reserved, planes, bit count
  c.U32(&e->bytes);
  c.U32(&e->offset);
  e->width = width ? width : kMaxSide;
  e->height = height ? height : kMaxSide;
  if (e->offset < directoryEnd)
    return Fail(err, EntryName(index), "image must begin after the directory", at + kEntOffset);
  // ReadImage forms a pointer from this offset and size without checking again, so this test must
  // stay ahead of it.
  if (!c.HasRange(e->offset, e->bytes))
    return Fail(err, EntryName(index), "image (offset and size) must lie inside the file",
                at + kEntBytes);
  return true;
}

// The fields of a BITMAPINFOHEADER, in stored order.
struct BitmapHeader {
  uint32_t size = 0;
  int32_t width = 0, height = 0;
  uint16_t planes = 0, bitCount = 0;
  uint32_t compression = 0, imageSize = 0;
};

bool ReadBitmapFields(ByteCursor& c, const Entry& e, size_t index, BitmapHeader* h,
                      FormatError* err) {
  // The size test comes first: a shorter entry could otherwise take its header fields from the
  // bytes of a neighbouring image. The last 16 header bytes are not read or checked.
  if (e.bytes < kBihLength || !c.Seek(e.offset) || !c.U32(&h->size) || !c.I32(&h->width) ||
      !c.I32(&h->height) || !c.U16(&h->planes) || !c.U16(&h->bitCount) || !c.U32(&h->compression) ||
      !c.U32(&h->imageSize))
    return Fail(err, ImageName(index), "image must hold a 40-byte BITMAPINFOHEADER", e.offset);
  return true;
}

// Checks the header's fields one by one; sets the image's size and depth.
bool CheckBitmapHeader(const BitmapHeader& h, const Entry& e, size_t index, IconImage* img,
                       FormatError* err) {
  const std::string what = ImageName(index);
  const uint64_t at = e.offset;
  if (h.size != kBihLength)
    return Fail(err, what, "BITMAPINFOHEADER size must be 40", at + kBihSize);
  if (h.width < 1 || h.width > static_cast<int32_t>(kMaxSide))
    return Fail(err, what, "width must be 1 to 256", at + kBihWidth);
  // Top-down bitmaps have a negative height and fail the lower bound. An odd height cannot be
  // split evenly between colour bitmap and mask.
  if (h.height < 2 || h.height > static_cast<int32_t>(2 * kMaxSide) || h.height % 2 != 0)
    return Fail(err, what, "height must be twice the image height (1 to 256), bottom-up",
                at + kBihHeight);
  if (h.planes != 1) return Fail(err, what, "planes must be 1", at + kBihPlanes);
  if (h.bitCount != kBitsPerPixel)
    return Fail(err, what, "bit count must be 32", at + kBihBitCount);
  if (h.compression != kBiRgb)
    return Fail(err, what, "compression must be BI_RGB", at + kBihCompression);
  // The range checks above make these casts lossless and keep PixelBytes at 256 x 256 x 4 at most,
  // far from overflow.
  img->width = static_cast<uint32_t>(h.width);
  img->height = static_cast<uint32_t>(h.height) / 2;
  img->bitCount = h.bitCount;
  if (h.imageSize != 0 && h.imageSize != PixelBytes(img->width, img->height))
    return Fail(err, what, "image size must be 0 or width x height x 4", at + kBihImageSize);
  return true;
}

// The directory's sizes must agree with the bitmap's.
bool CheckAgainstEntry(const IconImage& img, const Entry& e, size_t index, uint64_t entryAt,
                       FormatError* err) {
  if (e.width != img.width || e.height != img.height)
    return Fail(err, EntryName(index), "width and height must match the BITMAPINFOHEADER",
                entryAt + kEntWidth);
  // The match is exact, so trailing bytes are refused as well. A 16 x 16 image needs 40 + 1024 + 4
  // x 16 = 1128 bytes.
  if (e.bytes != ImageBytes(img.width, img.height))
    return Fail(err, EntryName(index),
                "image size must be 40 + pixel bytes + word-padded mask bytes",
                entryAt + kEntBytes);
  return true;
}

// May leave img partly filled on failure; ReadIcon passes an element of a local result that it
// then discards.
bool ReadImage(ByteCursor& c, const Entry& e, size_t index, IconImage* img, FormatError* err) {
  BitmapHeader h;
  if (!ReadBitmapFields(c, e, index, &h, err) || !CheckBitmapHeader(h, e, index, img, err))
    return false;
  // Finds the entry again for error positions: index 1 lies at 6 + 16 = 22.
  const uint64_t entryAt = kHeaderSize + static_cast<uint64_t>(index) * kEntrySize;
  if (!CheckAgainstEntry(*img, e, index, entryAt, err)) return false;
  img->offset = e.offset;
  img->bytes = ByteSpan{c.data() + e.offset, e.bytes};
  return true;
}

// Takes the entries by value because sorting must not disturb the directory order ReadIcon still
// needs. Once sorted, comparing neighbours is enough. Images may touch or leave gaps.
bool CheckNoOverlap(std::vector<Entry> entries, FormatError* err) {
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < entries.size(); ++i) {
    // Added in 64 bits, since the sum of two u32 values could wrap.
    const uint64_t prevEnd = static_cast<uint64_t>(entries[i - 1].offset) + entries[i - 1].bytes;
    if (entries[i].offset < prevEnd)
      return Fail(err, "icon directory", "images must not overlap", entries[i].offset);
  }
  return true;
}

}  // namespace

bool WritePicture(const RgbaImage& large, const RgbaImage& small, std::vector<uint8_t>* out,
                  std::string* err) {
  if (!CheckRgba(large, kLargeSide, "large", err) || !CheckRgba(small, kSmallSide, "small", err))
    return false;
  ByteSink s;
  s.bytes().reserve(kPictureFileSize);
  WriteHeader(s);
  // The offsets are constants, 38 and 270414, not measured positions. Changing the order or size
  // of any write means changing them too.
  WriteEntry(s, kLargeSide, kLargeBytes, kLargeOffset);
  WriteEntry(s, kSmallSide, kSmallBytes, kSmallOffset);
  WriteImage(s, large);
  WriteImage(s, small);
  *out = std::move(s.bytes());
  return true;
}

bool ReadIcon(ByteSpan bytes, IconFile* out, FormatError* err) {
  ByteCursor c(bytes);
  uint16_t count = 0;
  if (!ReadHeader(c, &count, err)) return false;
  // Even 65535 entries end at 1048566, well within 32 bits.
  const uint32_t directoryEnd = kHeaderSize + count * kEntrySize;
  std::vector<Entry> entries(count);
  for (size_t i = 0; i < count; ++i)
    if (!ReadEntry(c, i, directoryEnd, &entries[i], err)) return false;
  if (!CheckNoOverlap(entries, err)) return false;
  // Collected locally, so *out keeps its old value when an image is refused.
  IconFile file;
  file.images.resize(count);
  for (size_t i = 0; i < count; ++i)
    if (!ReadImage(c, entries[i], i, &file.images[i], err)) return false;
  *out = std::move(file);
  return true;
}

bool TopDownBgra(const IconImage& image, std::vector<uint8_t>* out) {
  // IconImage is a plain struct that a caller can fill in by hand, so its sizes are checked again.
  // The limits also bound the product below to 262144 bytes.
  if (image.width == 0 || image.width > kMaxSide || image.height == 0 || image.height > kMaxSide)
    return false;
  ByteCursor c(image.bytes);
  const size_t rowBytes = static_cast<size_t>(image.width) * kBytesPerPixel;
  // Asks for header and pixels but not the mask, which is not used here.
  if (!c.HasRange(kBihLength, rowBytes * image.height)) return false;
  out->resize(rowBytes * image.height);
  // Stored rows run bottom-up: stored row r is picture row height - 1 - r.
  for (uint32_t r = 0; r < image.height; ++r) {
    const uint8_t* src = c.data() + kBihLength + rowBytes * r;
    std::copy(src, src + rowBytes, out->begin() + rowBytes * (image.height - 1 - r));
  }
  return true;
}

}  // namespace tv::ico
