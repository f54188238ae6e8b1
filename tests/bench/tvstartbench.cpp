// Start-up benchmark: how long a program takes from CreateProcess to its main
// window being visible, polled every millisecond; the window is then closed
// (WM_CLOSE) and the process awaited before the next run.
//
//   tvstartbench.exe <runs> <exe> <window class> [<exe> <window class> ...]
//
// Each program is started once first to warm Wine's caches (not counted),
// then <runs> times. Prints each program's mean and the ratio of each mean to
// the last program's (the yardstick).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kAppearLimitMs = 60000;
constexpr DWORD kExitLimitMs = 20000;

LARGE_INTEGER g_frequency;

double NowMs() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(g_frequency.QuadPart);
}

std::wstring DirectoryOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

bool Shown(const wchar_t* windowClass) {
  HWND window = FindWindowW(windowClass, nullptr);
  return window && IsWindowVisible(window);
}

// One start: milliseconds until the window was visible, or -1.
double StartOnce(const std::wstring& exe, const wchar_t* windowClass) {
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  const double start = NowMs();
  if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      DirectoryOf(exe).c_str(), &startup, &process))
    return -1;
  double shownAfter = -1;
  while (NowMs() - start < kAppearLimitMs) {
    if (Shown(windowClass)) {
      shownAfter = NowMs() - start;
      break;
    }
    if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
  }
  HWND window = FindWindowW(windowClass, nullptr);
  if (window) PostMessageW(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, kExitLimitMs) != WAIT_OBJECT_0)
    TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return shownAfter;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: tvstartbench.exe <runs> <exe> <class> [<exe> <class> ...]\n");
    return 2;
  }
  QueryPerformanceFrequency(&g_frequency);
  const int runs = _wtoi(argv[1]);
  if (runs < 1) return 2;
  std::vector<double> means;
  for (int p = 2; p + 1 < argc; p += 2) {
    StartOnce(argv[p], argv[p + 1]);  // warm-up
    double sum = 0;
    for (int r = 0; r < runs; ++r) {
      const double took = StartOnce(argv[p], argv[p + 1]);
      if (took < 0) {
        std::fprintf(stderr, "tvstartbench: %ls did not show a %ls window\n", argv[p], argv[p + 1]);
        return 1;
      }
      sum += took;
    }
    means.push_back(sum / runs);
    std::printf("start-up %-14ls mean of %d: %8.1f ms\n", argv[p + 1], runs, means.back());
    std::fflush(stdout);
  }
  for (size_t i = 0; i + 1 < means.size(); ++i)
    std::printf("start-up ratio %ls / %ls: %.2f\n", argv[2 + 2 * i + 1], argv[argc - 1],
                means[i] / means.back());
  return 0;
}
