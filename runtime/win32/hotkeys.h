// Global hotkeys registered for the image (sysutil commands 0x28 and 0x2c).
// Each registration gets an id of its own: never 0, never handed out twice
// in a run. A press reaches the window it was registered with as WM_HOTKEY;
// the table tells which feedback unit's window the press belongs to.
#pragma once

#include <cstdint>
#include <map>

#include "runtime/win32/win32.h"

namespace tv::rt::win32 {

// The image's modifier bits (1 Ctrl, 2 Shift, 4 Alt) as MOD_ flags; other
// bits are ignored.
UINT WindowsModifiers(uint32_t bits);

class HotkeyTable {
 public:
  // Windows takes application hotkey ids from 1 up to this.
  static constexpr uint32_t kLastId = 0xBFFF;

  HotkeyTable() = default;
  ~HotkeyTable() { RemoveAll(); }
  HotkeyTable(const HotkeyTable&) = delete;
  HotkeyTable& operator=(const HotkeyTable&) = delete;

  // Registers the key with `window`; returns the new id, or 0 when Windows
  // refuses it (the key is taken, the window is not this thread's) or the
  // ids are used up.
  uint32_t Register(HWND window, HWND feedback, uint32_t modifierBits, uint32_t key);
  // Removes a live hotkey; false for an id that is not registered.
  bool Remove(uint32_t id);
  void RemoveAll();
  // The feedback window of a live hotkey, or nullptr.
  HWND Feedback(uint32_t id) const;

 private:
  struct Entry {
    HWND window;
    HWND feedback;
  };
  std::map<uint32_t, Entry> live_;
  uint32_t nextId_ = 1;
};

}  // namespace tv::rt::win32
