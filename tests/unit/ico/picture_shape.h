// The program's picture shape written out by hand, independent of the
// constants in window/ico.h, for the writer and built-art tests.
#pragma once

#include <cstdint>
#include <vector>

namespace ico_test {

// Header and directory: reserved 0, type 1, count 2; {0, 0, 32, 0, planes 0,
// bits 0, 270,376, 38}, {128, 128, 32, 0, 0, 0, 67,624, 270,414}.
// clang-format off
inline const std::vector<uint8_t> kPictureDirectory = {
    0x00, 0x00, 0x01, 0x00, 0x02, 0x00,
    0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x20, 0x04, 0x00, 0x26, 0x00, 0x00, 0x00,
    0x80, 0x80, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x08, 0x01, 0x00, 0x4E, 0x20, 0x04, 0x00};
// clang-format on

constexpr size_t kPictureFileSize = 338038;

// Where each image starts, its side and its mask row length.
struct PictureImage {
  size_t offset;
  uint32_t side;
  size_t maskRowBytes;
};
constexpr PictureImage kPictureImages[] = {{38, 256, 32}, {270414, 128, 16}};

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// BITMAPINFOHEADER of side w: 40, w, 2w, planes 1, 32 bits, BI_RGB, w*w*4,
// then zeros.
inline std::vector<uint8_t> BitmapHeaderBytes(uint32_t w) {
  std::vector<uint8_t> b(40, 0);
  Put32(b, 0, 40);
  Put32(b, 4, w);
  Put32(b, 8, 2 * w);
  Put16(b, 12, 1);
  Put16(b, 14, 32);
  Put32(b, 20, w * w * 4);
  return b;
}

}  // namespace ico_test
