// How the program code reaches the runtime: the service stubs, the
// identifiers the image writer fixes up, and small inline helpers that build
// argument lists.
//
// Program code only (freestanding, g++ -m32 with TV_CODE_FLAGS, never linked).
// A call of `__tv_slotN` becomes a relative call of the service stub of slot
// N. Several C names share one stub, one per argument-list shape; the
// register convention is the one of contract.h:
//  - slot 2: EAX library index, EDX command number (regparm(2));
//  - slots 3 and 12: EAX command number or selector (regparm(1));
//  - every other slot: inputs on the stack only.
// The argument list of a runtime command (the count, then the triples) is
// passed by value, so the service sees the count at the lowest address and
// the first triple right after it. The caller removes the inputs.
//
// Identifiers (unit ids, DLL-command indices, library indices, unit-kind
// type codes) are the addresses of undefined reserved symbols; the image
// writer stores the identifier in the instruction's operand and lists the
// field in its relocation group. They are only ever passed on, never
// computed with or compared.
#pragma once

#include <stdint.h>

#include "image/code/contract.h"

using tv::ArgTriple;

#define TV_SLOT(n) __asm__("__tv_slot" #n)
#define TV_ALWAYS_INLINE inline __attribute__((always_inline))

extern "C" {

// Slot 0: reports a runtime fault.
uint32_t ServiceFault(uint32_t fault) TV_SLOT(0);

// Slot 2: a command of a support library other than kcore.
uint32_t LibraryCommand1(uint32_t library, uint32_t command, uint32_t count, ArgTriple a) TV_SLOT(2)
    __attribute__((regparm(2)));
uint32_t LibraryCommand2(uint32_t library, uint32_t command, uint32_t count, ArgTriple a,
                         ArgTriple b) TV_SLOT(2) __attribute__((regparm(2)));
uint32_t LibraryCommand4(uint32_t library, uint32_t command, uint32_t count, ArgTriple a,
                         ArgTriple b, ArgTriple c, ArgTriple d) TV_SLOT(2)
    __attribute__((regparm(2)));

// Slot 3: a command of the core library kcore.
uint32_t KcoreCommand0(uint32_t command, uint32_t count) TV_SLOT(3) __attribute__((regparm(1)));
uint32_t KcoreCommand1(uint32_t command, uint32_t count, ArgTriple a) TV_SLOT(3)
    __attribute__((regparm(1)));
uint32_t KcoreCommand2(uint32_t command, uint32_t count, ArgTriple a, ArgTriple b) TV_SLOT(3)
    __attribute__((regparm(1)));
uint32_t KcoreCommand3(uint32_t command, uint32_t count, ArgTriple a, ArgTriple b, ArgTriple c)
    TV_SLOT(3) __attribute__((regparm(1)));
uint32_t KcoreCommand4(uint32_t command, uint32_t count, ArgTriple a, ArgTriple b, ArgTriple c,
                       ArgTriple d) TV_SLOT(3) __attribute__((regparm(1)));

// Slots 4 and 5: unit property read and write. `access` is always -1.
uint32_t ServiceReadProperty(uint32_t window, uint32_t unit, uint32_t property, int32_t access)
    TV_SLOT(4);
void ServiceWriteProperty(uint32_t window, uint32_t unit, uint32_t property, int32_t access,
                          uint32_t low, uint32_t high) TV_SLOT(5);

// Slots 6 and 8: allocate a block (never null) and release one.
void* ServiceAllocate(uint32_t size) TV_SLOT(6);
void ServiceRelease(const void* block) TV_SLOT(8);

// Slots 9, 10, 11: end of program, message loop, load and show the start
// window.
uint32_t ServiceEndProgram(uint32_t zero) TV_SLOT(9);
uint32_t ServiceMessageLoop(uint32_t zero) TV_SLOT(10);
uint32_t ServiceLoadWindow(uint32_t window) TV_SLOT(11);

// Slot 12: a service chosen by a selector (3 registers the exit routine).
uint32_t ServiceSelect(uint32_t selector, uint32_t argument) TV_SLOT(12)
    __attribute__((regparm(1)));

// Calls DLL command `index` with `count` 32-bit parameters under the stack
// check: slot 1 runs the Windows function, which removes its own
// parameters; when the stack height afterwards differs from the one before
// the parameters were pushed, runtime fault 6 is reported through slot 0 and
// its result stands in for the function's. runtime_calls.cpp.
uint32_t CallDllCommand(uint32_t index, uint32_t count, ...);

// Reserved symbols: identifiers as the image numbers them.
extern char __tv_unit_52010001[];  // MainWindow
extern char __tv_unit_06010000[];  // MainWindow as a unit of itself
extern char __tv_unit_16010006[];  // 编辑框_选择所有单位
extern char __tv_unit_16013772[];  // 编辑框_大地之缚_原键
extern char __tv_unit_16013774[];  // 编辑框_忽悠_原键
extern char __tv_unit_1601000a[];  // 编辑框_大地之缚_TAB
extern char __tv_unit_1601000b[];  // 编辑框_忽悠_一键
extern char __tv_unit_1601000c[];  // 标签_状态
extern char __tv_type_00010001[];  // unit kind: window
extern char __tv_type_0001000a[];  // unit kind: label
extern char __tv_lib_sysutil[];
extern char __tv_lib_misc[];
extern char __tv_dll_MapVirtualKeyA[];
extern char __tv_dll_keybd_event[];
extern char __tv_dll_CreateWaitableTimerA[];
extern char __tv_dll_SetWaitableTimer[];
extern char __tv_dll_MsgWaitForMultipleObjects[];
extern char __tv_dll_CloseHandle[];
extern char __tv_dll_mouse_event[];
extern char __tv_dll_GetDoubleClickTime[];

}  // extern "C"

#define TV_ID(symbol) ((uint32_t)(symbol))

// Unit property numbers, and the access value every property access passes.
// (Enumerators rather than constant objects: they never become data.)
enum UnitProperty : uint32_t { kVisibleProperty = 5, kTextProperty = 8, kIconProperty = 20 };
enum : int32_t { kPropertyAccess = -1 };

TV_ALWAYS_INLINE ArgTriple IntArg(uint32_t value) { return ArgTriple{value, 0, tv::kTypeInt}; }
// A text held by the code; pass a variable's text through OrEmptyText first.
TV_ALWAYS_INLINE ArgTriple TextArg(const char* text) {
  return ArgTriple{(uint32_t)text, 0, tv::kTypeText};
}
TV_ALWAYS_INLINE ArgTriple ByteSetArg(const void* set) {
  return ArgTriple{(uint32_t)set, 0, tv::kTypeByteSet};
}
TV_ALWAYS_INLINE ArgTriple OmittedArg() { return ArgTriple{0, 0, tv::kTypeOmitted}; }

// UnitRefs: window id, unit id, the kind's library type code.
TV_ALWAYS_INLINE ArgTriple MainWindowRef() {
  return ArgTriple{TV_ID(__tv_unit_52010001), TV_ID(__tv_unit_06010000), TV_ID(__tv_type_00010001)};
}
TV_ALWAYS_INLINE ArgTriple StatusLabelRef() {
  return ArgTriple{TV_ID(__tv_unit_52010001), TV_ID(__tv_unit_1601000c), TV_ID(__tv_type_0001000a)};
}

// A text or byte set the runtime handed over is released only when it is
// not null; the runtime is never given null to release.
TV_ALWAYS_INLINE void ReleaseIfSet(const void* value) {
  if (value != 0) ServiceRelease(value);
}
