// Checks of kcore.rtm's Win32 pieces that need Windows (run under Wine):
// GBK conversion, icon scaling, hotkey ids, file replacement, the program's
// folder behind its GBK text, the settings file against Windows' own
// private-profile functions, why a sound file is not played, the message
// pump and the window's size around its units.
// Each group is a table of cases; the program prints every failure and exits
// with the number of failed checks.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/core/settings_file.h"
#include "runtime/win32/files.h"
#include "runtime/win32/form_window.h"
#include "runtime/win32/gbk_text.h"
#include "runtime/win32/hotkeys.h"
#include "runtime/win32/icon_images.h"
#include "runtime/win32/message_pump.h"
#include "runtime/win32/program_folder.h"
#include "runtime/win32/sound_player.h"
#include "window/ico.h"

using namespace tv::rt::win32;

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (ok) return;
  ++failures;
  std::printf("FAIL: %s\n", what.c_str());
}

// ---- GBK --------------------------------------------------------------------

void TextsCrossAsGbkWhateverTheCodePage() {
  struct Case {
    const wchar_t* wide;
    const char* gbk;
  };
  const Case cases[] = {
      {L"", ""},
      {L"TAB", "TAB"},
      {L"\x72b6\x6001\xff1a\x5173\x95ed",
       "\xd7\xb4\xcc\xac\xa3\xba\xb9\xd8\xb1\xd5"},  // 状态：关闭
      {L"\x6258\x76d8", "\xcd\xd0\xc5\xcc"},         // 托盘
  };
  for (const Case& c : cases) {
    Check(GbkToWide(c.gbk) == c.wide, std::string("GbkToWide of ") + c.gbk);
    Check(WideToGbk(c.wide) == c.gbk, std::string("WideToGbk to ") + c.gbk);
  }
  Check(GbkToWide(static_cast<const char*>(nullptr)).empty(), "a null text reads as empty");
  Check(WideToGbk(L"\x0e01") == "?", "a character GBK lacks becomes '?'");
}

// ---- Icons --------------------------------------------------------------------

BgraImage Filled(uint32_t side, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  BgraImage image;
  image.width = image.height = side;
  for (uint32_t i = 0; i < side * side; ++i) image.pixels.insert(image.pixels.end(), {b, g, r, a});
  return image;
}

void ScalingKeepsColoursAndWeighsByAlpha() {
  struct Case {
    uint32_t from, to;
  };
  for (const Case& c : {Case{256, 50}, Case{128, 16}, Case{128, 32}, Case{16, 50}}) {
    const BgraImage out = ScaleBgra(Filled(c.from, 10, 120, 200, 255), c.to);
    bool uniform = out.width == c.to && out.pixels.size() == size_t{c.to} * c.to * 4;
    for (size_t i = 0; uniform && i < out.pixels.size(); i += 4)
      uniform = out.pixels[i] == 10 && out.pixels[i + 1] == 120 && out.pixels[i + 2] == 200 &&
                out.pixels[i + 3] == 255;
    Check(uniform, "a uniform " + std::to_string(c.from) + " px image scaled to " +
                       std::to_string(c.to) + " keeps its colour");
  }
  // Left half opaque red, right half transparent green: one pixel of red at
  // half alpha; the invisible green must not tint it.
  BgraImage half = Filled(2, 0, 255, 0, 0);
  for (size_t left : {size_t{0}, size_t{2 * 4}}) {  // top left, bottom left: opaque red
    half.pixels[left + 1] = 0;
    half.pixels[left + 2] = half.pixels[left + 3] = 255;
  }
  const BgraImage one = ScaleBgra(half, 1);
  Check(
      one.pixels.size() == 4 && one.pixels[1] == 0 && one.pixels[2] == 255 && one.pixels[3] == 128,
      "transparent pixels do not tint the average");
}

void IconsComeFromPicturesOnly() {
  tv::ico::RgbaImage large{256, std::vector<uint8_t>(256 * 256 * 4, 200)};
  tv::ico::RgbaImage small{128, std::vector<uint8_t>(128 * 128 * 4, 200)};
  std::vector<uint8_t> picture;
  std::string err;
  Check(tv::ico::WritePicture(large, small, &picture, &err), "test picture: " + err);
  for (uint32_t side : {16u, 32u, 50u, 256u})
    Check(static_cast<bool>(IconFromPicture(picture, side)),
          "an icon of " + std::to_string(side) + " px from the picture");
  const std::vector<uint8_t> broken(picture.begin(), picture.begin() + 100);
  Check(!IconFromPicture(broken, 16), "a cut picture gives no icon");
  Check(!IconFromPicture({}, 16), "no bytes give no icon");
}

// ---- Hotkeys ------------------------------------------------------------------

HWND MakeWindow() {
  return CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

void HotkeyIdsAreNeverZeroNorReused() {
  struct Case {
    uint32_t bits;
    UINT mods;
  };
  for (const Case& c : {Case{0, 0}, Case{1, MOD_CONTROL}, Case{2, MOD_SHIFT}, Case{4, MOD_ALT},
                        Case{7, MOD_CONTROL | MOD_SHIFT | MOD_ALT}, Case{8, 0}})
    Check(WindowsModifiers(c.bits) == c.mods, "modifier bits " + std::to_string(c.bits));

  HWND window = MakeWindow();
  HotkeyTable table;
  const uint32_t first = table.Register(window, window, 1, VK_F9);
  const uint32_t second = table.Register(window, window, 2, VK_F9);
  Check(first != 0 && second != 0 && first != second, "two hotkeys get two ids, neither 0");
  Check(table.Register(window, window, 1, VK_F9) == 0, "a key already registered gives 0");
  Check(table.Feedback(first) == window, "a live hotkey knows its feedback window");
  Check(table.Remove(first), "removing a live hotkey");
  Check(!table.Remove(first), "removing it twice");
  Check(table.Feedback(first) == nullptr, "a removed hotkey has no feedback window");
  const uint32_t third = table.Register(window, window, 1, VK_F9);
  Check(third != 0 && third != first && third != second, "a new hotkey never reuses an id");
  Check(table.Register(reinterpret_cast<HWND>(0x7777), window, 0, VK_F8) == 0,
        "a window that is not ours gives 0");
  table.RemoveAll();
  DestroyWindow(window);
}

// ---- Files --------------------------------------------------------------------

std::wstring TempDirectory() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  std::wstring dir = std::wstring(base) + L"tvunits" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

size_t FilesIn(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);
  size_t count = 0;
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return count;
}

void ReplacingAFileNeverLosesIt() {
  const std::wstring dir = TempDirectory();
  const std::wstring file = dir + L"\\set.ini";
  const std::vector<uint8_t> first = {'a', '=', '1'}, second = {'b', '=', '2', '\n'};
  std::vector<uint8_t> read;
  Check(!ReadWholeFile(file, &read), "reading a missing file fails");
  Check(ReplaceFileContents(file, first), "writing a new file");
  Check(ReadWholeFile(file, &read) && read == first, "reading it back");
  Check(ReplaceFileContents(file, second), "replacing it");
  Check(ReadWholeFile(file, &read) && read == second, "reading the replacement");
  Check(ReplaceFileContents(file, {}) && ReadWholeFile(file, &read) && read.empty(),
        "replacing with nothing");
  // A target that cannot be replaced (a directory) keeps what is there and
  // leaves no temporary file behind.
  const std::wstring blocked = dir + L"\\blocked";
  CreateDirectoryW(blocked.c_str(), nullptr);
  const size_t before = FilesIn(dir);
  Check(!ReplaceFileContents(blocked, first), "replacing a directory fails");
  Check(FilesIn(dir) == before, "a failed replacement leaves no temporary file");
  Check(!ReplaceFileContents(dir + L"\\missing\\set.ini", first), "a missing directory fails");
  RemoveDirectoryW(blocked.c_str());
  DeleteFileW(file.c_str());
  RemoveDirectoryW(dir.c_str());
}

// ---- Program folder -------------------------------------------------------------

// A folder whose name GBK cannot hold reaches the image as a text with '?'
// in it; the paths built on that text still open files in the real folder,
// and other paths are left as they are.
void FolderTextLeadsToTheRealFolder() {
  const std::wstring base = TempDirectory();
  struct Case {
    const wchar_t* name;
    bool survivesGbk;
  };
  const Case cases[] = {
      {L"J\x00f6rg M\x00fcller", false},            // Jörg Müller: GBK lacks ö
      {L"\xd55c\xae00 \x00e5\x00f8\x0142", false},  // Hangul, å, ø, ł
      {L"\x4e2d plain", true},                      // 中 plain
  };
  for (const Case& c : cases) {
    const std::wstring real = base + L"\\" + c.name;
    CreateDirectoryW(real.c_str(), nullptr);
    const ProgramFolder folder(real);
    const std::string what = "folder " + folder.Text();
    Check((GbkToWide(folder.Text()) == real) == c.survivesGbk,
          what + ": its text names it exactly only when GBK holds the name");
    Check(folder.RealPath(folder.Text()) == real, what + ": the text alone");
    Check(folder.RealPath(folder.Text() + "\\set.ini") == real + L"\\set.ini",
          what + ": a file in it");
    const std::vector<uint8_t> bytes = {'k', '=', '1'};
    std::vector<uint8_t> read;
    Check(ReplaceFileContents(folder.RealPath(folder.Text() + "\\set.ini"), bytes) &&
              ReadWholeFile(real + L"\\set.ini", &read) && read == bytes,
          what + ": a file written through the text lands in the real folder");
    Check(folder.RealPath(folder.Text() + "x\\set.ini") == GbkToWide(folder.Text() + "x\\set.ini"),
          what + ": a folder with a longer name is not it");
    DeleteFileW((real + L"\\set.ini").c_str());
    RemoveDirectoryW(real.c_str());
  }
  const ProgramFolder folder(base);
  Check(folder.RealPath("C:\\other\\set.ini") == L"C:\\other\\set.ini",
        "a path outside the folder is converted as it is");
  RemoveDirectoryW(base.c_str());
}

// ---- Settings file --------------------------------------------------------------

// A text in brackets, with tabs and line ends spelled out.
std::string Shown(const std::string& text) {
  std::string out = "[";
  for (char c : text)
    out += c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  return out + "]";
}

// What Windows' own private-profile reader gives for s/k in `file`.
std::string WindowsReads(const std::wstring& file) {
  wchar_t value[256];
  GetPrivateProfileStringW(L"s", L"k", L"<none>", value, 256, file.c_str());
  return WideToGbk(value, wcslen(value));
}

// The runtime's settings file and Windows' private-profile functions agree:
// a value the runtime stores reads back exactly through Windows' reader, a
// file that Windows writes reads the same through both readers, and so does
// a file edited by hand. The names and values are ASCII, which every ANSI
// code page reads alike. Each case has a file of its own: Windows caches the
// files it has read.
void SettingsFileAgreesWithWindows() {
  const std::wstring dir = TempDirectory();
  int n = 0;
  const auto nextFile = [&] { return dir + L"\\set" + std::to_wstring(n++) + L".ini"; };
  const char* const values[] = {"Q",  "",   "a b",  "'",     "\"",  "\"x",  "'x\"",   " ",
                                "\t", " a", "a b ", "\"x\"", "'x'", "\"\"", " \"x\" "};
  for (const char* value : values) {
    const std::vector<uint8_t> bytes = tv::rt::StoreSetting({}, "s", "k", value);
    const std::wstring file = nextFile();
    Check(ReplaceFileContents(file, bytes) && WindowsReads(file) == value,
          "Windows reads back the stored value " + Shown(value) + ", file " +
              Shown(std::string(bytes.begin(), bytes.end())));
  }
  const auto bothRead = [&](const std::wstring& file, const std::string& what) {
    std::vector<uint8_t> bytes;
    std::string ours = "<none>";
    Check(ReadWholeFile(file, &bytes), what + ": file written");
    tv::rt::FindSetting({bytes.data(), bytes.size()}, "s", "k", &ours);
    Check(ours == WindowsReads(file),
          what + ": we read " + Shown(ours) + ", Windows " + Shown(WindowsReads(file)));
  };
  for (const char* value : values) {
    const std::wstring file = nextFile();
    WritePrivateProfileStringW(L"s", L"k", GbkToWide(value).c_str(), file.c_str());
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());  // flush
    bothRead(file, "Windows wrote " + Shown(value));
  }
  const char* const handWritten[] = {
      "[s]\r\nk = \"a b\" \r\n", "[s]\nk=\t' x '\t\n", "[s]\nk=\"\"x\"\"\n", "[s]\nk=\"\n",
      "[s]\nk=\"x'\n",           "[s]\nk=a\"b\"\n",    "[s]\nk=\"\"\n",      "[s]\nk=  \n"};
  for (const char* text : handWritten) {
    const std::wstring file = nextFile();
    const std::string bytes = text;
    Check(ReplaceFileContents(file, std::vector<uint8_t>(bytes.begin(), bytes.end())),
          "hand-written file");
    bothRead(file, "hand-written " + Shown(text));
  }
  for (int i = 0; i < n; ++i) DeleteFileW((dir + L"\\set" + std::to_wstring(i) + L".ini").c_str());
  RemoveDirectoryW(dir.c_str());
}

// ---- Sound files ----------------------------------------------------------------

// A sound file that cannot be reached is not played, and the failure says
// why: a missing file or folder is "no such file"; any other error says
// what it is, with its number.
void UnreachableSoundSaysWhy() {
  const std::wstring dir = TempDirectory();
  struct PlayCase {
    const char* what;
    std::wstring path;
    const wchar_t* failure;
  };
  const PlayCase played[] = {
      {"a missing file", dir + L"\\on.mp3", L"cannot be opened: no such file (Windows error 2)"},
      {"a missing folder", dir + L"\\missing\\on.mp3",
       L"cannot be opened: no such file (Windows error 3)"},
      {"a name no file can have", dir + L"\\on<off.mp3",
       L"cannot be opened: not a valid file name (Windows error 123)"},
  };
  SoundPlayer player;
  for (const PlayCase& c : played) {
    std::wstring failure;
    Check(!player.Play(c.path, &failure) && failure == c.failure,
          std::string(c.what) + ": " + WideToGbk(failure));
  }
  RemoveDirectoryW(dir.c_str());
  // Errors a Wine prefix does not give here (Wine finds a name longer than
  // a folder entry or than MAX_PATH simply missing), by their numbers.
  struct ErrorCase {
    unsigned long error;
    const wchar_t* failure;
  };
  const ErrorCase errors[] = {
      {ERROR_FILENAME_EXCED_RANGE, L"cannot be opened: the name is too long (Windows error 206)"},
      {ERROR_ACCESS_DENIED, L"cannot be opened: access denied (Windows error 5)"},
      {ERROR_NOT_READY, L"cannot be opened: its attributes cannot be read (Windows error 21)"},
  };
  for (const ErrorCase& c : errors) {
    Check(UnreachableFileFailure(c.error) == c.failure,
          "Windows error " + std::to_string(c.error) + ": " +
              WideToGbk(UnreachableFileFailure(c.error)));
  }
}

// ---- Message pump -------------------------------------------------------------

constexpr UINT kNest = WM_APP + 10;
constexpr UINT kCount = WM_APP + 11;
int handled = 0;
int deepest = 0;

// kNest with depth d posts kNest with d - 1 and dispatches it at once, so the
// handlers run nested inside each other's dispatch step.
LRESULT CALLBACK PumpProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kCount:
      ++handled;
      return 0;
    case kNest:
      deepest = std::max(deepest, static_cast<int>(lParam));
      if (wParam > 0) {
        PostMessageW(hwnd, kNest, wParam - 1, lParam + 1);
        DispatchWaitingMessages(nullptr);
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void DispatchRunsHandlersAndKeepsQuit() {
  HWND window = MakeWindow();
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PumpProc));
  for (int i = 0; i < 3; ++i) PostMessageW(window, kCount, 0, 0);
  Check(!DispatchWaitingMessages(nullptr) && handled == 3, "every waiting message is dispatched");

  PostMessageW(window, kNest, 20, 1);
  DispatchWaitingMessages(nullptr);
  Check(deepest == 21, "dispatch nests 20 deep, got " + std::to_string(deepest));

  PostMessageW(window, kCount, 0, 0);
  PauseDispatching(30, nullptr);
  Check(handled == 4, "a pause dispatches what arrives");

  // A quit comes after the messages posted before it; the dispatch step
  // keeps it for the loop that owns it, also when entered again, without
  // posting it again: a posted quit would wake every later wait at once.
  PostQuitMessage(7);
  PostMessageW(window, kCount, 0, 0);
  Check(DispatchWaitingMessages(nullptr) && handled == 5,
        "dispatch runs what waits, then reports the quit");
  Check(DispatchWaitingMessages(nullptr), "a nested dispatch step sees the quit again");
  Check(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_ALLINPUT) == WAIT_TIMEOUT,
        "a wait after the quit sleeps until its time-out");
  RunMessageLoop(nullptr);  // returns at once: the quit was taken
  DestroyWindow(window);
}

// ---- Window size ------------------------------------------------------------

class NoEvents : public FormWindow::Events {
 public:
  void UnitEvent(uint32_t, uint32_t, const uint32_t*, uint32_t) override {}
  void HotkeyPressed(uint32_t, uint32_t) override {}
  void ShellStarted() override {}
};

struct Place {
  int left, top, width, height;
};

// A window definition of the given stored size holding group boxes at the
// given places.
tv::form::WindowForm FormOfSize(int width, int height, const std::vector<Place>& places) {
  tv::form::WindowForm form;
  tv::form::Unit window;
  window.id = tv::form::kWindowAsUnitId;
  window.kind = tv::form::kKindWindow;
  window.left = 40, window.top = 40, window.width = width, window.height = height;
  form.units.push_back(window);
  uint32_t id = 0x16010001;
  for (const Place& place : places) {
    tv::form::Unit unit;
    unit.id = id++;
    unit.kind = tv::form::kKindGroup;
    unit.flags = tv::form::kFlagVisible;
    unit.emptyBlock = true;
    unit.left = place.left, unit.top = place.top;
    unit.width = place.width, unit.height = place.height;
    form.units.push_back(unit);
  }
  return form;
}

// The client area holds every unit with the smallest left or top distance
// as a margin on all sides; the frame around it is the one Windows draws for
// the window's styles, and the outer size never goes below the stored one.
void WindowGrowsAroundItsUnitsOnly() {
  // The main window's frame and author line: they reach x 300 and y 311,
  // 3 pixels from the left edge.
  const std::vector<Place> mainUnits = {{3, 8, 295, 224}, {156, 295, 144, 16}};
  struct Case {
    const char* what;
    int storedWidth, storedHeight;
    std::vector<Place> places;
    int clientWidth, clientHeight;  // what the units need
  };
  const Case cases[] = {
      {"the main window", 309, 339, mainUnits, 303, 314},
      {"a stored size larger than needed", 400, 420, mainUnits, 303, 314},
      {"a stored size smaller than needed", 100, 50, mainUnits, 303, 314},
      {"wide enough but too low", 500, 100, mainUnits, 303, 314},
      {"high enough but too narrow", 100, 500, mainUnits, 303, 314},
      {"no margin", 50, 50, {{0, 0, 200, 100}, {20, 30, 10, 10}}, 200, 100},
  };
  NoEvents events;
  for (const Case& c : cases) {
    const tv::form::WindowForm form = FormOfSize(c.storedWidth, c.storedHeight, c.places);
    FormWindow window(form, &events);
    if (!window.Create()) {
      Check(false, std::string(c.what) + ": no window");
      continue;
    }
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(window.hwnd(), GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(window.hwnd(), GWL_EXSTYLE)));
    const int frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
    const int wantWidth = std::max(c.storedWidth, c.clientWidth + frameWidth);
    const int wantHeight = std::max(c.storedHeight, c.clientHeight + frameHeight);
    RECT outer, client;
    GetWindowRect(window.hwnd(), &outer);
    GetClientRect(window.hwnd(), &client);
    const std::string have = std::to_string(outer.left) + "," + std::to_string(outer.top) + "," +
                             std::to_string(outer.right - outer.left) + "x" +
                             std::to_string(outer.bottom - outer.top) + " client " +
                             std::to_string(client.right) + "x" + std::to_string(client.bottom);
    const std::string want =
        "40,40," + std::to_string(wantWidth) + "x" + std::to_string(wantHeight) + " client " +
        std::to_string(wantWidth - frameWidth) + "x" + std::to_string(wantHeight - frameHeight);
    Check(have == want, std::string(c.what) + ": window " + have + ", want " + want);
  }
}

}  // namespace

int main() {
  TextsCrossAsGbkWhateverTheCodePage();
  ScalingKeepsColoursAndWeighsByAlpha();
  IconsComeFromPicturesOnly();
  HotkeyIdsAreNeverZeroNorReused();
  ReplacingAFileNeverLosesIt();
  FolderTextLeadsToTheRealFolder();
  SettingsFileAgreesWithWindows();
  UnreachableSoundSaysWhy();
  DispatchRunsHandlersAndKeepsQuit();
  WindowGrowsAroundItsUnitsOnly();
  std::printf("%s: %d failed\n", failures ? "FAIL" : "PASS", failures);
  return failures;
}
