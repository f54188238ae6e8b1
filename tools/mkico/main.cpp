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

#include "window/ico.h"

namespace {

bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

bool LoadRgba(const char* path, uint32_t side, tv::ico::RgbaImage* image) {
  image->side = side;
  if (ReadFile(path, &image->rgba)) return true;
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
  if (!WriteFile(argv[1], ico)) {
    std::fprintf(stderr, "mkico: cannot write %s\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
