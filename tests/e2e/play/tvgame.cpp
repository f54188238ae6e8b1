// Stand-in game window: a plain window that takes the input focus and logs
// every key and mouse-button event it receives, as a game would see them.
//
//   tvgame.exe <log file> [x y width height]
//
// Two sources are logged, each line flushed to the file as it happens:
//   msg   the window's own messages (WM_KEYDOWN/UP, WM_SYSKEYDOWN/UP and the
//         left, right and middle button messages): what the game receives;
//   hook  the low-level keyboard and mouse hooks: every input event of the
//         desktop, with the injected flag that tells synthesized input
//         (keybd_event, mouse_event) from the player's own (the X server).
// The hook also sees the keys that Windows turns into hotkeys, which never
// reach a window as key messages, so the time of a hotkey press and the time
// of the input it causes come from one clock.
//
// Line format (space-separated columns, times from QueryPerformanceCounter):
//   <microseconds> <source> <event> <vk hex> <scan hex> <extended> <injected>
// Mouse lines have vk, scan and extended "-"; msg lines have injected "-".
// Other lines: "<microseconds> info <text>" (start, focus changes).
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr wchar_t kClassName[] = L"TvGameWindow";

HANDLE g_log = INVALID_HANDLE_VALUE;
LARGE_INTEGER g_frequency;

long long NowMicroseconds() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const long long ticks = now.QuadPart;
  const long long perSecond = g_frequency.QuadPart;
  return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
}

// One line, written straight to the file (no buffer to lose on a kill).
void LogLine(const char* text) {
  char line[256];
  const int length = std::snprintf(line, sizeof line, "%lld %s\n", NowMicroseconds(), text);
  if (length <= 0 || g_log == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(g_log, line, static_cast<DWORD>(length), &written, nullptr);
}

void LogKey(const char* source, const char* event, unsigned vk, unsigned scan, bool extended,
            const char* injected) {
  char text[128];
  std::snprintf(text, sizeof text, "%s %s %02x %02x %d %s", source, event, vk & 0xff, scan & 0xff,
                extended ? 1 : 0, injected);
  LogLine(text);
}

void LogMouse(const char* source, const char* event, const char* injected) {
  char text[128];
  std::snprintf(text, sizeof text, "%s %s - - - %s", source, event, injected);
  LogLine(text);
}

const char* KeyEventName(UINT message) {
  switch (message) {
    case WM_KEYDOWN:
      return "keydown";
    case WM_KEYUP:
      return "keyup";
    case WM_SYSKEYDOWN:
      return "syskeydown";
    case WM_SYSKEYUP:
      return "syskeyup";
    default:
      return nullptr;
  }
}

const char* MouseEventName(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
      return "lbuttondown";
    case WM_LBUTTONUP:
      return "lbuttonup";
    case WM_LBUTTONDBLCLK:
      return "lbuttondblclk";
    case WM_RBUTTONDOWN:
      return "rbuttondown";
    case WM_RBUTTONUP:
      return "rbuttonup";
    case WM_RBUTTONDBLCLK:
      return "rbuttondblclk";
    case WM_MBUTTONDOWN:
      return "mbuttondown";
    case WM_MBUTTONUP:
      return "mbuttonup";
    case WM_MBUTTONDBLCLK:
      return "mbuttondblclk";
    default:
      return nullptr;
  }
}

LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    const bool up = (info->flags & LLKHF_UP) != 0;
    LogKey("hook", up ? "keyup" : "keydown", info->vkCode, info->scanCode,
           (info->flags & LLKHF_EXTENDED) != 0, (info->flags & LLKHF_INJECTED) ? "1" : "0");
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK MouseHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam != WM_MOUSEMOVE) {
    const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    const char* name = MouseEventName(static_cast<UINT>(wParam));
    if (name) LogMouse("hook", name, (info->flags & LLMHF_INJECTED) ? "1" : "0");
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const char* name = KeyEventName(message)) {
    const unsigned scan = static_cast<unsigned>(lParam >> 16) & 0xff;
    LogKey("msg", name, static_cast<unsigned>(wParam), scan, (lParam >> 24) & 1, "-");
    return 0;
  }
  if (const char* name = MouseEventName(message)) {
    LogMouse("msg", name, "-");
    return 0;
  }
  switch (message) {
    case WM_SETFOCUS:
      LogLine("info focus");
      return 0;
    case WM_KILLFOCUS:
      LogLine("info nofocus");
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

int Argument(wchar_t** argv, int argc, int index, int fallback) {
  return index < argc ? _wtoi(argv[index]) : fallback;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) {
    std::fprintf(stderr, "usage: tvgame.exe <log file> [x y width height]\n");
    return 2;
  }
  QueryPerformanceFrequency(&g_frequency);
  g_log = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (g_log == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "tvgame: cannot write the log\n");
    return 3;
  }
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassW(&windowClass)) return 4;
  HWND hwnd = CreateWindowExW(0, kClassName, L"TvGame", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              Argument(argv, argc, 2, 420), Argument(argv, argc, 3, 60),
                              Argument(argv, argc, 4, 500), Argument(argv, argc, 5, 500), nullptr,
                              nullptr, instance, nullptr);
  if (!hwnd) return 5;
  HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHook, instance, 0);
  HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, MouseHook, instance, 0);
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  char ready[64];
  std::snprintf(ready, sizeof ready, "info ready hooks=%d", keyboard && mouse ? 1 : 0);
  LogLine(ready);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (keyboard) UnhookWindowsHookEx(keyboard);
  if (mouse) UnhookWindowsHookEx(mouse);
  CloseHandle(g_log);
  return 0;
}
