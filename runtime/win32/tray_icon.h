// The program's one icon in the notification area. Placing it again while it
// is there changes it in place (one icon, never a second); it goes on
// Remove() or with the object.
//
// The request outlives a refusal and the shell itself: the shell holds icons
// only for as long as it runs, and a shell that starts (again, or for the
// first time) announces itself with TaskbarCreated, holding none. AddAgain()
// then hands it the icon last asked for.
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

  // Asks for `icon` with `tip`; clicks come to `owner` as `callbackMessage`.
  // True when the shell shows it; the request is kept either way.
  bool Place(HWND owner, UINT callbackMessage, UniqueIcon icon, const std::wstring& tip);
  // Hands the icon asked for to a shell that has just started. True when it
  // shows it; false when it refuses or nothing was asked for.
  bool AddAgain();
  // Whether an icon was asked for, and whether the shell took it.
  bool Requested() const { return owner_ != nullptr; }
  bool Shown() const { return shown_; }
  void Remove();

 private:
  static constexpr UINT kIconId = 1;
  // Changes the icon when the shell holds it, adds it when not.
  bool Show();

  HWND owner_ = nullptr;
  UINT callbackMessage_ = 0;
  UniqueIcon icon_;
  std::wstring tip_;
  bool shown_ = false;
};

}  // namespace tv::rt::win32
