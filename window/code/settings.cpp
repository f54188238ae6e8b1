// Window event 0 sets the program's state up and fills the five key fields
// from set.ini; window event 2 writes them back. Both walk the same five
// rows (key name, field) in the same order, building the settings path
// afresh for each row.
//
// Program code: freestanding, built with TV_CODE_FLAGS, never linked.
#include "image/code/constants.h"
#include "image/code/globals.h"
#include "image/code/routines.h"
#include "image/code/services.h"

namespace {

// The run directory joined with "\set.ini"; the directory text is released
// once joined. The caller releases the path.
TV_ALWAYS_INLINE char* BuildSettingsPath() {
  const char* dir = (const char*)KcoreCommand0(tv::kCmdProgramDir, 0);
  const char* parts[2] = {dir, SettingsFileSuffix};
  char* path = ConcatTexts(2, parts);
  ReleaseIfSet(dir);
  return path;
}

// Pins the path argument, the key and the section in that order, so that
// the code refers to EmptyText, then the key, then the section: the const
// pool keeps its items in order of first reference.
TV_ALWAYS_INLINE const char* PinKeyArguments(const char*& pathArg, const char*& key) {
  const char* section = SettingsSection;
  __asm__ volatile("" : "+r"(pathArg));
  __asm__ volatile("" : "+r"(key));
  __asm__ volatile("" : "+r"(section));
  return section;
}

// Stores the field's text as the key's value.
TV_ALWAYS_INLINE void SaveKeyField(uint32_t unit, const char* key) {
  char* path = BuildSettingsPath();
  const char* value = (const char*)ServiceReadProperty(TV_ID(__tv_unit_52010001), unit,
                                                       kTextProperty, kPropertyAccess);
  const char* pathArg = OrEmptyText(path);
  const char* section = PinKeyArguments(pathArg, key);
  KcoreCommand4(tv::kCmdWriteSetting, 4, TextArg(pathArg), TextArg(section),
                TextArg(key), TextArg(OrEmptyText(value)));
  ReleaseIfSet(path);
  ReleaseIfSet(value);
}

// Puts the key's stored value into the field exactly as read, null
// included (no default is passed, so a missing key gives what the runtime
// gives for it).
TV_ALWAYS_INLINE void LoadKeyField(uint32_t unit, const char* key) {
  char* path = BuildSettingsPath();
  const char* value =
      (const char*)KcoreCommand4(tv::kCmdReadSetting, 4, TextArg(OrEmptyText(path)),
                                 TextArg(SettingsSection), TextArg(key), OmittedArg());
  ReleaseIfSet(path);
  ServiceWriteProperty(TV_ID(__tv_unit_52010001), unit, kTextProperty, kPropertyAccess,
                       (uint32_t)value, 0);
  ReleaseIfSet(value);
}

}  // namespace

// MainWindow event 2: every run writes all five keys.
TV_ROUTINE void SaveKeySettings() {
  SaveKeyField(TV_ID(__tv_unit_16010006), SelectAllKeyName);
  SaveKeyField(TV_ID(__tv_unit_16013772), NetKeyName);
  SaveKeyField(TV_ID(__tv_unit_16013774), ShovelKeyName);
  SaveKeyField(TV_ID(__tv_unit_1601000a), NetHotkeyName);
  SaveKeyField(TV_ID(__tv_unit_1601000b), ShovelHotkeyName);
}

// MainWindow event 0: registers the toggle hotkey (modifier 1, key 13) with
// 标签_状态 as its feedback unit, starts with remapping off and no action
// running, and loads the key fields. It never waits, so no other handler
// runs inside it.
TV_ROUTINE void SetUpMainWindow() {
  uint32_t window = KcoreCommand1(tv::kCmdUnitHandle, 1, MainWindowRef());
  uint32_t label = KcoreCommand1(tv::kCmdUnitHandle, 1, StatusLabelRef());
  ToggleHotkeyId = LibraryCommand4(TV_ID(__tv_lib_sysutil), tv::kCmdRegisterHotkey, 4,
                                   IntArg(window), IntArg(label), IntArg(1), IntArg(13));
  RemapEnabled = 0;
  ActionReady = 1;
  LoadKeyField(TV_ID(__tv_unit_16010006), SelectAllKeyName);
  LoadKeyField(TV_ID(__tv_unit_16013772), NetKeyName);
  LoadKeyField(TV_ID(__tv_unit_16013774), ShovelKeyName);
  LoadKeyField(TV_ID(__tv_unit_1601000a), NetHotkeyName);
  LoadKeyField(TV_ID(__tv_unit_1601000b), ShovelHotkeyName);
}
