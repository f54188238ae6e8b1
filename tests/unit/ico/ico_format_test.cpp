// The icon writer against the reader, and the reader against broken files.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture_shape.h"
#include "window/ico.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tv::ico::IconFile;
using tv::ico::RgbaImage;

// A recognisable picture: every pixel differs from its neighbours.
RgbaImage Pattern(uint32_t side) {
  // Fills the pixels in RGBA order, top row first, the layout WritePicture takes. Red holds x and
  // green holds y, so a flipped row, a shifted column or swapped channels show up at the pixel
  // concerned.
  RgbaImage image;
  image.side = side;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      image.rgba.push_back(static_cast<uint8_t>(x));
      image.rgba.push_back(static_cast<uint8_t>(y));
      image.rgba.push_back(static_cast<uint8_t>(x ^ (y * 3)));
      // Wraps modulo 256 once x + y passes 255: at (200, 100) it is -45, stored as 211. Alpha thus
      // takes many values, zero among them, and must be carried through unchanged.
      image.rgba.push_back(static_cast<uint8_t>(255 - x - y));
    }
  return image;
}

// Uses EXPECT because gtest's fatal ASSERT cannot stand in a function that returns a value. After
// a failed write the test goes on with whatever is in out, so a caller that indexes the bytes has
// to check the size first.
Bytes WriteOrDie(const RgbaImage& large, const RgbaImage& small) {
  Bytes out;
  std::string err;
  EXPECT_TRUE(tv::ico::WritePicture(large, small, &out, &err)) << err;
  return out;
}

// A view on b, not a copy. The read-back test shows that an image's bytes point into the same
// buffer, so the vector has to outlive the IconFile read from it.
tv::ByteSpan Span(const Bytes& b) { return tv::ByteSpan{b.data(), b.size()}; }

using ico_test::BitmapHeaderBytes;
using ico_test::kPictureDirectory;
using ico_test::Put16;
using ico_test::Put32;

// ---- The writer's exact shape ---------------------------------------------

// Checks one image of a written picture: header, BGRA pixels bottom row
// first, then w rows of word-padded zero mask.
void ExpectImage(const Bytes& file, size_t at, const RgbaImage& src, size_t maskRowBytes) {
  // The caller must have checked the file's size, as the bytes are indexed without a bound. For
  // side 256 the parts are 40 + 262144 + 32 * 256 = 270376 bytes.
  const uint32_t w = src.side;
  EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + 40), BitmapHeaderBytes(w));
  size_t p = at + 40;
  // Counts from w - 1 down to 0; testing before the decrement lets the unsigned counter reach row
  // 0 and stop there. Meanwhile p runs forward through the file, so the first stored row is
  // matched with the last source row.
  for (uint32_t row = w; row-- > 0;)
    for (uint32_t x = 0; x < w; ++x, p += 4) {
      // The source is RGBA and the file BGRA, hence the crossed indices 2 and 0 below. For w = 128
      // the first row compared starts at source byte 127 * 128 * 4 = 65024.
      const uint8_t* s = &src.rgba[(static_cast<size_t>(row) * w + x) * 4];
      ASSERT_EQ(file[p + 0], s[2]) << "blue at " << x << "," << row;
      ASSERT_EQ(file[p + 1], s[1]) << "green at " << x << "," << row;
      ASSERT_EQ(file[p + 2], s[0]) << "red at " << x << "," << row;
      ASSERT_EQ(file[p + 3], s[3]) << "alpha at " << x << "," << row;
    }
  const size_t maskEnd = p + maskRowBytes * w;
  for (; p < maskEnd; ++p) ASSERT_EQ(file[p], 0) << "mask byte at " << p;
}

TEST(IcoWriter, WritesTheExactPictureShape) {
  const RgbaImage large = Pattern(256), small = Pattern(128);
  const Bytes file = WriteOrDie(large, small);
  // 38 bytes of header and directory, then 270376 and 67624 bytes of images. Fatal, so that the
  // reads below stay inside the file.
  ASSERT_EQ(file.size(), ico_test::kPictureFileSize);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 38), kPictureDirectory);
  const RgbaImage* sources[] = {&large, &small};
  for (size_t i = 0; i < 2; ++i) {
    const ico_test::PictureImage& at = ico_test::kPictureImages[i];
    ExpectImage(file, at.offset, *sources[i], at.maskRowBytes);
  }
}

TEST(IcoWriter, RejectsPicturesOfTheWrongSize) {
  struct Case {
    const char* name;
    RgbaImage large, small;
  };
  // One byte less than 256 * 256 * 4, so 262143 bytes with the right side.
  RgbaImage shortLarge = Pattern(256);
  shortLarge.rgba.pop_back();
  // The pixel bytes are right for 128 but the side says 256, so a check of the byte count alone
  // would accept it.
  RgbaImage mislabelled = Pattern(128);
  mislabelled.side = 256;
  const Case cases[] = {
      {"large given at 128", Pattern(128), Pattern(128)},
      {"large one byte short", shortLarge, Pattern(128)},
      {"small given at 256", Pattern(256), Pattern(256)},
      {"small side and bytes disagree", Pattern(256), mislabelled},
      {"small empty", Pattern(256), RgbaImage{128, {}}},
  };
  for (const Case& c : cases) {
    Bytes out;
    std::string err;
    EXPECT_FALSE(tv::ico::WritePicture(c.large, c.small, &out, &err)) << c.name;
    // Looks for a fixed part of the message, so a refusal for some other reason does not pass.
    EXPECT_NE(err.find("RGBA pixels"), std::string::npos) << c.name << ": " << err;
  }
}

TEST(IcoReader, ReadsBackWhatTheWriterWrote) {
  const RgbaImage large = Pattern(256), small = Pattern(128);
  const Bytes file = WriteOrDie(large, small);
  IconFile ico;
  tv::FormatError err;
  ASSERT_TRUE(tv::ico::ReadIcon(Span(file), &ico, &err)) << err.Message();
  ASSERT_EQ(ico.images.size(), 2u);
  const RgbaImage* sources[] = {&large, &small};
  // The second offset is the first plus its size: 38 + 270376 = 270414. The small image is 40 +
  // 65536 + 16 * 128 = 67624 bytes.
  const uint32_t offsets[] = {38, 270414}, sizes[] = {270376, 67624};
  for (size_t i = 0; i < 2; ++i) {
    const tv::ico::IconImage& img = ico.images[i];
    EXPECT_EQ(img.width, sources[i]->side);
    EXPECT_EQ(img.height, sources[i]->side);
    EXPECT_EQ(img.bitCount, 32);
    EXPECT_EQ(img.offset, offsets[i]);
    // The span is the icon image resource: from the BITMAPINFOHEADER on.
    EXPECT_EQ(img.bytes.data, file.data() + offsets[i]);
    EXPECT_EQ(img.bytes.size, sizes[i]);
    Bytes bgra, expected = sources[i]->rgba;
    // Only red and blue change places. TopDownBgra returns the top row first, as the source has
    // it, so the rows need no reordering.
    for (size_t p = 0; p < expected.size(); p += 4) std::swap(expected[p], expected[p + 2]);
    ASSERT_TRUE(tv::ico::TopDownBgra(img, &bgra));
    EXPECT_EQ(bgra, expected) << "image " << i;
  }
}

// ---- Small hand-made files for the reader ---------------------------------

struct Size {
  uint32_t w, h;
};

// An ICO of 32-bit images of the given sizes, images back to back after the
// directory; directory planes and bit count 0 as the program stores them.
// Stored pixel k of image i holds bytes (k, i, 0x40, 0x80).
Bytes SmallIco(const std::vector<Size>& sizes) {
  Bytes b = {0, 0, 1, 0, static_cast<uint8_t>(sizes.size()), 0};
  // The first image starts right after the 6-byte header and the 16-byte entries: with two images
  // at 6 + 32 = 38.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(sizes.size());
  for (const Size& s : sizes) {
    // Header, pixels and mask. A mask row has one bit a pixel, rounded up to whole 32-bit words:
    // width 33 needs 2 words, so a 33x2 image is 40 + 264 + 16 = 320 bytes.
    const uint32_t bytes = 40 + s.w * s.h * 4 + (s.w + 31) / 32 * 4 * s.h;
    Bytes e(16, 0);
    e[0] = static_cast<uint8_t>(s.w);
    e[1] = static_cast<uint8_t>(s.h);
    Put32(e, 8, bytes);
    Put32(e, 12, offset);
    b.insert(b.end(), e.begin(), e.end());
    offset += bytes;
  }
  // Must go through the sizes in the same order as the directory loop, because the offsets written
  // there are running sums of these images.
  for (size_t i = 0; i < sizes.size(); ++i) {
    const Size& s = sizes[i];
    Bytes h(40, 0);
    Put32(h, 0, 40);
    Put32(h, 4, s.w);
    // An icon's bitmap height counts the colour rows and the mask rows together, so it is twice
    // the picture's height.
    Put32(h, 8, 2 * s.h);
    Put16(h, 12, 1);
    Put16(h, 14, 32);
    // Covers the pixel bytes only and leaves the mask out, unlike the size in the directory entry.
    Put32(h, 20, s.w * s.h * 4);
    b.insert(b.end(), h.begin(), h.end());
    for (uint32_t k = 0; k < s.w * s.h; ++k)
      b.insert(b.end(), {static_cast<uint8_t>(k), static_cast<uint8_t>(i), 0x40, 0x80});
    b.insert(b.end(), (s.w + 31) / 32 * 4 * s.h, 0);
  }
  return b;
}

// The base of the broken-file table: a 2x2 image at 38 (64 bytes) and a 1x1
// image at 102 (48 bytes); 150 bytes in all.
Bytes TwoImages() { return SmallIco({{2, 2}, {1, 1}}); }

TEST(IcoReader, AcceptsWellFormedVariants) {
  struct Case {
    const char* name;
    Bytes file;
    std::vector<Size> expect;  // directory order
  };
  Bytes swapped = TwoImages();
  // Exchanges the two 16-byte entries at 6 and 22 and leaves the image data alone. The entries
  // then point to 102 and 38, so the reader has to accept falling offsets and still report the
  // images in directory order.
  std::swap_ranges(swapped.begin() + 6, swapped.begin() + 22, swapped.begin() + 22);
  Bytes zeroImageSize = TwoImages();
  Put32(zeroImageSize, 38 + 20, 0);
  Bytes trailing = TwoImages();
  trailing.insert(trailing.end(), 7, 0xEE);
  const Case cases[] = {
      {"one image", SmallIco({{2, 2}}), {{2, 2}}},
      {"odd widths pad the mask to words",
       SmallIco({{1, 1}, {33, 2}, {3, 5}}),
       {{1, 1}, {33, 2}, {3, 5}}},
      {"directory not in file order", swapped, {{1, 1}, {2, 2}}},
      {"bitmap image size left 0", zeroImageSize, {{2, 2}, {1, 1}}},
      {"bytes after the last image", trailing, {{2, 2}, {1, 1}}},
  };
  for (const Case& c : cases) {
    IconFile ico;
    tv::FormatError err;
    ASSERT_TRUE(tv::ico::ReadIcon(Span(c.file), &ico, &err)) << c.name << ": " << err.Message();
    // Fatal, because the loop below indexes images by the expected count.
    ASSERT_EQ(ico.images.size(), c.expect.size()) << c.name;
    for (size_t i = 0; i < c.expect.size(); ++i) {
      EXPECT_EQ(ico.images[i].width, c.expect[i].w) << c.name << " image " << i;
      EXPECT_EQ(ico.images[i].height, c.expect[i].h) << c.name << " image " << i;
    }
  }
}

TEST(IcoReader, RejectsBrokenFiles) {
  // One way to break the base file, with the error it must give. The texts what and rule are
  // matched as parts of the message fields, while offset is exact. It is where the reader places
  // the error, which can differ from the byte changed: an image offset set at 34 is reported at
  // 30, the entry's size field.
  struct Case {
    const char* name;
    std::function<void(Bytes&)> breakIt;
    const char* what;
    const char* rule;
    uint64_t offset;
  };
  // Positions in the base file: entry 0 is at 6 and entry 1 at 22, each with its size at +8 and
  // its offset at +12, so 14, 18, 30 and 34. Image 0's header starts at 38, with width at 42,
  // height at 46, planes at 50, bit count at 52, compression at 54 and image size at 58. Image 1's
  // header starts at 102, its bit count at 116.
  const Case cases[] = {
      {"empty file", [](Bytes& b) { b.clear(); }, "icon header", "6-byte header", 0},
      {"header cut short", [](Bytes& b) { b.resize(5); }, "icon header", "6-byte header", 4},
      {"reserved word set", [](Bytes& b) { Put16(b, 0, 1); }, "icon header", "reserved", 0},
      {"cursor file", [](Bytes& b) { Put16(b, 2, 2); }, "icon header", "type must be 1", 2},
      {"no images", [](Bytes& b) { Put16(b, 4, 0); }, "icon header", "at least 1", 4},
      {"huge count", [](Bytes& b) { Put16(b, 4, 0xFFFF); }, "icon header", "must fit", 4},
      {"directory cut short", [](Bytes& b) { b.resize(37); }, "icon header", "must fit", 4},
      {"image inside the directory", [](Bytes& b) { Put32(b, 18, 30); }, "entry 0",
       "after the directory", 18},
      {"offset past the end", [](Bytes& b) { Put32(b, 34, 151); }, "entry 1", "inside the file",
       30},
      {"size past the end", [](Bytes& b) { Put32(b, 30, 49); }, "entry 1", "inside the file", 30},
      {"offset plus size wraps",
       [](Bytes& b) {
         // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would look like an end inside the
         // 150-byte file. The bounds check has to hold without that wrap.
         Put32(b, 18, 0xFFFFFFF0u);
         Put32(b, 14, 0x20);
       },
       "entry 0", "inside the file", 14},
      {"images overlap", [](Bytes& b) { Put32(b, 34, 60); }, "icon directory", "must not overlap",
       60},
      {"image shorter than its header", [](Bytes& b) { Put32(b, 14, 20); }, "image 0",
       "40-byte BITMAPINFOHEADER", 38},
      {"core header size", [](Bytes& b) { Put32(b, 38, 12); }, "image 0", "size must be 40", 38},
      {"PNG image", [](Bytes& b) { Put32(b, 38, 0x474E5089); }, "image 0", "size must be 40", 38},
      {"width 0", [](Bytes& b) { Put32(b, 42, 0); }, "image 0", "width must be", 42},
      {"width 257", [](Bytes& b) { Put32(b, 42, 257); }, "image 0", "width must be", 42},
      {"negative width", [](Bytes& b) { Put32(b, 42, 0xFFFFFFFEu); }, "image 0", "width", 42},
      {"odd height", [](Bytes& b) { Put32(b, 46, 3); }, "image 0", "height must be", 46},
      {"height 0", [](Bytes& b) { Put32(b, 46, 0); }, "image 0", "height must be", 46},
      {"top-down height", [](Bytes& b) { Put32(b, 46, 0xFFFFFFFCu); }, "image 0", "height", 46},
      {"height past 256", [](Bytes& b) { Put32(b, 46, 514); }, "image 0", "height", 46},
      {"two planes", [](Bytes& b) { Put16(b, 50, 2); }, "image 0", "planes must be 1", 50},
      {"8 bits a pixel", [](Bytes& b) { Put16(b, 52, 8); }, "image 0", "bit count", 52},
      {"24 bits a pixel", [](Bytes& b) { Put16(b, 52, 24); }, "image 0", "bit count", 52},
      {"bit fields", [](Bytes& b) { Put32(b, 54, 3); }, "image 0", "BI_RGB", 54},
      {"wrong bitmap image size", [](Bytes& b) { Put32(b, 58, 12); }, "image 0",
       "image size must be 0 or", 58},
      {"directory width disagrees", [](Bytes& b) { b[6] = 3; }, "entry 0", "must match", 6},
      {"directory height disagrees", [](Bytes& b) { b[23] = 2; }, "entry 1", "must match", 22},
      {"directory 0 (256) for a small image", [](Bytes& b) { b[22] = 0; }, "entry 1", "must match",
       22},
      {"entry size larger than the image",
       [](Bytes& b) {
         // The file grows to 154 bytes so that the enlarged entry, 102 + 52, still fits. This way
         // the bounds check passes and the comparison with the size computed from the header is
         // what fails.
         b.insert(b.end(), 4, 0);
         Put32(b, 30, 52);
       },
       "entry 1", "40 + pixel bytes", 30},
      {"second image broken", [](Bytes& b) { Put16(b, 116, 24); }, "icon image 1", "bit count",
       116},
  };
  for (const Case& c : cases) {
    // A new copy for each case, since breakIt edits it in place.
    Bytes file = TwoImages();
    c.breakIt(file);
    IconFile ico;
    tv::FormatError err;
    EXPECT_FALSE(tv::ico::ReadIcon(Span(file), &ico, &err)) << c.name;
    EXPECT_NE(err.what.find(c.what), std::string::npos) << c.name << ": " << err.Message();
    EXPECT_NE(err.rule.find(c.rule), std::string::npos) << c.name << ": " << err.Message();
    EXPECT_EQ(err.offset, c.offset) << c.name << ": " << err.Message();
  }
}

TEST(IcoReader, RejectsEveryTruncation) {
  const Bytes full = TwoImages();
  // Runs over lengths 0 to 149. The full 150 bytes are left out because that file is valid.
  for (size_t n = 0; n < full.size(); ++n) {
    // A copy of exactly n bytes, so reading past it is a detectable error.
    const Bytes cut(full.begin(), full.begin() + n);
    IconFile ico;
    tv::FormatError err;
    EXPECT_FALSE(tv::ico::ReadIcon(Span(cut), &ico, &err)) << "length " << n;
  }
}

TEST(IcoPixels, TurnsBottomUpRowsTopDown) {
  // Four pixels whose first byte is their stored number 0 to 3, so the result shows directly where
  // each one went.
  const Bytes file = SmallIco({{2, 2}});
  IconFile ico;
  tv::FormatError err;
  ASSERT_TRUE(tv::ico::ReadIcon(Span(file), &ico, &err)) << err.Message();
  Bytes bgra;
  ASSERT_TRUE(tv::ico::TopDownBgra(ico.images[0], &bgra));
  // Stored pixels 0,1 are the bottom row; 2,3 the top row.
  const Bytes expected = {2, 0, 0x40, 0x80, 3, 0, 0x40, 0x80, 0, 0, 0x40, 0x80, 1, 0, 0x40, 0x80};
  EXPECT_EQ(bgra, expected);
}

TEST(IcoPixels, RefusesImagesWhoseBytesAreTooShort) {
  const Bytes file = SmallIco({{2, 2}});
  IconFile ico;
  tv::FormatError err;
  ASSERT_TRUE(tv::ico::ReadIcon(Span(file), &ico, &err)) << err.Message();
  tv::ico::IconImage shortened = ico.images[0];
  // The 2x2 image has 2 * 2 * 4 = 16 pixel bytes after its 40-byte header. The copy still points
  // into file; only its stated size shrinks.
  shortened.bytes.size = 40 + 15;  // one byte short of the pixels
  tv::ico::IconImage oversized = ico.images[0];
  // Claims 100000 * 2 * 4 = 800000 pixel bytes for an image of 64. ReadIcon is not run again, so
  // TopDownBgra itself has to compare the dimensions with the bytes it was given.
  oversized.width = 100000;
  Bytes bgra;
  EXPECT_FALSE(tv::ico::TopDownBgra(shortened, &bgra));
  EXPECT_FALSE(tv::ico::TopDownBgra(oversized, &bgra));
}

}  // namespace
