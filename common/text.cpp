/*
 * Formats numbers and quoted texts through fixed stack buffers, returning each result as its own
 * string.
 */
#include "common/text.h"

#include <cstdarg>
#include <cstdio>

namespace tv {

std::string HexText(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string StringPrintf(const char* format, ...) {
  // Holds 1023 characters and the NUL.
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return text;
}

std::string QuotedText(const std::string& gbk) {
  std::string out = "\"";
  for (char c : gbk) {
    // Unsigned, because where char is signed a GBK byte such as 0xb8 would be negative and get
    // escaped.
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == '"')
      out += StringPrintf("\\x%02x", b);
    else
      out += c;
  }
  return out + "\"";
}

}  // namespace tv
