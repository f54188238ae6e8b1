/*
 * Turns ICO bytes into an icon of an exact pixel size. IconFromPicture parses the file, picks one
 * of its images, scales it and wraps the pixels as an in-memory icon resource for Windows. Scaling
 * runs in two passes over premultiplied floats, across the columns and then down the rows, each
 * with its own weight table from AxisTaps.
 */
#include "runtime/win32/icon_images.h"

#include <cmath>

#include "common/bytes.h"
#include "window/ico.h"

namespace tv::rt::win32 {
namespace {

// Coverage of source cells by one target cell along one axis.
struct Tap {
  uint32_t source;
  float weight;
};

// The weights of a target cell add up to about 1. Going from 5 cells to 2 the scale is 2.5, so
// target 0 covers 0 to 2.5 and takes sources 0, 1 and 2 with weights 0.4, 0.4 and 0.2.
std::vector<std::vector<Tap>> AxisTaps(uint32_t sourceSize, uint32_t targetSize) {
  std::vector<std::vector<Tap>> taps(targetSize);
  const double scale = static_cast<double>(sourceSize) / targetSize;
  for (uint32_t d = 0; d < targetSize; ++d) {
    const double start = d * scale;
    const double end = (d + 1) * scale;
    for (uint32_t s = static_cast<uint32_t>(start); s < sourceSize && s < end; ++s) {
      const double weight = std::fmin(end, s + 1.0) - std::fmax(start, static_cast<double>(s));
      if (weight > 0) taps[d].push_back({s, static_cast<float>(weight / scale)});
    }
  }
  return taps;
}

// Premultiplied channels as floats, 4 per pixel.
std::vector<float> Premultiplied(const BgraImage& image) {
  // Colours stay on the 0 to 255 scale while alpha goes to 0 to 1: a blue of 200 with alpha 51 is
  // stored as 40 and 0.2.
  std::vector<float> out(image.pixels.size());
  for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    const float alpha = image.pixels[i + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) out[i + c] = image.pixels[i + c] * alpha;
    out[i + 3] = alpha;
  }
  return out;
}

uint8_t ToByte(float v) {
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v + 0.5f);
}

// Compares widths only, and returns null when no image has the required bit depth. From widths 16,
// 48 and 256, a side of 32 picks 48 and a side of 300 picks 256.
const ico::IconImage* ChooseImage(const ico::IconFile& file, uint32_t side) {
  const ico::IconImage* best = nullptr;
  for (const ico::IconImage& image : file.images) {
    if (image.bitCount != ico::kBitsPerPixel) continue;
    const bool fits = image.width >= side;
    if (!best) {
      best = &image;
    } else if (fits && (best->width < side || image.width < best->width)) {
      best = &image;  // the smallest image that is still large enough
    } else if (!fits && best->width < side && image.width > best->width) {
      best = &image;  // nothing large enough yet: the largest one
    }
  }
  return best;
}

}  // namespace

BgraImage ScaleBgra(const BgraImage& source, uint32_t side) {
  BgraImage out;
  // A zero size or a pixel buffer too short for its dimensions gives an empty image, which keeps
  // the loops below inside the buffer.
  if (side == 0 || source.width == 0 || source.height == 0 ||
      source.pixels.size() < size_t{source.width} * source.height * 4)
    return out;
  const std::vector<float> src = Premultiplied(source);
  const auto columns = AxisTaps(source.width, side);
  const auto rows = AxisTaps(source.height, side);
  // Horizontal pass: source.height rows of side pixels.
  std::vector<float> wide(size_t{side} * source.height * 4, 0.0f);
  for (uint32_t y = 0; y < source.height; ++y)
    for (uint32_t x = 0; x < side; ++x)
      for (const Tap& tap : columns[x])
        for (int c = 0; c < 4; ++c)
          wide[(size_t{y} * side + x) * 4 + c] +=
              src[(size_t{y} * source.width + tap.source) * 4 + c] * tap.weight;
  out.width = out.height = side;
  out.pixels.assign(size_t{side} * side * 4, 0);
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (const Tap& tap : rows[y])
        for (int c = 0; c < 4; ++c)
          sum[c] += wide[(size_t{tap.source} * side + x) * 4 + c] * tap.weight;
      uint8_t* p = &out.pixels[(size_t{y} * side + x) * 4];
      // Dividing by the summed alpha undoes the premultiplication, so transparent source pixels
      // don't darken the edges. Where the sum is 0 the colour is set to 0 instead of dividing.
      for (int c = 0; c < 3; ++c) p[c] = sum[3] > 0 ? ToByte(sum[c] / sum[3]) : 0;
      p[3] = ToByte(sum[3] * 255.0f);
    }
  }
  return out;
}

std::vector<uint8_t> IconResourceBytes(const BgraImage& image) {
  ByteSink sink;
  sink.U32(ico::kBihLength);
  sink.U32(image.width);
  sink.U32(image.height * 2);  // colour bitmap and AND mask
  sink.U16(1);
  sink.U16(ico::kBitsPerPixel);
  sink.U32(ico::kBiRgb);
  sink.U32(ico::PixelBytes(image.width, image.height));
  sink.Zeros(ico::kBihLength - ico::kBihXPelsPerMeter);
  const size_t rowBytes = size_t{image.width} * 4;
  // The test comes before the decrement, so the unsigned y runs from height - 1 down to 0 and a
  // height of 0 writes no rows.
  for (uint32_t y = image.height; y-- > 0;) sink.Bytes(&image.pixels[y * rowBytes], rowBytes);
  // A zero mask cuts nothing out, which leaves transparency to the alpha channel.
  sink.Zeros(size_t{ico::MaskRowBytes(image.width)} * image.height);
  return std::move(sink.bytes());
}

UniqueIcon IconFromPicture(const std::vector<uint8_t>& icoBytes, uint32_t side) {
  ico::IconFile file;
  FormatError error;
  if (!ico::ReadIcon(ByteSpan{icoBytes.data(), icoBytes.size()}, &file, &error))
    return UniqueIcon();
  const ico::IconImage* image = ChooseImage(file, side);
  BgraImage source;
  if (!image || !ico::TopDownBgra(*image, &source.pixels)) return UniqueIcon();
  source.width = image->width;
  source.height = image->height;
  std::vector<uint8_t> resource = IconResourceBytes(ScaleBgra(source, side));
  const int size = static_cast<int>(side);
  return UniqueIcon(CreateIconFromResourceEx(resource.data(), static_cast<DWORD>(resource.size()),
                                             TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR));
}

}  // namespace tv::rt::win32
