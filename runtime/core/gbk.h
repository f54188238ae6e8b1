// Byte classes of the GBK code page (936), the encoding of every text the
// image hands over. A double-byte character is a lead byte 0x81..0xFE and a
// trail byte 0x40..0xFE other than 0x7F; trail bytes overlap ASCII letters and
// brackets, so scanning a GBK text for an ASCII byte must step over pairs.
#pragma once

#include <cstdint>

namespace tv::rt {

inline bool IsGbkLead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }
inline bool IsGbkTrail(uint8_t b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// Code of the first character of a NUL-terminated GBK text: 0 for the empty
// text, the byte for a single-byte character, lead * 256 + trail for a
// double-byte character. A lead byte without a valid trail counts alone.
inline uint32_t FirstCharacterCode(const char* text) {
  const uint8_t lead = static_cast<uint8_t>(text[0]);
  if (lead == 0) return 0;
  const uint8_t trail = static_cast<uint8_t>(text[1]);  // the NUL at worst
  if (IsGbkLead(lead) && IsGbkTrail(trail)) return (static_cast<uint32_t>(lead) << 8) | trail;
  return lead;
}

}  // namespace tv::rt
