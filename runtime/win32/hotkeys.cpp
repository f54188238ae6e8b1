/*
 * Keeps a map from each registered hotkey id to its two windows. Register hands out rising ids,
 * Remove and Feedback look them up, and RemoveAll unregisters whatever is left.
 */
#include "runtime/win32/hotkeys.h"

#include "image/code/contract.h"

namespace tv::rt::win32 {

UINT WindowsModifiers(uint32_t bits) {
  UINT mods = 0;
  if (bits & kHotkeyCtrl) mods |= MOD_CONTROL;
  if (bits & kHotkeyShift) mods |= MOD_SHIFT;
  if (bits & kHotkeyAlt) mods |= MOD_ALT;
  return mods;
}

uint32_t HotkeyTable::Register(HWND window, HWND feedback, uint32_t modifierBits, uint32_t key) {
  if (nextId_ > kLastId) return 0;
  const uint32_t id = nextId_;
  if (!RegisterHotKey(window, static_cast<int>(id), WindowsModifiers(modifierBits), key)) return 0;
  // Advances only after success, so a refused key uses up no id.
  ++nextId_;
  live_[id] = Entry{window, feedback};
  return id;
}

bool HotkeyTable::Remove(uint32_t id) {
  auto it = live_.find(id);
  if (it == live_.end()) return false;
  // Windows identifies a hotkey by window and id together.
  UnregisterHotKey(it->second.window, static_cast<int>(id));
  live_.erase(it);
  return true;
}

void HotkeyTable::RemoveAll() {
  for (const auto& [id, entry] : live_) UnregisterHotKey(entry.window, static_cast<int>(id));
  live_.clear();
}

HWND HotkeyTable::Feedback(uint32_t id) const {
  auto it = live_.find(id);
  return it == live_.end() ? nullptr : it->second.feedback;
}

}  // namespace tv::rt::win32
