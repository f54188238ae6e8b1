// The image's start code, its initialisers and its exit routine.
//
// StartImage resets the FPU, gives every array global its own empty array,
// registers ReleaseModuleGlobals as the exit routine, runs the three
// initialisers, has the runtime load and show MainWindow, runs the message
// loop and then ends the program. The module globals are set here and
// released by the exit routine; no other code touches them.
//
// Program code: freestanding, built with TV_CODE_FLAGS, never linked.
#include "image/code/constants.h"
#include "image/code/globals.h"
#include "image/code/memory.h"
#include "image/code/routines.h"
#include "image/code/services.h"

namespace {

// What an array global's elements hold, and so how they are released.
enum ElementKind {
  kOwnedBlocks,            // a text or byte set address, or 0
  kValues,                 // 32-bit values: nothing to release
  kRecords,                // the address of an 8- or 12-byte record, never 0
  kRecordsWithOwnedField,  // a 12-byte record whose first field is owned
};

// A new block holding the empty array {1, 0}.
TV_ALWAYS_INLINE uint32_t* NewEmptyArray() {
  uint32_t* block = (uint32_t*)ServiceAllocate(8);
  block[0] = 1;
  block[1] = 0;
  return block;
}

// A new copy of a byte set: 8 bytes plus its stored length.
__attribute__((noipa)) uint32_t* CopyByteSet(const uint32_t* set) {
  uint32_t size = 8 + set[1];
  uint32_t* copy = (uint32_t*)ServiceAllocate(size);
  memcpy(copy, set, size);
  return copy;
}

// Releases an array's elements by their kind, first to last. Counting them
// is part of the work even for an array of values.
__attribute__((noipa)) void ReleaseElements(const uint32_t* array, ElementKind kind) {
  uint32_t* element = 0;
  uint32_t count = CountArrayElements(array, &element);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t value = element[i];
    if (kind == kOwnedBlocks) {
      ReleaseIfSet((const void*)value);
    } else if (kind == kRecords) {
      ServiceRelease((const void*)value);
    } else if (kind == kRecordsWithOwnedField) {
      ReleaseIfSet((const void*)((const uint32_t*)value)[0]);
      ServiceRelease((const void*)value);
    }
  }
}

TV_ALWAYS_INLINE void ResetText(const char*& global) {
  ReleaseIfSet(global);
  global = EmptyText;
}

TV_ALWAYS_INLINE void ResetByteSet(uint32_t*& global) {
  uint32_t* copy = CopyByteSet(EmptyByteSet);
  ReleaseIfSet(global);
  global = copy;
}

// An array global is never null once InitGlobalArrays has run, so its old
// block is released without a test.
TV_ALWAYS_INLINE void ResetArray(uint32_t*& global, ElementKind kind) {
  uint32_t* fresh = NewEmptyArray();
  ReleaseElements(global, kind);
  ServiceRelease(global);
  global = fresh;
}

TV_ALWAYS_INLINE void ReleaseArray(uint32_t* array, ElementKind kind) {
  if (kind != kValues) ReleaseElements(array, kind);
  ServiceRelease(array);
}

TV_ALWAYS_INLINE void InitArray(uint32_t*& global) {
  global = (uint32_t*)ServiceAllocate(8);
  memcpy(global, EmptyByteSet, 8);
}

}  // namespace

TV_ROUTINE void StartImage() {
  // Direction flag clear; FPU: no pending exceptions, all masked, round to
  // nearest, 64-bit precision.
  __asm__ volatile("cld\n\tfninit");
  InitGlobalArrays();
  ServiceSelect(tv::kSelectorExitRoutine, (uint32_t)&ReleaseModuleGlobals);
  RunPreInit();
  InitModuleGlobals();
  RunPostInit();
  ServiceLoadWindow(TV_ID(__tv_unit_52010001));
  ServiceMessageLoop(0);
  ServiceEndProgram(0);
}

// Each array global gets its own empty array. The globals are still 0, so
// nothing is released.
TV_ROUTINE void InitGlobalArrays() {
  InitArray(ModuleArray1);
  InitArray(ModuleArray2);
  InitArray(ModuleArray3);
  InitArray(ModuleArray4);
  InitArray(ModuleArray5);
  InitArray(ModuleArray6);
  InitArray(ModuleArray7);
  InitArray(ModuleArray8);
  InitArray(ModuleArray9);
  InitArray(ModuleArray10);
  InitArray(ModuleArray11);
}

TV_ROUTINE uint32_t RunPreInit() {
  RunPreInitBody();
  return 0;
}

TV_ROUTINE void RunPreInitBody() {}

TV_ROUTINE uint32_t InitModuleGlobals() {
  ResetModuleGlobals();
  ModuleInitWord1 = 1;
  ModuleInitWord2 = 10;
  ModuleInitWord3 = 1;
  ModuleInitWord4 = 20;
  RunModuleInitBody();
  return 0;
}

TV_ROUTINE void RunModuleInitBody() {}

TV_ROUTINE uint32_t RunPostInit() {
  RunPostInitBody();
  return 0;
}

TV_ROUTINE void RunPostInitBody() {}

// Gives every module global its value after start-up, releasing what it
// held before.
TV_ROUTINE void ResetModuleGlobals() {
  ResetText(ModuleText1);
  ResetByteSet(ModuleByteSet1);
  ResetByteSet(ModuleByteSet2);
  ResetByteSet(ModuleByteSet3);
  ResetText(ModuleText2);
  ResetArray(ModuleArray1, kOwnedBlocks);
  ResetArray(ModuleArray2, kOwnedBlocks);
  ResetArray(ModuleArray3, kValues);
  ResetArray(ModuleArray4, kValues);
  ResetArray(ModuleArray5, kOwnedBlocks);
  ResetArray(ModuleArray6, kValues);
  ResetArray(ModuleArray7, kRecords);
  ResetArray(ModuleArray8, kRecords);
  ResetArray(ModuleArray9, kRecordsWithOwnedField);
  ResetArray(ModuleArray10, kOwnedBlocks);
  ResetArray(ModuleArray11, kRecords);
  ModuleInteger1 = 4096;
  ModuleInteger2 = 4096;
}

// Element count of an ArrayValue: the 32-bit product of its dimension
// sizes; 0 for null or no dimensions. The elements start right after the
// sizes.
TV_ROUTINE uint32_t CountArrayElements(const uint32_t* array, uint32_t** first) {
  *first = 0;
  if (array == 0) return 0;
  uint32_t dimensions = array[0];
  if (dimensions == 0) return 0;
  uint32_t count = 1;
  for (uint32_t i = 1; i <= dimensions; ++i) count *= array[i];
  *first = (uint32_t*)array + 1 + dimensions;
  return count;
}

// The exit routine: releases what the module globals hold, in place order.
// It runs once and leaves the released addresses in the globals.
TV_ROUTINE void ReleaseModuleGlobals() {
  ReleaseIfSet(ModuleText1);
  ReleaseIfSet(ModuleByteSet1);
  ReleaseIfSet(ModuleByteSet2);
  ReleaseIfSet(ModuleByteSet3);
  ReleaseIfSet(ModuleText2);
  ReleaseArray(ModuleArray1, kOwnedBlocks);
  ReleaseArray(ModuleArray2, kOwnedBlocks);
  ReleaseArray(ModuleArray3, kValues);
  ReleaseArray(ModuleArray4, kValues);
  ReleaseArray(ModuleArray5, kOwnedBlocks);
  ReleaseArray(ModuleArray6, kValues);
  ReleaseArray(ModuleArray7, kRecords);
  ReleaseArray(ModuleArray8, kRecords);
  ReleaseArray(ModuleArray9, kRecordsWithOwnedField);
  ReleaseArray(ModuleArray10, kOwnedBlocks);
  ReleaseArray(ModuleArray11, kRecords);
}
