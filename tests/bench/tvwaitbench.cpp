// Benchmark of the program's own timed wait: the image's WaitPumpingMessages
// routine, run by the runtime that kcore.rtm is made of. The image is
// prepared as kcore.rtm prepares it (placed, relocated, its DLL commands
// resolved, the ServiceTable filled), and the routine is called at the code
// offset the image writer's map gives it, with the unit left out
// (milliseconds), as key and mouse synthesis call it. So every wait goes
// through the image's code: its due-time block from the runtime's
// allocator, the Windows calls under the stack check, and kcore 0x350 as
// the dispatch step at each wake-up.
//
//   tvwaitbench.exe <image> <map> [waits of 1 ms] [waits of 50 ms]
//                                                     (default 200 100)
//
// Each amount is measured under three loads: no messages; a WM_TIMER every
// 10 ms (SetTimer); a message posted to the window every millisecond from a
// second thread's periodic timer. Prints, per row, the mean measured time
// over the requested time, the largest single ratio, the processor time
// used during the waits over their wall time (the waiting thread alone, and
// the whole process, poster thread included), and the messages the wait's
// dispatch steps handed to the window.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/runtime.h"
#include "runtime/win32/win32.h"
#include "runtime/win32/win32_platform.h"

namespace {

constexpr UINT kPosted = WM_APP + 7;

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

// The image's routine: (amount, unit, whether the unit was given).
using WaitRoutine = void(__stdcall*)(int32_t, int32_t, uint32_t);
WaitRoutine g_wait = nullptr;

void ImageWait(int milliseconds) { g_wait(milliseconds, 0, 0); }

// The code offset of routine `name` in the map ("<hex offset> T <name>"
// lines), or false.
bool RoutineOffset(const std::string& map, const std::string& name, uint32_t* offset) {
  std::istringstream in(map);
  std::string at, kind, routine;
  while (in >> at >> kind >> routine) {
    if (kind == "T" && routine == name) {
      *offset = static_cast<uint32_t>(std::strtoul(at.c_str(), nullptr, 16));
      return true;
    }
  }
  return false;
}

bool LoadFile(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Counts the messages the wait's dispatch steps deliver.
LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER || message == kPosted) {
    ++g_dispatched;
    return 0;
  }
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
    ImageWait(milliseconds);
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
  if (argc < 3) {
    std::fprintf(stderr, "usage: tvwaitbench.exe <image> <map> [waits of 1 ms] [waits of 50 ms]\n");
    return 2;
  }
  const int shortCount = argc > 3 ? std::atoi(argv[3]) : 200;
  const int longCount = argc > 4 ? std::atoi(argv[4]) : 100;
  if (shortCount < 1 || longCount < 1) return 2;
  std::string image, map;
  uint32_t waitOffset = 0;
  if (!LoadFile(argv[1], &image) || !LoadFile(argv[2], &map)) {
    std::fprintf(stderr, "tvwaitbench: cannot read %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  if (!RoutineOffset(map, "WaitPumpingMessages", &waitOffset)) {
    std::fprintf(stderr, "tvwaitbench: the map names no WaitPumpingMessages\n");
    return 2;
  }
  tv::rt::win32::Win32Platform platform;
  tv::rt::Runtime runtime(&platform);
  platform.Attach(&runtime);
  std::string error;
  const tv::ByteSpan bytes{reinterpret_cast<const uint8_t*>(image.data()), image.size()};
  if (!runtime.Prepare(bytes, &error)) {
    std::fprintf(stderr, "tvwaitbench: the image was refused: %s\n", error.c_str());
    return 2;
  }
  g_wait = reinterpret_cast<WaitRoutine>(runtime.CodeBase() + waitOffset);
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
  ImageWait(20);  // lets the last WM_TIMER through

  HANDLE poster = CreateThread(nullptr, 0, Poster, window, 0, nullptr);
  for (int i = 0; i < 2; ++i)
    PrintRow("posted every 1 ms", amounts[i], counts[i], Measure(amounts[i], counts[i]));
  InterlockedExchange(&g_stopPoster, 1);
  WaitForSingleObject(poster, 5000);
  CloseHandle(poster);
  DestroyWindow(window);
  return 0;
}
