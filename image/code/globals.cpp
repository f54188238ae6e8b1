// The program's globals, each defined once and zero-initialised (the image
// stores no bytes for them). Their var order is the image writer's globals
// table, not the order of these definitions.
#include "image/code/globals.h"

extern "C" {

uint32_t TabActionHotkeyId;
uint32_t OneKeyActionHotkeyId;
uint32_t ToggleHotkeyId;
uint32_t ActionReady;
uint32_t RemapEnabled;

uint16_t ModuleInitWord1;
uint16_t ModuleInitWord2;
uint16_t ModuleInitWord3;
uint16_t ModuleInitWord4;
const char* ModuleText1;
uint32_t* ModuleByteSet1;
uint32_t* ModuleByteSet2;
uint32_t* ModuleByteSet3;
const char* ModuleText2;
uint32_t* ModuleArray1;
uint32_t* ModuleArray2;
uint32_t* ModuleArray3;
uint32_t* ModuleArray4;
uint32_t* ModuleArray5;
uint32_t* ModuleArray6;
uint32_t* ModuleArray7;
uint32_t* ModuleArray8;
uint32_t* ModuleArray9;
uint32_t* ModuleArray10;
uint32_t* ModuleArray11;
uint32_t ModuleInteger1;
uint32_t ModuleInteger2;

}  // extern "C"
