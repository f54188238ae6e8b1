// The library commands kcore.rtm serves with Windows: kcore 0x104, 0x350,
// 0x35c, 0x6bc and 0x708, sysutil 0x28 and 0x2c, misc 0x1c.
#include "common/text.h"
#include "runtime/core/runtime.h"
#include "runtime/win32/gbk_text.h"
#include "runtime/win32/icon_images.h"
#include "runtime/win32/win32_platform.h"

namespace tv::rt::win32 {
namespace {

constexpr uint32_t kSysutilLibrary = 1;
constexpr uint32_t kMiscLibrary = 2;

HWND AsWindow(uint32_t value) { return reinterpret_cast<HWND>(uintptr_t{value}); }
uint32_t FromWindow(HWND hwnd) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)); }

}  // namespace

uint32_t Win32Platform::KcoreCommand(uint32_t command, const ArgList& args) {
  switch (command) {
    case kCmdProgramDir:
      return ProgramDirectory();
    case kCmdDispatch:
      DispatchWaitingMessages(this);
      return 0;
    case kCmdUnitHandle:
      return UnitHandle(args);
    case kCmdPlaySound:
      return PlaySoundFile(args);
    case kCmdTrayIcon:
      return PlaceTrayIcon(args);
    default:
      return 0;
  }
}

uint32_t Win32Platform::LibraryCommand(uint32_t library, uint32_t command, const ArgList& args) {
  if (library == kSysutilLibrary && command == kCmdRegisterHotkey) return RegisterHotkey(args);
  if (library == kSysutilLibrary && command == kCmdRemoveHotkey) return RemoveHotkey(args);
  if (library == kMiscLibrary && command == kCmdMiscPause) return Pause(args);
  return 0;
}

// The executable's directory as GBK text; the paths built on it are opened
// through folder_.RealPath.
uint32_t Win32Platform::ProgramDirectory() { return runtime_->NewText(folder_.Text()); }

// (UnitRef): low dword the window id, high dword the unit id.
uint32_t Win32Platform::UnitHandle(const ArgList& args) {
  if (!args.Has(0)) return 0;
  return FromWindow(UnitWindow(args.triples[0].low, args.triples[0].high));
}

// (left out, path). A sound that cannot be played is skipped; the trace
// says why.
uint32_t Win32Platform::PlaySoundFile(const ArgList& args) {
  std::wstring failure;
  if (!sounds_.Play(folder_.RealPath(args.Text(1)), &failure))
    runtime_->TraceNote("sound " + QuotedText(args.Text(1)) + " " + WideToGbk(failure));
  return 0;
}

// (UnitRef of the window, ByteSet icon, tip) -> 1 when the shell shows the
// icon. Clicks come back to the window as window event 9. An icon that cannot
// be read is shown as the stock program icon rather than not at all. A
// refused icon stays asked for (see ShowOrHideWindow and ShellStarted).
uint32_t Win32Platform::PlaceTrayIcon(const ArgList& args) {
  HWND owner = args.Has(0) ? UnitWindow(args.triples[0].low, args.triples[0].high) : nullptr;
  if (!owner || owner != window_->hwnd()) return 0;
  uint32_t length = 0;
  const uint8_t* bytes = args.Bytes(1, &length);
  const std::vector<uint8_t> ico(bytes, bytes + length);
  UniqueIcon icon = IconFromPicture(ico, static_cast<uint32_t>(GetSystemMetrics(SM_CXSMICON)));
  if (!icon) icon.reset(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION)));
  return tray_.Place(owner, FormWindow::kTrayMessage, std::move(icon), GbkToWide(args.Text(2))) ? 1
                                                                                                : 0;
}

// (window handle, feedback-unit handle, modifier bits, virtual key) -> id.
uint32_t Win32Platform::RegisterHotkey(const ArgList& args) {
  return hotkeys_.Register(AsWindow(args.Int(0)), AsWindow(args.Int(1)), args.Int(2), args.Int(3));
}

// (window handle, id). The hotkey goes from the window it was registered
// with; an id that is not live removes nothing.
uint32_t Win32Platform::RemoveHotkey(const ArgList& args) {
  return hotkeys_.Remove(args.Int(1)) ? 1 : 0;
}

// (milliseconds); a negative count is no pause.
uint32_t Win32Platform::Pause(const ArgList& args) {
  const int32_t milliseconds = static_cast<int32_t>(args.Int(0));
  if (milliseconds > 0) PauseDispatching(static_cast<uint32_t>(milliseconds), this);
  return 0;
}

}  // namespace tv::rt::win32
