// Icons of any size from the program's ICO pictures. The picture's image
// closest above the wanted size is averaged down with an alpha-weighted box
// filter (so a 256 px portrait stays smooth at 50 or 16 px) and handed to
// CreateIconFromResourceEx as an icon image of exactly that size.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/win32/handles.h"

namespace tv::rt::win32 {

// Blue, green, red, alpha pixels, top row first.
struct BgraImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Averages `source` into side x side pixels; each target pixel is the
// alpha-weighted mean of the source area it covers.
BgraImage ScaleBgra(const BgraImage& source, uint32_t side);

// The icon-resource bytes (BITMAPINFOHEADER, bottom-up pixels, zero AND mask)
// of a square image.
std::vector<uint8_t> IconResourceBytes(const BgraImage& image);

// A side x side icon from an ICO file, or an empty handle when the file is
// not a readable icon of 32-bit images.
UniqueIcon IconFromPicture(const std::vector<uint8_t>& ico, uint32_t side);

}  // namespace tv::rt::win32
