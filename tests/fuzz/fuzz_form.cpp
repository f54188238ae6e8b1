// Fuzz target: the window-definition reader. A definition that passes is
// written again; the rewritten definition must pass too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "window/form.h"

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tv::form::WindowForm form;
  tv::FormatError err;
  if (!tv::form::ReadForm(tv::ByteSpan{data, size}, &form, &err)) {
    (void)err.Message();
    return 0;
  }
  for (const tv::form::Unit& u : form.units) {
    tv::form::FontInfo font;
    if (!u.font.empty()) tv::form::DecodeLogFont(u.font, &font);
  }
  const std::vector<uint8_t> again = tv::form::WriteForm(form);
  tv::form::WindowForm reread;
  if (!tv::form::ReadForm(tv::ByteSpan{again.data(), again.size()}, &reread, &err)) {
    __builtin_trap();
  }
  return 0;
}
