// The two remap actions: a hotkey press becomes a fixed, timed burst of
// synthesized input built from the key fields. ActionReady lets one action
// run at a time; a press that finds it taken is dropped.
//
// Every tap and click waits with message dispatch, so hotkey and window
// events run nested inside an action. Nothing dispatches between the test
// of ActionReady and its write.
//
// Program code: freestanding, built with TV_CODE_FLAGS, never linked.
#include "image/code/globals.h"
#include "image/code/routines.h"
#include "remap/code/key_field.h"

namespace {

enum : uint32_t {
  kTabKey = 9,   // VK_TAB
  kTapHold = 1,  // ms held, and ms after the release
  kLeftButton = 1,
  kRepetitions = 5,
  kPauseBetweenRepetitions = 100,  // misc 0x1c
};

// A tap held 1 ms, extended when the key has no character.
TV_ALWAYS_INLINE void Tap(uint32_t key) { SendKey(key, kTapHold, 1, 0, 0); }

}  // namespace

// Taps the key of 编辑框_大地之缚_原键, then Tab. The field is read before the
// first wait, so an edit during the run counts at the next run.
TV_ROUTINE void RunTabAction() {
  if (ActionReady != 1) return;
  ActionReady = 0;
  Tap(KeyFieldCode(TV_ID(__tv_unit_16013772)));
  Tap(kTabKey);
  ActionReady = 1;
}

// Taps the select-all key, then five times the key of 编辑框_忽悠_原键 (read
// anew each time) and a left click, with a Tab tap and a pause between the
// repetitions; gives ActionReady back right after the fifth click and ends
// with another tap of the select-all key, read anew.
TV_ROUTINE void RunOneKeyAction() {
  if (ActionReady != 1) return;
  ActionReady = 0;
  Tap(KeyFieldCode(TV_ID(__tv_unit_16010006)));
#pragma GCC unroll 5
  for (uint32_t repetition = 1; repetition <= kRepetitions; ++repetition) {
    Tap(KeyFieldCode(TV_ID(__tv_unit_16013774)));
    SendMouseButton(kLeftButton, 1, 0, 0, 0, 0);
    if (repetition < kRepetitions) {
      Tap(kTabKey);
      LibraryCommand1(TV_ID(__tv_lib_misc), tv::kCmdMiscPause, 1, IntArg(kPauseBetweenRepetitions));
    }
  }
  ActionReady = 1;
  Tap(KeyFieldCode(TV_ID(__tv_unit_16010006)));
}
