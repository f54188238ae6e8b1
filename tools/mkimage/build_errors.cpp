/*
 * Formats the pieces of the image writer's error messages and produces the final list.
 * AddRelocation and AddSection join such pieces into one line and store it through Add. The
 * messages stay in the order they came until Sorted makes an ordered copy without repeats.
 */
#include "tools/mkimage/build_errors.h"

#include <algorithm>
#include <cstdio>

namespace tv::mkimage {

std::string RelocTypeName(uint32_t type) {
  // Indexed by the type number, so the two null entries must stay to keep the later names in
  // place. Types 12 and 13 fall through to the numbered form, "R_386_#12".
  static const char* const kNames[] = {
      "R_386_NONE",   "R_386_32",        "R_386_PC32",     "R_386_GOT32",    "R_386_PLT32",
      "R_386_COPY",   "R_386_GLOB_DAT",  "R_386_JMP_SLOT", "R_386_RELATIVE", "R_386_GOTOFF",
      "R_386_GOTPC",  "R_386_32PLT",     nullptr,          nullptr,          "R_386_TLS_TPOFF",
      "R_386_TLS_IE", "R_386_TLS_GOTIE", "R_386_TLS_LE",   "R_386_TLS_GD",   "R_386_TLS_LDM",
      "R_386_16",     "R_386_PC16",      "R_386_8",        "R_386_PC8",
  };
  constexpr uint32_t kCount = sizeof kNames / sizeof kNames[0];
  if (type < kCount && kNames[type] != nullptr) return kNames[type];
  if (type == 43) return "R_386_GOT32X";
  return "R_386_#" + std::to_string(type);
}

std::string HexText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

std::string PrintableBytes(const uint8_t* bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = bytes[i];
    // The backslash is escaped too, so that a backslash in the output can only begin an escape; a
    // tab becomes \x09.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      text += static_cast<char>(b);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", b);
      text += buf;
    }
  }
  return text;
}

// Without the zeros, 0x100 would sort before 0x20 as text.
std::string PlaceText(const std::string& section, uint32_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "+0x%08x", offset);
  return section + text;
}

void BuildErrors::AddRelocation(const std::string& object, const std::string& section,
                                uint32_t offset, uint32_t type, const std::string& symbol,
                                const std::string& rule) {
  Add(object + ": " + PlaceText(section, offset) + ": " + RelocTypeName(type) + " '" + symbol +
      "': " + rule);
}

void BuildErrors::AddSection(const std::string& object, const std::string& section,
                             const std::string& rule) {
  Add(object + ": section " + section + ": " + rule);
}

std::vector<std::string> BuildErrors::Sorted() const {
  std::vector<std::string> sorted = messages_;
  // Sorting must come first, because std::unique drops only neighbouring equals. The work is done
  // on a copy, so more messages can be added afterwards.
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return sorted;
}

}  // namespace tv::mkimage
