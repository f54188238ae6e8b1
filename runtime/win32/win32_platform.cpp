#include "runtime/win32/win32_platform.h"

#include <cstring>

#include "runtime/core/runtime.h"
#include "runtime/win32/files.h"
#include "runtime/win32/gbk_text.h"

namespace tv::rt::win32 {
namespace {

std::wstring WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, &text[0], length + 1);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

std::wstring FaultText(uint32_t fault) {
  std::wstring text = L"Runtime fault " + std::to_wstring(fault) + L": ";
  if (fault == kFaultDllStack)
    text +=
        L"a Windows function was called with the wrong parameters "
        L"(the stack height changed across the call).";
  else
    text += L"the program cannot go on.";
  return text + L"\n\nThe program ends now.";
}

}  // namespace

Win32Platform::~Win32Platform() { ReleaseSystemResources(); }

// ---- Memory and Windows functions ---------------------------------------------

void* Win32Platform::AllocateExecutable(size_t size) {
  return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
}

void Win32Platform::FreeExecutable(void* p, size_t) {
  if (p) VirtualFree(p, 0, MEM_RELEASE);
}

void* Win32Platform::ResolveApi(const std::string& name) {
  for (const wchar_t* module : {L"user32.dll", L"kernel32.dll"}) {
    HMODULE handle = GetModuleHandleW(module);
    if (!handle) continue;
    if (FARPROC function = GetProcAddress(handle, name.c_str()))
      return reinterpret_cast<void*>(function);
  }
  return nullptr;
}

// ---- Window, loop, end ----------------------------------------------------------

bool Win32Platform::LoadWindow(const form::WindowForm& form) {
  form_ = &form;
  FormWindow::Events* events = this;
  window_ = std::make_unique<FormWindow>(form, events);
  if (!window_->Create()) {
    // Without a window nothing could ever end the message loop.
    MessageBoxW(nullptr, L"The program's window could not be created.", kBoxCaption,
                MB_OK | MB_ICONERROR);
    window_.reset();
    PostQuitMessage(1);
    return false;
  }
  window_->ShowAsDefined();
  return true;  // the core raises window event 0 as the loop's first event
}

void Win32Platform::RunMessageLoop() { win32::RunMessageLoop(this); }

void Win32Platform::EndProgram() { ReleaseSystemResources(); }

void Win32Platform::ReleaseSystemResources() {
  tray_.Remove();
  hotkeys_.RemoveAll();
  sounds_.CloseAll();
  window_.reset();
}

uint32_t Win32Platform::ReportFault(uint32_t fault) {
  faulted_ = true;  // no image code runs while the box is up, nor after
  HWND owner = window_ ? window_->hwnd() : nullptr;
  MessageBoxW(owner, FaultText(fault).c_str(), kBoxCaption, MB_OK | MB_ICONERROR);
  ReleaseSystemResources();
  ExitProcess(fault ? fault : 1);
}

void Win32Platform::ShowLoadError(const std::string& message) {
  const std::wstring text = L"The program cannot start.\n\n" + GbkToWide(message);
  MessageBoxW(nullptr, text.c_str(), kBoxCaption, MB_OK | MB_ICONERROR);
}

void Win32Platform::ShowFatalError(const std::string& message) {
  faulted_ = true;  // the core ends the program after this box
  const std::wstring text = L"The program must stop.\n\n" + GbkToWide(message);
  HWND owner = window_ ? window_->hwnd() : nullptr;
  MessageBoxW(owner, text.c_str(), kBoxCaption, MB_OK | MB_ICONERROR);
}

// ---- Events -------------------------------------------------------------------

bool Win32Platform::EventsAllowed() const { return runtime_ && !faulted_ && !runtime_->Ended(); }

void Win32Platform::UnitEvent(uint32_t unitId, uint32_t event, const uint32_t* args,
                              uint32_t count) {
  if (EventsAllowed()) runtime_->RaiseEvent(unitId, event, args, count);
}

void Win32Platform::HotkeyPressed(uint32_t id, uint32_t keys) {
  const form::Unit* feedback = window_ ? window_->UnitOf(hotkeys_.Feedback(id)) : nullptr;
  if (!feedback || !EventsAllowed()) return;
  const uint32_t args[2] = {id, keys};
  runtime_->RaiseEvent(feedback->id, 0, args, 2, EventSource::kHotkey);
}

// A new shell holds none of the icons the last one showed: ours goes back to
// it. Should it refuse, a window hidden in the tray is minimized instead, so
// it is never left hidden with no way back.
void Win32Platform::ShellStarted() {
  if (!window_ || !tray_.Requested()) return;
  const bool shown = tray_.AddAgain();
  if (runtime_)
    runtime_->TraceNote(shown ? "shell started: tray icon added again"
                              : "shell started: tray icon refused");
  if (!shown && window_->Hidden()) window_->Minimize();
}

void Win32Platform::ThreadMessage(const MSG& message) {
  if (message.message == WM_HOTKEY)
    HotkeyPressed(static_cast<uint32_t>(message.wParam), static_cast<uint32_t>(message.lParam));
}

// ---- Properties ---------------------------------------------------------------

HWND Win32Platform::UnitWindow(uint32_t window, uint32_t unit) const {
  if (!form_ || !window_ || window != form_->windowId) return nullptr;
  return window_->UnitHandle(unit);
}

// The window hides only while its notification-area icon is there to bring
// it back. When the shell refused the icon (none runs yet, or it is
// restarting) the window is minimized instead and keeps its taskbar button;
// the icon request stays, and the next shell that starts gets the icon.
void Win32Platform::ShowOrHideWindow(bool visible) {
  if (visible || tray_.Shown()) {
    window_->SetVisible(visible);
    return;
  }
  if (runtime_) runtime_->TraceNote("no tray icon: window minimized, not hidden");
  window_->Minimize();
}

uint32_t Win32Platform::ReadProperty(uint32_t window, uint32_t unit, uint32_t property) {
  switch (property) {
    case form::kTextProperty: {
      HWND hwnd = UnitWindow(window, unit);
      return hwnd ? runtime_->NewText(WideToGbk(WindowText(hwnd))) : 0;
    }
    case form::kIconProperty: {
      const form::Unit* found = form_ && window == form_->windowId ? form_->Find(unit) : nullptr;
      if (!found || found->picture.empty()) return 0;
      return runtime_->NewByteSet(found->picture.data(),
                                  static_cast<uint32_t>(found->picture.size()));
    }
    default:
      return 0;
  }
}

void Win32Platform::WriteProperty(uint32_t window, uint32_t unit, uint32_t property, uint32_t low,
                                  uint32_t) {
  HWND hwnd = UnitWindow(window, unit);
  if (!hwnd) return;
  switch (property) {
    case form::kVisibleProperty:
      if (unit == form::kWindowAsUnitId)
        ShowOrHideWindow(low != 0);
      else
        ShowWindow(hwnd, low ? SW_SHOW : SW_HIDE);
      return;
    case form::kTextProperty:
      // A null text is the empty text.
      SetWindowTextW(hwnd, GbkToWide(reinterpret_cast<const char*>(uintptr_t{low})).c_str());
      return;
    default:
      return;
  }
}

// ---- Files ----------------------------------------------------------------------

bool Win32Platform::ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  return win32::ReadWholeFile(folder_.RealPath(path), out);
}

bool Win32Platform::ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return ReplaceFileContents(folder_.RealPath(path), bytes);
}

bool Win32Platform::FileExists(const std::string& path) {
  return GetFileAttributesW(folder_.RealPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace tv::rt::win32
