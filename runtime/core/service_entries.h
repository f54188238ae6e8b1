// The runtime's service entry points, as the ServiceTable holds them.
//
// Each slot follows the register convention of image/code/contract.h:
//   slot 0, 4, 5, 6, 8, 9, 10, 11   cdecl: the inputs on the stack
//   slot 1                          EAX = DLL-command index, then the Windows
//                                   function's own parameters; the entry jumps
//                                   to the function, which removes them itself
//   slot 2                          EAX = library, EDX = command; count, triples
//   slot 3                          EAX = command; count, triples
//   slot 12                         EAX = selector; routine
// The entries of slots 1, 2, 3 and 12 are small assembly stubs that hand the
// register values and the caller's stack pointer to C++ functions; all reach
// the current Runtime, and all realign the stack (the image keeps only 4-byte
// alignment).
#pragma once

#include <cstdint>

namespace tv::rt {

// The 32-bit address that the ServiceTable holds for `slot` (0 to 12).
uint32_t ServiceEntryPoint(uint32_t slot);

}  // namespace tv::rt
