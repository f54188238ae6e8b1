// The constant items the program code refers to. They are defined in
// constants.cpp, away from the code that uses them, so that the compiler
// cannot fold their values into instructions: every use stays a reference
// to the item, which the image writer turns into a const-pool address.
// image/program_tables.h lists them by name in const-segment order; the
// image writer refuses any other constant, so every constant the code needs
// is defined here.
#pragma once

#include <stdint.h>

#include "image/code/services.h"

extern "C" {

extern const char EmptyText[];          // ""
extern const uint32_t EmptyByteSet[2];  // {1, 0}: also the empty array

extern const char TrayTipText[];  // "Tarvolin "

extern const char SettingsFileSuffix[];  // "\set.ini"
extern const char SettingsSection[];     // "改键"
extern const char SelectAllKeyName[];    // "选择所有单位"
extern const char NetKeyName[];          // "大地之缚_原键"
extern const char ShovelKeyName[];       // "忽悠_原键"
extern const char NetHotkeyName[];       // "大地之缚_TAB"
extern const char ShovelHotkeyName[];    // "忽悠_一键"

extern const double MicrosecondsToDueTime;  // -10.0
extern const double MillisecondsToDueTime;  // -10000.0

extern const char OffSoundSuffix[];  // "\off.mp3"
extern const char StatusOffText[];   // "状态：关闭"
extern const char OnSoundSuffix[];   // "\on.mp3"
extern const char StatusOnText[];    // "状态：开启"

}  // extern "C"

// A text or byte set held in a variable goes to a runtime command as the
// empty constant when it is null; the variable keeps its null.
TV_ALWAYS_INLINE const char* OrEmptyText(const char* text) { return text ? text : EmptyText; }
TV_ALWAYS_INLINE const void* OrEmptyByteSet(const void* set) { return set ? set : EmptyByteSet; }
