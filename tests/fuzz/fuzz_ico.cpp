// Fuzz target: the icon-file reader, and the pixel helper on every image it
// accepts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "window/ico.h"

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tv::ico::IconFile file;
  tv::FormatError err;
  if (!tv::ico::ReadIcon(tv::ByteSpan{data, size}, &file, &err)) {
    (void)err.Message();
    return 0;
  }
  for (const tv::ico::IconImage& image : file.images) {
    std::vector<uint8_t> pixels;
    if (!tv::ico::TopDownBgra(image, &pixels)) __builtin_trap();  // ReadIcon checked the sizes
    if (pixels.size() != size_t{image.width} * image.height * 4) __builtin_trap();
  }
  return 0;
}
