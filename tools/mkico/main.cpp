// mkico OUT.ico IN256.rgba IN128.rgba
//
// Packs two pictures into an ICO file of the program's picture shape (a
// 256 x 256 and a 128 x 128 32-bit image). The inputs are raw RGBA dumps, top
// row first, four bytes a pixel, as `convert x.png -depth 8 rgba:x.rgba`
// writes them.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/files.h"
#include "window/ico.h"

namespace {

bool LoadRgba(const char* path, uint32_t side, tv::ico::RgbaImage* image) {
  image->side = side;
  if (tv::ReadFileBytes(path, &image->rgba)) return true;
  std::fprintf(stderr, "mkico: cannot read %s\n", path);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mkico OUT.ico IN256.rgba IN128.rgba\n");
    return 2;
  }
  tv::ico::RgbaImage large, small;
  if (!LoadRgba(argv[2], tv::ico::kLargeSide, &large) ||
      !LoadRgba(argv[3], tv::ico::kSmallSide, &small))
    return 1;
  std::vector<uint8_t> ico;
  std::string err;
  if (!tv::ico::WritePicture(large, small, &ico, &err)) {
    std::fprintf(stderr, "mkico: %s\n", err.c_str());
    return 1;
  }
  if (!tv::WriteFileBytes(argv[1], ico)) {
    std::fprintf(stderr, "mkico: cannot write %s\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
