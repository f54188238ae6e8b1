#include "runtime/win32/tray_icon.h"

#include <cwchar>
#include <utility>

#include "runtime/win32/win32.h"

namespace tv::rt::win32 {

bool TrayIcon::Place(HWND owner, UINT callbackMessage, UniqueIcon icon, const std::wstring& tip) {
  if (owner_ && owner_ != owner) Remove();
  owner_ = owner;
  callbackMessage_ = callbackMessage;
  tip_ = tip;
  // The icon shown so far stays alive until the shell has taken the new one.
  UniqueIcon previous = std::exchange(icon_, std::move(icon));
  shown_ = Show();
  return shown_;
}

bool TrayIcon::AddAgain() {
  if (!owner_) return false;
  shown_ = Show();
  return shown_;
}

// A shell that lost the icon (it was restarted and its TaskbarCreated has not
// come yet) refuses the change; the add then puts the icon back.
bool TrayIcon::Show() {
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = kIconId;
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  data.uCallbackMessage = callbackMessage_;
  data.hIcon = icon_.get();
  const size_t room = sizeof data.szTip / sizeof data.szTip[0] - 1;
  wcsncpy(data.szTip, tip_.c_str(), room);
  return Shell_NotifyIconW(NIM_MODIFY, &data) || Shell_NotifyIconW(NIM_ADD, &data);
}

void TrayIcon::Remove() {
  if (!owner_) return;
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = kIconId;
  Shell_NotifyIconW(NIM_DELETE, &data);
  owner_ = nullptr;
  shown_ = false;
  icon_.reset();
  tip_.clear();
}

}  // namespace tv::rt::win32
