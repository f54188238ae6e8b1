// The three built pictures: exact shape, and the transparency each must have.
// The program icon is shown where nothing may shine through (window icon,
// notification area, executable), so it has no fully transparent pixel and
// white corners; the two row pictures have transparent corners.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture_shape.h"
#include "window/ico.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

enum class Corners { kOpaqueWhite, kTransparent };

struct Picture {
  const char* file;
  Corners corners;
  bool alphaZeroAllowed;
};

const Picture kPictures[] = {
    {"program.ico", Corners::kOpaqueWhite, false},
    {"net.ico", Corners::kTransparent, true},
    {"shovel.ico", Corners::kTransparent, true},
};

// BGRA of pixel (x, y), top row first.
const uint8_t* Pixel(const Bytes& bgra, uint32_t side, uint32_t x, uint32_t y) {
  return &bgra[(static_cast<size_t>(y) * side + x) * 4];
}

void ExpectStoredShape(const Bytes& file, const char* name) {
  ASSERT_EQ(file.size(), ico_test::kPictureFileSize) << name;
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 38), ico_test::kPictureDirectory) << name;
  for (const ico_test::PictureImage& at : ico_test::kPictureImages) {
    EXPECT_EQ(Bytes(file.begin() + at.offset, file.begin() + at.offset + 40),
              ico_test::BitmapHeaderBytes(at.side))
        << name << " at " << at.side;
    const size_t mask = at.offset + 40 + static_cast<size_t>(at.side) * at.side * 4;
    for (size_t p = mask; p < mask + at.maskRowBytes * at.side; ++p)
      ASSERT_EQ(file[p], 0) << name << ": mask byte at " << p;
  }
}

void ExpectTransparencyRules(const Bytes& bgra, uint32_t side, const Picture& pic) {
  const uint32_t last = side - 1;
  const uint32_t corners[4][2] = {{0, 0}, {last, 0}, {0, last}, {last, last}};
  for (const auto& c : corners) {
    const uint8_t* p = Pixel(bgra, side, c[0], c[1]);
    if (pic.corners == Corners::kOpaqueWhite) {
      EXPECT_EQ(Bytes(p, p + 4), Bytes({255, 255, 255, 255}))
          << pic.file << " " << side << ": corner " << c[0] << "," << c[1];
    } else {
      EXPECT_EQ(p[3], 0) << pic.file << " " << side << ": corner " << c[0] << "," << c[1];
    }
  }
  // The middle of every picture is painted and fully opaque.
  EXPECT_EQ(Pixel(bgra, side, side / 2, side / 2)[3], 255) << pic.file << " " << side;
  if (!pic.alphaZeroAllowed) {
    for (size_t p = 3; p < bgra.size(); p += 4)
      ASSERT_NE(bgra[p], 0) << pic.file << " " << side << ": transparent pixel " << p / 4;
  }
}

TEST(BuiltPictures, HaveTheShapeAndTransparencyTheyNeed) {
  for (const Picture& pic : kPictures) {
    const Bytes file = Load(std::string(TV_ART_DIR) + "/" + pic.file);
    ExpectStoredShape(file, pic.file);
    tv::ico::IconFile ico;
    tv::FormatError err;
    ASSERT_TRUE(tv::ico::ReadIcon(tv::ByteSpan{file.data(), file.size()}, &ico, &err))
        << pic.file << ": " << err.Message();
    ASSERT_EQ(ico.images.size(), 2u) << pic.file;
    for (const tv::ico::IconImage& img : ico.images) {
      Bytes bgra;
      ASSERT_TRUE(tv::ico::TopDownBgra(img, &bgra)) << pic.file;
      ExpectTransparencyRules(bgra, img.width, pic);
    }
  }
}

}  // namespace
