#include "runtime/win32/tray_icon.h"

#include <cwchar>

#include "runtime/win32/win32.h"

namespace tv::rt::win32 {

bool TrayIcon::Place(HWND owner, UINT callbackMessage, UniqueIcon icon, const std::wstring& tip) {
  if (owner_ && owner_ != owner) Remove();
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = kIconId;
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  data.uCallbackMessage = callbackMessage;
  data.hIcon = icon.get();
  const size_t room = sizeof data.szTip / sizeof data.szTip[0] - 1;
  wcsncpy(data.szTip, tip.c_str(), room);
  // Modify when it is already there; add when it is not (also when the shell
  // lost it, so the user always has a way back to the window).
  bool placed = owner_ && Shell_NotifyIconW(NIM_MODIFY, &data);
  if (!placed) placed = Shell_NotifyIconW(NIM_ADD, &data);
  if (!placed) return false;
  owner_ = owner;
  icon_ = std::move(icon);  // the previous icon is no longer shown
  return true;
}

void TrayIcon::Remove() {
  if (!owner_) return;
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = kIconId;
  Shell_NotifyIconW(NIM_DELETE, &data);
  owner_ = nullptr;
  icon_.reset();
}

}  // namespace tv::rt::win32
