// Test probe: looks at the program's main window from another process.
//
//   tvprobe.exe find        exit 0 when the main window exists and is shown
//   tvprobe.exe hidden      exit 0 when the main window exists and is hidden
//   tvprobe.exe minimized   exit 0 when the main window exists, shown but
//                           minimized
//   tvprobe.exe dump        prints the window and each child, topmost first
//   tvprobe.exe close       posts WM_CLOSE to the window
//   tvprobe.exe click N     clicks child N (a button), as counted by dump
//   tvprobe.exe box         prints the text of the runtime's message box
//                           (caption "Tarvolin") and closes it
//   tvprobe.exe tray        a left click on the notification-area icon, as
//                           the shell reports it to the window
//   tvprobe.exe metrics     prints the frame metrics this prefix gives
//   tvprobe.exe icon        exit 0 when the notification area holds the
//                           window's icon
//   tvprobe.exe forget      removes the window's icon from the notification
//                           area, as a restarted shell has forgotten it
//   tvprobe.exe announce    broadcasts TaskbarCreated, as a shell does when
//                           it starts
//   tvprobe.exe refuse      stands in as the notification area and refuses
//                           every icon, until `tvprobe.exe unrefuse`; prints
//                           "ready" once programs reach it and not Wine's
//   tvprobe.exe codepages   prints "acp=A oemcp=O", the code pages this
//                           prefix gives programs
//
// dump prints UTF-8 lines:
//   window outer=X,Y,W,H client=WxH visible=V
//   caption_gbk=<hex of the caption in code page 936>
//   frame=L,T,R,B
//   caption=<caption>
//   child I class=C rect=X,Y,W,H style=0xS limit=L text=T
// where frame is what AdjustWindowRectEx adds on each side for the window's
// own styles, a child's rect is in the window's client coordinates and limit
// is the text limit of edit boxes ("-" for other classes).
//
// metrics prints one line:
//   caption=C border=B fixed=X,Y sizing=X,Y padded=P
// (SM_CYCAPTION, SM_CXBORDER, SM_C[XY]FIXEDFRAME, SM_C[XY]SIZEFRAME,
// SM_CXPADDEDBORDER).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kMainWindowClass[] = L"TvMainWindow";
constexpr UINT kTimeoutMs = 10000;
// The message the runtime's notification-area icon reports with, and the
// icon's id.
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kTrayIconId = 1;
// Programs hand their notification-area icons to the first top-level window
// of this class.
constexpr wchar_t kShellTrayClass[] = L"Shell_TrayWnd";
constexpr wchar_t kRefusingTrayTitle[] = L"tvprobe refusing notification area";

void Print(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

std::string Convert(const std::wstring& text, UINT codePage) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                      nullptr, nullptr);
  return out;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// Another process's control text: WM_GETTEXT is carried across processes.
std::wstring TextOf(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kTimeoutMs, &length))
    return std::wstring();
  std::vector<wchar_t> buffer(length + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                      SMTO_ABORTIFHUNG, kTimeoutMs, &got);
  return std::wstring(buffer.data(), got);
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[128] = {};
  GetClassNameW(hwnd, name, 128);
  return name;
}

std::string Rect(int x, int y, int w, int h) {
  return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
         std::to_string(h);
}

std::vector<HWND> Children(HWND window) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

void DumpChild(HWND window, size_t index, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  const std::wstring className = ClassOf(child);
  std::string limit = "-";
  if (_wcsicmp(className.c_str(), L"Edit") == 0) {
    DWORD_PTR value = 0;
    SendMessageTimeoutW(child, EM_GETLIMITTEXT, 0, 0, SMTO_ABORTIFHUNG, kTimeoutMs, &value);
    limit = std::to_string(value);
  }
  char style[16];
  std::snprintf(style, sizeof style, "0x%08lx",
                static_cast<unsigned long>(GetWindowLongW(child, GWL_STYLE)));
  Print("child " + std::to_string(index) + " class=" + Convert(className, CP_UTF8) +
        " rect=" + Rect(r.left, r.top, r.right - r.left, r.bottom - r.top) + " style=" + style +
        " limit=" + limit + " text=" + Convert(TextOf(child), CP_UTF8) + "\n");
}

int Dump(HWND window) {
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  Print("window outer=" +
        Rect(outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top) +
        " client=" + std::to_string(client.right) + "x" + std::to_string(client.bottom) +
        " visible=" + (IsWindowVisible(window) ? "1" : "0") + "\n");
  RECT frame = {0, 0, 0, 0};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)),
                     GetMenu(window) != nullptr,
                     static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
  Print("frame=" + Rect(-frame.left, -frame.top, frame.right, frame.bottom) + "\n");
  const std::wstring caption = TextOf(window);
  Print("caption_gbk=" + Hex(Convert(caption, 936)) + "\n");
  Print("caption=" + Convert(caption, CP_UTF8) + "\n");
  const std::vector<HWND> children = Children(window);
  for (size_t i = 0; i < children.size(); ++i) DumpChild(window, i, children[i]);
  return 0;
}

int Metrics() {
  Print("caption=" + std::to_string(GetSystemMetrics(SM_CYCAPTION)) +
        " border=" + std::to_string(GetSystemMetrics(SM_CXBORDER)) +
        " fixed=" + std::to_string(GetSystemMetrics(SM_CXFIXEDFRAME)) + "," +
        std::to_string(GetSystemMetrics(SM_CYFIXEDFRAME)) +
        " sizing=" + std::to_string(GetSystemMetrics(SM_CXSIZEFRAME)) + "," +
        std::to_string(GetSystemMetrics(SM_CYSIZEFRAME)) +
        " padded=" + std::to_string(GetSystemMetrics(SM_CXPADDEDBORDER)) + "\n");
  return 0;
}

int Click(HWND window, const wchar_t* indexText) {
  const std::vector<HWND> children = Children(window);
  const size_t index = static_cast<size_t>(_wtoi(indexText));
  if (index >= children.size()) return 2;
  PostMessageW(children[index], BM_CLICK, 0, 0);
  return 0;
}

int DismissBox() {
  HWND box = FindWindowW(L"#32770", L"Tarvolin");
  if (!box) return 1;
  HWND text = GetDlgItem(box, 0xFFFF);  // the message box's text
  Print("box=" + Convert(text ? TextOf(text) : std::wstring(), CP_UTF8) + "\n");
  return PostMessageW(box, WM_CLOSE, 0, 0) ? 0 : 1;
}

// ---- Notification area ----------------------------------------------------------

bool NotifyIcon(HWND window, DWORD message) {
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kTrayIconId;
  return Shell_NotifyIconW(message, &data) != FALSE;
}

// A change of nothing succeeds only for an icon the notification area holds.
int HasIcon(HWND window) { return NotifyIcon(window, NIM_MODIFY) ? 0 : 1; }
int ForgetIcon(HWND window) { return NotifyIcon(window, NIM_DELETE) ? 0 : 1; }

int AnnounceShell() {
  const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  return taskbarCreated && PostMessageW(HWND_BROADCAST, taskbarCreated, 0, 0) ? 0 : 1;
}

LRESULT CALLBACK RefusingTrayProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA:
      return FALSE;  // every add, change and removal fails
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// A hidden top-level window of the notification area's class, topmost so
// that programs find it before Wine's own.
int RefuseIcons() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = RefusingTrayProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kShellTrayClass;
  if (!RegisterClassW(&windowClass)) return 1;
  HWND tray =
      CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kShellTrayClass, kRefusingTrayTitle,
                      WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!tray) return 1;
  if (FindWindowExW(nullptr, nullptr, kShellTrayClass, nullptr) != tray) {
    std::fprintf(stderr, "tvprobe: programs would not reach the refusing notification area\n");
    DestroyWindow(tray);
    return 3;
  }
  Print("ready\n");
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

int EndRefusing() {
  HWND tray = FindWindowW(kShellTrayClass, kRefusingTrayTitle);
  return tray && PostMessageW(tray, WM_CLOSE, 0, 0) ? 0 : 1;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  const std::wstring command = argv[1];
  if (command == L"box") return DismissBox();
  if (command == L"metrics") return Metrics();
  if (command == L"announce") return AnnounceShell();
  if (command == L"refuse") return RefuseIcons();
  if (command == L"unrefuse") return EndRefusing();
  if (command == L"codepages") {
    Print("acp=" + std::to_string(GetACP()) + " oemcp=" + std::to_string(GetOEMCP()) + "\n");
    return 0;
  }
  HWND window = FindWindowW(kMainWindowClass, nullptr);
  if (command == L"find") return window && IsWindowVisible(window) ? 0 : 1;
  if (command == L"hidden") return window && !IsWindowVisible(window) ? 0 : 1;
  if (command == L"minimized") return window && IsWindowVisible(window) && IsIconic(window) ? 0 : 1;
  if (!window) {
    std::fprintf(stderr, "tvprobe: no main window\n");
    return 1;
  }
  if (command == L"dump") return Dump(window);
  if (command == L"close") return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  if (command == L"click" && argc == 3) return Click(window, argv[2]);
  if (command == L"tray") return PostMessageW(window, kTrayMessage, 1, WM_LBUTTONUP) ? 0 : 1;
  if (command == L"icon") return HasIcon(window);
  if (command == L"forget") return ForgetIcon(window);
  return 2;
}
