// Fuzz target: the program image reader. An image that passes is also
// relocated (on a copy of its code, with bases taken from the input) and
// written again; the rewritten image must pass too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "window/form.h"

using namespace tv::image;

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace {

uint32_t Word(const uint8_t* data, size_t size, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v |= uint32_t{size ? data[(at + i) % size] : uint8_t{0}} << (8 * i);
  return v;
}

void Relocate(const ProgramImage& image, const uint8_t* data, size_t size) {
  const Segment& reloc = image.seg(kReloc);
  RelocGroups groups;
  if (!ReadRelocGroups(tv::ByteSpan{reloc.stored.data(), reloc.stored.size()}, &groups, nullptr)) {
    __builtin_trap();  // ReadImage read these lists already
  }
  const RelocBases bases{Word(data, size, 0), Word(data, size, 7), Word(data, size, 13),
                         Word(data, size, 21)};
  std::vector<uint8_t> code = image.seg(kCode).stored;
  ApplyRelocations(code.data(), static_cast<uint32_t>(code.size()), image.seg(kCode).table, groups,
                   bases, [](RelocGroup g, uint32_t stored) { return stored * 3 + g; });

  // The unit-id check against the window definition, when the form reads.
  tv::form::WindowForm form;
  const Segment& formSeg = image.seg(kForm);
  if (tv::form::ReadForm(tv::ByteSpan{formSeg.stored.data(), formSeg.stored.size()}, &form,
                         nullptr)) {
    std::vector<uint32_t> ids = form.UnitIds();
    ids.push_back(form.windowId);
    CheckRelocations(image, groups, nullptr, &ids);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProgramImage image;
  tv::FormatError err;
  if (!ReadImage(tv::ByteSpan{data, size}, &image, &err)) {
    (void)err.Message();
    return 0;
  }
  if (image.length > size) __builtin_trap();
  Relocate(image, data, size);
  const std::vector<uint8_t> again = WriteImage(image);
  ProgramImage reread;
  if (!ReadImage(tv::ByteSpan{again.data(), again.size()}, &reread, &err)) __builtin_trap();
  return 0;
}
