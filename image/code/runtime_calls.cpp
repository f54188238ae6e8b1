// Calling a DLL command under the stack check.
//
// The Windows function behind service slot 1 removes its own parameters,
// so the stack height after the call must equal the height before the
// parameters were pushed. A function declared with the wrong parameters
// breaks that; the difference is reported as runtime fault 6 through slot 0,
// whose result then stands in for the function's.
//
// Program code: freestanding, built with TV_CODE_FLAGS, never linked.
#include "image/code/services.h"

static_assert(tv::kFaultDllStack == 6, "the fault number pushed below");

// uint32_t CallDllCommand(uint32_t index, uint32_t count, ...): cdecl, the
// caller removes what it passed. Pushes the `count` parameters that follow
// last to first, so that the function sees them as a direct call would,
// with EAX = the DLL-command index. EBX keeps the height noted before the
// pushes; the stack is put back to it on both paths.
extern "C" __attribute__((naked)) uint32_t CallDllCommand(uint32_t, uint32_t, ...) {
  __asm__(
      "push %ebx\n\t"
      "push %esi\n\t"
      "lea 20(%esp), %esi\n\t"  // the first parameter (past esi, ebx, return, index, count)
      "mov 16(%esp), %ecx\n\t"  // count
      "mov %esp, %ebx\n"
      "1:\n\t"
      "test %ecx, %ecx\n\t"
      "jz 2f\n\t"
      "pushl -4(%esi,%ecx,4)\n\t"
      "dec %ecx\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "mov 12(%ebx), %eax\n\t"  // index
      "call __tv_slot1\n\t"
      "cmp %ebx, %esp\n\t"
      "je 3f\n\t"
      "mov %ebx, %esp\n\t"
      "push $6\n\t"
      "call __tv_slot0\n\t"
      "mov %ebx, %esp\n"
      "3:\n\t"
      "pop %esi\n\t"
      "pop %ebx\n\t"
      "ret\n\t");
}
