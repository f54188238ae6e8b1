// The call contract between the image's code and the runtime.
//
// Included by the program code (freestanding, g++ -m32 -ffreestanding) and by
// the runtime (hosted, Linux i386 and mingw i686). It fixes:
//  - the service slot numbers and how each slot is called,
//  - ArgTriple and the type codes of runtime command arguments,
//  - the command numbers of the support libraries,
//  - the reserved symbols through which the compiler hands identifiers to the
//    image writer (unit ids, DLL-command indices, library indices, kind type
//    codes), which become the four relocation groups.
//
// Register convention of a service call (both sides follow it):
//  - the inputs go on the stack, first input at the lowest address; the caller
//    removes them afterwards (also after slots 2 and 3);
//  - side values travel in registers: EAX = DLL-command index (slot 1),
//    command number (slot 3), selector (slot 12); slot 2: EAX = library
//    index, EDX = command number;
//  - the result comes back in EAX; EBX, ESI, EDI and EBP survive every call;
//  - slot 1 lets the Windows function consume its own parameters (stdcall),
//    so the caller's stack check sees the real stack height.
// Image subroutines and event handlers are stdcall: arguments on the stack,
// removed by the callee.
#pragma once

#include <stdint.h>

namespace tv {

// Service slots (index into the ServiceTable of the help segment).
enum ServiceSlot : uint32_t {
  kSlotFault = 0,        // (fault number)
  kSlotDllCommand = 1,   // EAX index; the API's own parameters
  kSlotLibCommand = 2,   // EAX library, EDX command; count, triples
  kSlotKcoreCommand = 3, // EAX command; count, triples
  kSlotReadProperty = 4, // (window, unit, property, -1) -> value
  kSlotWriteProperty = 5,// (window, unit, property, -1, low, high)
  kSlotAllocate = 6,     // (byte count) -> block, never null
  kSlotRelease = 8,      // (address); const addresses are left alone
  kSlotEndProgram = 9,   // (0)
  kSlotMessageLoop = 10, // (0)
  kSlotLoadWindow = 11,  // (window id)
  kSlotSelector = 12,    // EAX selector; (argument)
};
constexpr uint32_t kSelectorExitRoutine = 3;
constexpr uint32_t kFaultDllStack = 6;

// ArgTriple type codes.
constexpr uint32_t kTypeOmitted = 0;
constexpr uint32_t kTypeInt = 0x80000301u;
constexpr uint32_t kTypeText = 0x80000004u;
constexpr uint32_t kTypeByteSet = 0x80000005u;

// One argument of a runtime command: low dword, high dword, type code. An
// argument list is a u32 count followed by the triples, first argument first.
struct ArgTriple {
  uint32_t low;
  uint32_t high;
  uint32_t type;
};
static_assert(sizeof(ArgTriple) == 12, "ArgTriple is three dwords");

// Core library (kcore) commands, through slot 3.
enum KcoreCommand : uint32_t {
  kCmdProgramDir = 0x104,      // () -> text, no trailing separator
  kCmdCharCode = 0x144,        // (text, omitted) -> code of the first character
  kCmdDispatch = 0x350,        // () dispatch waiting messages, run handlers
  kCmdUnitHandle = 0x35c,      // (UnitRef) -> window handle
  kCmdPlaySound = 0x6bc,       // (omitted, path) play without blocking
  kCmdTrayIcon = 0x708,        // (UnitRef, byte set icon, text tip)
  kCmdReadSetting = 0x8c8,     // (path, section, key, omitted) -> text
  kCmdWriteSetting = 0x8cc,    // (path, section, key, value)
};
// sysutil commands (library index 1), misc (library index 2), through slot 2.
constexpr uint32_t kCmdRegisterHotkey = 0x28;  // (window, feedback unit, modifier, key) -> id
constexpr uint32_t kCmdRemoveHotkey = 0x2c;    // (window, id)
constexpr uint32_t kCmdMiscPause = 0x1c;       // (milliseconds)

// Hotkey modifier bits as sysutil reads them.
constexpr uint32_t kHotkeyCtrl = 1;
constexpr uint32_t kHotkeyShift = 2;
constexpr uint32_t kHotkeyAlt = 4;

// ByteSet and array blocks: u32 dimension count (1), u32 length, bytes.
struct ByteSetHeader {
  uint32_t dimensions;
  uint32_t length;
};

// Reserved symbol prefixes. The program code names an identifier as the
// address of an undefined symbol; the image writer stores the identifier in
// the field and lists the field in the matching relocation group:
//   __tv_unit_XXXXXXXX   unit or window id (hex, 8 digits, lower case)
//   __tv_dll_NAME        DLL command by API name
//   __tv_lib_NAME        support library by name
//   __tv_type_XXXXXXXX   unit kind type code (hex, 8 digits, lower case)
// Calls to __tv_slotN become relative calls to the service stub of slot N.
#define TV_UNIT_PREFIX "__tv_unit_"
#define TV_DLL_PREFIX "__tv_dll_"
#define TV_LIB_PREFIX "__tv_lib_"
#define TV_TYPE_PREFIX "__tv_type_"
#define TV_SLOT_PREFIX "__tv_slot"

}  // namespace tv
