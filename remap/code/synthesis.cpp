// Key and mouse-button synthesis through keybd_event and mouse_event. Every
// hold and pause is a WaitPumpingMessages wait in milliseconds, so the
// window keeps handling messages between the events.
//
// Program code: freestanding, built with TV_CODE_FLAGS, never linked.
#include "image/code/routines.h"
#include "image/code/services.h"

namespace {

enum : uint32_t {
  kMapVkToScanCode = 0,  // MAPVK_VK_TO_VSC
  kMapVkToChar = 2,      // MAPVK_VK_TO_CHAR
  kKeyExtended = 0x1,    // KEYEVENTF_EXTENDEDKEY
  kKeyUp = 0x2,          // KEYEVENTF_KEYUP
};
enum : int32_t { kDefaultHold = 50 };  // ms

enum KeyMode : int32_t { kKeyTapDefault = 0, kKeyPressOnly = 3, kKeyReleaseOnly = 4 };
enum MouseOp : int32_t {
  kMouseClickDefault = 0,
  kMouseClick = 1,
  kMouseDoubleClick = 2,
  kMousePressOnly = 3,
  kMouseReleaseOnly = 4,
};

// One key event; the scan code is fetched right before it. keybd_event
// takes the key and the scan code as bytes.
TV_ALWAYS_INLINE void KeyEvent(uint32_t key, uint32_t flags) {
  uint32_t scan = CallDllCommand(TV_ID(__tv_dll_MapVirtualKeyA), 2, key, kMapVkToScanCode);
  CallDllCommand(TV_ID(__tv_dll_keybd_event), 4, key & 0xFF, scan & 0xFF, flags, 0);
}

TV_ALWAYS_INLINE void MouseEvent(uint32_t flags) {
  CallDllCommand(TV_ID(__tv_dll_mouse_event), 5, flags, 0, 0, 0, 0);
}

TV_ALWAYS_INLINE void WaitMilliseconds(int32_t amount) { WaitPumpingMessages(amount, 0, 0); }

// Press, hold, release; no wait after the release.
TV_ALWAYS_INLINE void Click(uint32_t down, uint32_t up, int32_t hold) {
  MouseEvent(down);
  WaitMilliseconds(hold);
  MouseEvent(up);
}

}  // namespace

// Emits a press (mode 3), a release (mode 4) or a tap held `mode` ms with
// as long a wait after the release (mode 0 means 50). A left-out extended
// flag is worked out from the key: extended when it has no character.
TV_ROUTINE void SendKey(uint32_t key, int32_t mode, uint32_t /*modeGiven*/, uint32_t extended,
                        uint32_t extendedGiven) {
  if (mode == kKeyTapDefault) mode = kDefaultHold;
  if (!extendedGiven) extended = IsKeyWithoutCharacter(key);
  uint32_t press = extended != 0 ? (uint32_t)kKeyExtended : 0;
  uint32_t release = press | kKeyUp;
  if (mode == kKeyPressOnly) {
    KeyEvent(key, press);
  } else if (mode == kKeyReleaseOnly) {
    KeyEvent(key, release);
  } else {
    KeyEvent(key, press);
    WaitMilliseconds(mode);
    KeyEvent(key, release);
    WaitMilliseconds(mode);
  }
}

// 1 when the keyboard layout reports no character for the key, else 0.
TV_ROUTINE uint32_t IsKeyWithoutCharacter(uint32_t key) {
  return MapKeyToLowerCharacter(key) == 0 ? 1 : 0;
}

// The key's character as MapVirtualKeyA reports it, A to Z lowered to a to z.
TV_ROUTINE uint32_t MapKeyToLowerCharacter(uint32_t key) {
  int32_t c = (int32_t)CallDllCommand(TV_ID(__tv_dll_MapVirtualKeyA), 2, key, kMapVkToChar);
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  return (uint32_t)c;
}

// Emits a click, a double click, a press or a release of the left (0 or
// 1), right (2) or middle (3) button at the cursor. A left-out hold is
// 50 ms; a given hold is used as it is. Other buttons or operations emit
// nothing.
TV_ROUTINE void SendMouseButton(int32_t button, uint32_t /*buttonGiven*/, int32_t operation,
                                uint32_t /*operationGiven*/, int32_t hold, uint32_t holdGiven) {
  if (!holdGiven) hold = kDefaultHold;
  uint32_t down, up;
  if (button == 0 || button == 1) {
    down = 0x2;  // MOUSEEVENTF_LEFTDOWN
    up = 0x4;    // MOUSEEVENTF_LEFTUP
  } else if (button == 3) {
    down = 0x20;  // MOUSEEVENTF_MIDDLEDOWN
    up = 0x40;    // MOUSEEVENTF_MIDDLEUP
  } else if (button == 2) {
    down = 0x8;  // MOUSEEVENTF_RIGHTDOWN
    up = 0x10;   // MOUSEEVENTF_RIGHTUP
  } else {
    return;
  }
  if (operation == kMousePressOnly) {
    MouseEvent(down);
  } else if (operation == kMouseReleaseOnly) {
    MouseEvent(up);
  } else if (operation == kMouseClickDefault || operation == kMouseClick) {
    Click(down, up, hold);
  } else if (operation == kMouseDoubleClick) {
    Click(down, up, hold);
    WaitMilliseconds((int32_t)CallDllCommand(TV_ID(__tv_dll_GetDoubleClickTime), 0));
    Click(down, up, hold);
  }
}
