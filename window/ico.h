// Icon files (ICO): the layout, a writer for the program's two-image shape,
// a checking reader and a pixel helper. One definition shared by the icon
// packer, the window-definition writer, the executable writer, the runtime
// and the tests.
//
// An ICO file is a 6-byte header, one 16-byte directory entry per image and
// the images. Each image this program stores is an uncompressed 32-bit
// bitmap: a 40-byte BITMAPINFOHEADER (its height counts the colour bitmap and
// the AND mask together, so it is twice the picture's height), the pixels as
// blue, green, red, alpha with the bottom row first, then the 1-bit AND mask
// with every row padded to whole 4-byte words. Every integer is little-endian.
//
// The program's pictures all have one shape: a 256 x 256 image then a
// 128 x 128 image, directory entries stored with colour count 32, planes 0
// and bit count 0, masks all zero (transparency lives in the alpha channel).
// Because planes and bit count in the directory are 0, the reader takes an
// image's size and depth from its BITMAPINFOHEADER.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tv::ico {

// ---- File header (offsets from the file's first byte) ---------------------
constexpr uint32_t kHdrReserved = 0;  // u16, 0
constexpr uint32_t kHdrType = 2;      // u16, kTypeIcon
constexpr uint32_t kHdrCount = 4;     // u16, number of images
constexpr uint32_t kHeaderSize = 6;   // then the directory
constexpr uint16_t kTypeIcon = 1;

// ---- Directory entry (offsets within the entry) ---------------------------
constexpr uint32_t kEntWidth = 0;        // u8, pixels; 0 stands for 256
constexpr uint32_t kEntHeight = 1;       // u8, pixels; 0 stands for 256
constexpr uint32_t kEntColourCount = 2;  // u8, not a palette size here
constexpr uint32_t kEntReserved = 3;     // u8
constexpr uint32_t kEntPlanes = 4;       // u16, not read
constexpr uint32_t kEntBitCount = 6;     // u16, not read
constexpr uint32_t kEntBytes = 8;        // u32, image size in bytes
constexpr uint32_t kEntOffset = 12;      // u32, image offset from the file's first byte
constexpr uint32_t kEntrySize = 16;

// ---- BITMAPINFOHEADER (offsets from the image's first byte) ----------------
constexpr uint32_t kBihSize = 0;            // u32, kBihLength
constexpr uint32_t kBihWidth = 4;           // i32, pixels
constexpr uint32_t kBihHeight = 8;          // i32, 2 x pixels (colour bitmap + mask), bottom-up
constexpr uint32_t kBihPlanes = 12;         // u16, 1
constexpr uint32_t kBihBitCount = 14;       // u16, 32
constexpr uint32_t kBihCompression = 16;    // u32, kBiRgb
constexpr uint32_t kBihImageSize = 20;      // u32, bytes of the colour bitmap
constexpr uint32_t kBihXPelsPerMeter = 24;  // i32, 0
constexpr uint32_t kBihYPelsPerMeter = 28;  // i32, 0
constexpr uint32_t kBihClrUsed = 32;        // u32, 0
constexpr uint32_t kBihClrImportant = 36;   // u32, 0
constexpr uint32_t kBihLength = 40;         // then the pixels
constexpr uint32_t kBiRgb = 0;
constexpr uint16_t kBitsPerPixel = 32;
constexpr uint32_t kBytesPerPixel = 4;  // blue, green, red, alpha
constexpr uint32_t kMaxSide = 256;

// AND mask: one bit a pixel, each row padded to a whole 4-byte word.
constexpr uint32_t MaskRowBytes(uint32_t width) { return (width + 31) / 32 * 4; }
constexpr uint32_t PixelBytes(uint32_t width, uint32_t height) {
  return width * height * kBytesPerPixel;
}
// Bytes of one 32-bit image: header, pixels, mask.
constexpr uint32_t ImageBytes(uint32_t width, uint32_t height) {
  return kBihLength + PixelBytes(width, height) + MaskRowBytes(width) * height;
}

// ---- The program's picture shape ------------------------------------------
constexpr uint16_t kPictureImageCount = 2;
constexpr uint32_t kLargeSide = 256;
constexpr uint32_t kSmallSide = 128;
constexpr uint8_t kStoredColourCount = 32;
constexpr uint32_t kLargeOffset = kHeaderSize + kPictureImageCount * kEntrySize;
constexpr uint32_t kLargeBytes = ImageBytes(kLargeSide, kLargeSide);
constexpr uint32_t kSmallOffset = kLargeOffset + kLargeBytes;
constexpr uint32_t kSmallBytes = ImageBytes(kSmallSide, kSmallSide);
constexpr uint32_t kPictureFileSize = kSmallOffset + kSmallBytes;

static_assert(kEntOffset + 4 == kEntrySize, "directory entry is 16 bytes");
static_assert(kBihClrImportant + 4 == kBihLength, "BITMAPINFOHEADER is 40 bytes");
static_assert(MaskRowBytes(256) == 32 && MaskRowBytes(128) == 16, "mask rows are word-padded");
static_assert(kLargeOffset == 38, "first image follows the two entries");
static_assert(kLargeBytes == 270376 && kSmallBytes == 67624, "image sizes");
static_assert(kSmallOffset == 270414, "second image follows the first");
static_assert(kPictureFileSize == 338038, "picture file size");

// A picture to store: side x side pixels, four bytes each (red, green, blue,
// alpha), top row first, as raw RGBA dumps of image tools lay them out.
struct RgbaImage {
  uint32_t side = 0;
  std::vector<uint8_t> rgba;
};

// Writes the program's picture shape from a 256 x 256 and a 128 x 128 image.
// Returns false (with a message in err) when a size is not the expected one.
bool WritePicture(const RgbaImage& large, const RgbaImage& small, std::vector<uint8_t>* out,
                  std::string* err);

// One image of a read file. `bytes` points into the span given to ReadIcon:
// the image from its BITMAPINFOHEADER to the end of its mask, exactly the
// bytes Windows takes as an icon image resource.
struct IconImage {
  uint32_t width = 0;     // pixels, from the BITMAPINFOHEADER
  uint32_t height = 0;    // pixels (half the BITMAPINFOHEADER height)
  uint16_t bitCount = 0;  // from the BITMAPINFOHEADER
  uint32_t offset = 0;    // from the file's first byte
  ByteSpan bytes;
};

struct IconFile {
  std::vector<IconImage> images;  // directory order
};

// Reads and checks an ICO file of 32-bit uncompressed images: header,
// directory, each image's place in the file and its BITMAPINFOHEADER. On any
// broken rule returns false and describes it in err. Never reads outside
// `bytes`; the images keep pointing into it.
bool ReadIcon(ByteSpan bytes, IconFile* out, FormatError* err);

// The image's pixels as blue, green, red, alpha, top row first
// (width x height x 4 bytes). False when the image's bytes are too short.
bool TopDownBgra(const IconImage& image, std::vector<uint8_t>* out);

}  // namespace tv::ico
