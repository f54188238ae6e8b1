// The two text routines the program code carries. A null text counts as
// the empty text.
//
// Program code: freestanding, built with TV_CODE_FLAGS, never linked.
#include "image/code/memory.h"
#include "image/code/routines.h"
#include "image/code/services.h"

// Joins the texts, first to last and without separators, into one new
// block from the runtime's allocator, which the caller releases. Each text
// is measured once and copied once.
TV_ROUTINE char* ConcatTexts(uint32_t count, const char* const* texts) {
  uint32_t lengths[count];
  uint32_t total = 1;  // the terminating zero byte
  for (uint32_t i = 0; i < count; ++i) {
    lengths[i] = GetTextLength(texts[i]);
    total += lengths[i];
  }
  char* joined = (char*)ServiceAllocate(total);
  char* at = joined;
  for (uint32_t i = 0; i < count; ++i) {
    memcpy(at, texts[i], lengths[i]);
    at += lengths[i];
  }
  *at = 0;
  return joined;
}

// Bytes before the first zero byte; 0 for null.
TV_ROUTINE uint32_t GetTextLength(const char* text) {
  if (text == 0) return 0;
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}
