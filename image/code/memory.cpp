// memcpy for the program code, which has no C library: a plain byte loop,
// the blocks it copies are a few bytes long.
//
// Program code: freestanding, built with TV_CODE_FLAGS (among them
// -fno-builtin and -fno-tree-loop-distribute-patterns, so the loop is not
// turned back into a call of itself), never linked.
#include "image/code/memory.h"

extern "C" void* memcpy(void* destination, const void* source, size_t count) {
  unsigned char* to = (unsigned char*)destination;
  const unsigned char* from = (const unsigned char*)source;
  for (size_t i = 0; i < count; ++i) to[i] = from[i];
  return destination;
}
