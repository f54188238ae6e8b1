// The tables that this program's image carries: its declared Windows
// functions, its support libraries and its globals in var order. The image
// writer lays them out; tests compare the built image against them.
#pragma once

#include <cstdint>

namespace tv::image {

// DLL commands, by index. None names a module: the runtime finds each
// function by name among the Windows libraries.
constexpr const char* kDllCommandNames[] = {
    "MapVirtualKeyA",            // 0
    "keybd_event",               // 1
    "CreateWaitableTimerA",      // 2
    "SetWaitableTimer",          // 3
    "MsgWaitForMultipleObjects", // 4
    "CloseHandle",               // 5
    "mouse_event",               // 6
    "GetDoubleClickTime",        // 7
};
constexpr uint32_t kDllCommandCount = 8;

struct LibraryRecord {
  const char* name;
  const char* guid;         // 32 hex digits, case as stored
  uint32_t major, minor;
  const char* description;  // GBK bytes
};

// Support libraries, by index. kcore (index 0) has its own service slot;
// the code passes the index of the others to slot 2.
constexpr LibraryRecord kLibraries[] = {
    {"kcore", "5b7c1e90a4d34f2f8e61c0d29a3b7f44", 5, 0,
     "\xcf\xb5\xcd\xb3\xbb\xf9\xb4\xa1\xb9\xa6\xc4\xdc\xbf\xe2"},          // 系统基础功能库
    {"sysutil", "C38E0F5A1B7D4E6C9A2F84D0E5B3716A", 3, 0,
     "\xcf\xb5\xcd\xb3\xb9\xa4\xbe\xdf\xb9\xa6\xc4\xdc\xbf\xe2\xd2\xbb"},  // 系统工具功能库一
    {"misc", "7E2D94B1C6A04F3B8D15E9A0C27F4B83", 3, 0,
     "\xd4\xd3\xcf\xee\xb8\xa8\xd6\xfa\xb9\xa6\xc4\xdc\xbf\xe2"},          // 杂项辅助功能库
    {"xapi", "2A6F0C3E9B1D47E5A8C4F61B0D7E3925", 3, 0,
     "\xbd\xd3\xbf\xda\xb5\xf7\xd3\xc3\xb9\xa6\xc4\xdc\xbf\xe2"},          // 接口调用功能库
};
constexpr uint32_t kLibraryCount = 4;
constexpr uint32_t kLibSysutil = 1;
constexpr uint32_t kLibMisc = 2;

// The constant items the code refers to, by the names of their definitions
// in the program code, in const-segment order (the order in which the code
// first refers to them). The DLL commands' API names follow them. These are
// the only constants the image writer takes into the const segment.
constexpr const char* kConstItemNames[] = {
    "TrayTipText",            // "Tarvolin "
    "EmptyByteSet",           // {1, 0}
    "SettingsFileSuffix",     // "\set.ini"
    "EmptyText",              // ""
    "SelectAllKeyName",       // 选择所有单位
    "SettingsSection",        // 改键
    "NetKeyName",             // 大地之缚_原键
    "ShovelKeyName",          // 忽悠_原键
    "NetHotkeyName",          // 大地之缚_TAB
    "ShovelHotkeyName",       // 忽悠_一键
    "MicrosecondsToDueTime",  // -10.0
    "MillisecondsToDueTime",  // -10000.0
    "OffSoundSuffix",         // "\off.mp3"
    "StatusOffText",          // 状态：关闭
    "OnSoundSuffix",          // "\on.mp3"
    "StatusOnText",           // 状态：开启
};
constexpr uint32_t kConstItemCount = 16;
static_assert(sizeof kConstItemNames / sizeof kConstItemNames[0] == kConstItemCount);

// Globals, one 4-byte place each, in var order (place n at 4 * (n - 1)).
constexpr const char* kGlobalNames[] = {
    "TabActionHotkeyId", "OneKeyActionHotkeyId", "ToggleHotkeyId", "ActionReady",
    "RemapEnabled",
    "ModuleInitWord1", "ModuleInitWord2", "ModuleInitWord3", "ModuleInitWord4",
    "ModuleText1", "ModuleByteSet1", "ModuleByteSet2", "ModuleByteSet3", "ModuleText2",
    "ModuleArray1", "ModuleArray2", "ModuleArray3", "ModuleArray4", "ModuleArray5",
    "ModuleArray6", "ModuleArray7", "ModuleArray8", "ModuleArray9", "ModuleArray10",
    "ModuleArray11",
    "ModuleInteger1", "ModuleInteger2",
};
constexpr uint32_t kGlobalCount = 27;
constexpr uint32_t kVarSize = 4 * kGlobalCount;

}  // namespace tv::image
