// The program's globals. The image writer lays them out in var order (one
// 4-byte place each, in the order listed here) and the runtime provides the
// area zero-filled, so every global is 0 when StartImage begins.
#pragma once

#include <stdint.h>

extern "C" {

// Hotkey dispatch and the on/off toggle.
extern uint32_t TabActionHotkeyId;
extern uint32_t OneKeyActionHotkeyId;
extern uint32_t ToggleHotkeyId;
// 1 when no remap action runs, 0 while one runs (and until window event 0).
extern uint32_t ActionReady;
// 1 when remapping is on; any other value is off.
extern uint32_t RemapEnabled;

// Module state owned by start-up and the exit routine; nothing else reads it.
extern uint16_t ModuleInitWord1;
extern uint16_t ModuleInitWord2;
extern uint16_t ModuleInitWord3;
extern uint16_t ModuleInitWord4;
extern const char* ModuleText1;
extern uint32_t* ModuleByteSet1;
extern uint32_t* ModuleByteSet2;
extern uint32_t* ModuleByteSet3;
extern const char* ModuleText2;
extern uint32_t* ModuleArray1;   // owned blocks
extern uint32_t* ModuleArray2;   // owned blocks
extern uint32_t* ModuleArray3;   // 32-bit values
extern uint32_t* ModuleArray4;   // 32-bit values
extern uint32_t* ModuleArray5;   // owned blocks
extern uint32_t* ModuleArray6;   // 32-bit values
extern uint32_t* ModuleArray7;   // 8-byte records
extern uint32_t* ModuleArray8;   // 8-byte records
extern uint32_t* ModuleArray9;   // 12-byte records, first field owned
extern uint32_t* ModuleArray10;  // owned blocks
extern uint32_t* ModuleArray11;  // 12-byte records
extern uint32_t ModuleInteger1;
extern uint32_t ModuleInteger2;

}  // extern "C"
