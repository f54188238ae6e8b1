// Hotkey presses come back as event 0 of 标签_状态 with the hotkey's id;
// DispatchHotkey runs the matching action or the on/off toggle.
// ToggleRemapping registers the two action hotkeys (keys from the hotkey
// fields, read at switch-on) or removes them, plays on.mp3 or off.mp3 and
// shows the state in 标签_状态.
//
// Program code: freestanding, built with TV_CODE_FLAGS, never linked.
#include "image/code/constants.h"
#include "image/code/globals.h"
#include "image/code/routines.h"
#include "image/code/services.h"
#include "remap/code/key_field.h"

namespace {

TV_ALWAYS_INLINE uint32_t UnitHandle(ArgTriple unit) {
  return KcoreCommand1(tv::kCmdUnitHandle, 1, unit);
}

TV_ALWAYS_INLINE void RemoveHotkey(uint32_t window, uint32_t hotkeyId) {
  LibraryCommand2(TV_ID(__tv_lib_sysutil), tv::kCmdRemoveHotkey, 2, IntArg(window),
                  IntArg(hotkeyId));
}

// Registers a hotkey without modifier whose presses come back through
// 标签_状态; gives its id.
TV_ALWAYS_INLINE uint32_t RegisterActionHotkey(uint32_t window, uint32_t label, uint32_t key) {
  return LibraryCommand4(TV_ID(__tv_lib_sysutil), tv::kCmdRegisterHotkey, 4, IntArg(window),
                         IntArg(label), IntArg(0), IntArg(key));
}

// Plays the sound file of the run directory named by `suffix`.
TV_ALWAYS_INLINE void PlaySound(const char* suffix) {
  const char* dir = (const char*)KcoreCommand0(tv::kCmdProgramDir, 0);
  const char* parts[2] = {dir, suffix};
  char* path = ConcatTexts(2, parts);
  ReleaseIfSet(dir);
  KcoreCommand2(tv::kCmdPlaySound, 2, OmittedArg(), TextArg(OrEmptyText(path)));
  ReleaseIfSet(path);
}

TV_ALWAYS_INLINE void ShowStatus(const char* text) {
  ServiceWriteProperty(TV_ID(__tv_unit_52010001), TV_ID(__tv_unit_1601000c), kTextProperty,
                       kPropertyAccess, (uint32_t)text, 0);
}

// Switch-off: removes both action hotkeys by their stored ids (which stay
// in place), plays off.mp3, shows "状态：关闭" and records the state last.
__attribute__((noipa)) void SwitchRemappingOff() {
  uint32_t window = UnitHandle(MainWindowRef());
  RemoveHotkey(window, TabActionHotkeyId);
  window = UnitHandle(MainWindowRef());
  RemoveHotkey(window, OneKeyActionHotkeyId);
  PlaySound(OffSoundSuffix);
  ShowStatus(StatusOffText);
  RemapEnabled = 0;
}

// Switch-on: registers both action hotkeys with the keys the hotkey fields
// hold now (handles fetched afresh for each), records the state right after
// the second registration, then plays on.mp3 and shows "状态：开启".
__attribute__((noipa)) void SwitchRemappingOn() {
  uint32_t window = UnitHandle(MainWindowRef());
  uint32_t label = UnitHandle(StatusLabelRef());
  TabActionHotkeyId = RegisterActionHotkey(window, label, KeyFieldCode(TV_ID(__tv_unit_1601000a)));
  window = UnitHandle(MainWindowRef());
  label = UnitHandle(StatusLabelRef());
  OneKeyActionHotkeyId =
      RegisterActionHotkey(window, label, KeyFieldCode(TV_ID(__tv_unit_1601000b)));
  RemapEnabled = 1;
  PlaySound(OnSoundSuffix);
  ShowStatus(StatusOnText);
}

}  // namespace

// Three independent tests in a fixed order; each stored id is read when its
// test comes, after the routine started by the previous test has returned
// (a nested toggle may have stored new action ids meanwhile).
TV_ROUTINE void DispatchHotkey(uint32_t hotkeyId, uint32_t /*second*/) {
  if (hotkeyId == TabActionHotkeyId) RunTabAction();
  if (hotkeyId == OneKeyActionHotkeyId) RunOneKeyAction();
  if (hotkeyId == ToggleHotkeyId) ToggleRemapping();
}

// Off when RemapEnabled is 1; any other value counts as off, so the press
// switches on.
TV_ROUTINE void ToggleRemapping() {
  if (RemapEnabled == 1) {
    SwitchRemappingOff();
  } else {
    SwitchRemappingOn();
  }
}
