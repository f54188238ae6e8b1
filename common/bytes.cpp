/*
 * Builds the one-line error text; an offset of 500 ends it with "(at offset 0x1f4)".
 */
#include "common/bytes.h"

#include <cstdio>

namespace tv {

std::string FormatError::Message() const {
  char off[32];
  std::snprintf(off, sizeof off, "0x%llx", static_cast<unsigned long long>(offset));
  return what + ": " + rule + " (at offset " + off + ")";
}

}  // namespace tv
