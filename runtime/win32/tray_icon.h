// The program's one icon in the notification area. Placing it again while it
// is there changes it in place (one icon, never a second); it goes on
// Remove() or with the object.
#pragma once

#include <string>

#include "runtime/win32/handles.h"

namespace tv::rt::win32 {

class TrayIcon {
 public:
  TrayIcon() = default;
  ~TrayIcon() { Remove(); }
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Shows `icon` with `tip`; clicks come to `owner` as `callbackMessage`.
  bool Place(HWND owner, UINT callbackMessage, UniqueIcon icon, const std::wstring& tip);
  void Remove();

 private:
  static constexpr UINT kIconId = 1;
  HWND owner_ = nullptr;
  UniqueIcon icon_;
};

}  // namespace tv::rt::win32
