// Benchmark of the program's timed wait, done exactly the way the program
// waits: a one-shot waitable timer armed with -10000 x n (n milliseconds),
// then MsgWaitForMultipleObjects on it with the wake mask 0xFF, dispatching
// every waiting message whenever it wakes for anything but the timer, until
// the timer fires; then the timer is closed.
//
//   tvwaitbench.exe [waits of 1 ms] [waits of 50 ms]     (default 200 100)
//
// Each amount is measured under three loads: no messages; a WM_TIMER every
// 10 ms (SetTimer); a message posted to the window every millisecond from a
// second thread's periodic timer. Prints, per row, the mean measured time
// over the requested time, the largest single ratio, and the processor time
// used during the waits over their wall time (the waiting thread alone, and
// the whole process, poster thread included).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr UINT kPosted = WM_APP + 7;
constexpr DWORD kWakeMask = 0xFF;  // QS_KEY .. QS_HOTKEY, as the program waits

LARGE_INTEGER g_frequency;
long g_dispatched = 0;
volatile LONG g_stopPoster = 0;

double NowMs() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(g_frequency.QuadPart);
}

double FileTimeMs(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<double>(value.QuadPart) / 10000.0;
}

double ThreadCpuMs() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  return FileTimeMs(kernel) + FileTimeMs(user);
}

double ProcessCpuMs() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return FileTimeMs(kernel) + FileTimeMs(user);
}

void DispatchWaiting() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    ++g_dispatched;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// The wait, step for step.
void WaitPumping(int milliseconds) {
  HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
  LARGE_INTEGER due;
  due.QuadPart = -10000LL * milliseconds;
  SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
  while (MsgWaitForMultipleObjects(1, &timer, FALSE, INFINITE, kWakeMask) != WAIT_OBJECT_0)
    DispatchWaiting();
  CloseHandle(timer);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER || message == kPosted) return 0;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Posts a message to the window every millisecond until told to stop.
DWORD WINAPI Poster(void* window) {
  HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
  LARGE_INTEGER due;
  due.QuadPart = -10000;
  SetWaitableTimer(timer, &due, 1, nullptr, nullptr, FALSE);
  while (!g_stopPoster) {
    WaitForSingleObject(timer, 100);
    PostMessageA(static_cast<HWND>(window), kPosted, 0, 0);
  }
  CloseHandle(timer);
  return 0;
}

struct Row {
  double meanRatio;
  double maxRatio;
  double threadCpu;
  double processCpu;
  long dispatched;
};

Row Measure(int milliseconds, int count) {
  Row row = {};
  const long dispatchedBefore = g_dispatched;
  const double threadBefore = ThreadCpuMs();
  const double processBefore = ProcessCpuMs();
  const double start = NowMs();
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    const double before = NowMs();
    WaitPumping(milliseconds);
    const double ratio = (NowMs() - before) / milliseconds;
    sum += ratio;
    if (ratio > row.maxRatio) row.maxRatio = ratio;
  }
  const double wall = NowMs() - start;
  row.meanRatio = sum / count;
  row.threadCpu = (ThreadCpuMs() - threadBefore) / wall;
  row.processCpu = (ProcessCpuMs() - processBefore) / wall;
  row.dispatched = g_dispatched - dispatchedBefore;
  return row;
}

void PrintRow(const char* load, int milliseconds, int count, const Row& row) {
  std::printf("%-22s %4d ms x%-4d %8.3f %8.3f %10.4f %10.4f %8ld\n", load, milliseconds, count,
              row.meanRatio, row.maxRatio, row.threadCpu, row.processCpu, row.dispatched);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int shortCount = argc > 1 ? std::atoi(argv[1]) : 200;
  const int longCount = argc > 2 ? std::atoi(argv[2]) : 100;
  if (shortCount < 1 || longCount < 1) return 2;
  QueryPerformanceFrequency(&g_frequency);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "TvWaitBench";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowA("TvWaitBench", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
  if (!window) return 3;

  std::printf("%-22s %-12s %8s %8s %10s %10s %8s\n", "load", "wait", "mean", "max", "cpu/wall",
              "cpu/wall", "messages");
  std::printf("%-22s %-12s %8s %8s %10s %10s %8s\n", "", "", "meas/req", "meas/req", "(thread)",
              "(process)", "");
  const int amounts[2] = {1, 50};
  const int counts[2] = {shortCount, longCount};
  for (int i = 0; i < 2; ++i)
    PrintRow("none", amounts[i], counts[i], Measure(amounts[i], counts[i]));

  SetTimer(window, 1, 10, nullptr);
  for (int i = 0; i < 2; ++i)
    PrintRow("WM_TIMER every 10 ms", amounts[i], counts[i], Measure(amounts[i], counts[i]));
  KillTimer(window, 1);
  DispatchWaiting();

  HANDLE poster = CreateThread(nullptr, 0, Poster, window, 0, nullptr);
  for (int i = 0; i < 2; ++i)
    PrintRow("posted every 1 ms", amounts[i], counts[i], Measure(amounts[i], counts[i]));
  InterlockedExchange(&g_stopPoster, 1);
  WaitForSingleObject(poster, 5000);
  CloseHandle(poster);
  DestroyWindow(window);
  return 0;
}
