// The memory helper the program code carries (no C library is linked).
#pragma once

#include <stddef.h>

extern "C" {
void* memcpy(void* destination, const void* source, size_t count);
}
