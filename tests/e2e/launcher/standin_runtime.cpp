// Stand-in runtimes for the launcher's end-to-end cases: tiny DLLs that the
// cases copy beside the executable as kcore.rtm or into an install directory
// as kcore.rtl. STANDIN_KIND picks the behaviour:
//   1 no_export:  no GetRunEntry export at all;
//   2 null_entry: GetRunEntry returns null;
//   3 returning:  the entry function returns at once (cdecl, like a runtime
//                 that leaves the argument to its caller);
//   4 recorder:   the entry function writes called.txt beside the DLL with
//                 the DLL's own path, GetRunEntry's argument, the image's
//                 address and the image's first 16 bytes, then returns
//                 (stdcall, like a runtime that removes its argument).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#define EXPORTED extern "C" __declspec(dllexport)

#if STANDIN_KIND == 1

EXPORTED int NotTheRunEntry(int) { return 0; }

#elif STANDIN_KIND == 2

EXPORTED void* __stdcall GetRunEntry(int) { return nullptr; }

#elif STANDIN_KIND == 3

extern "C" void EntryThatReturns(const unsigned char*) {}

EXPORTED void* GetRunEntry(int) { return reinterpret_cast<void*>(&EntryThatReturns); }

#elif STANDIN_KIND == 4

namespace {

HMODULE g_self = nullptr;
int g_selector = -1;

void __stdcall RecordingEntry(const unsigned char* image) {
  char path[MAX_PATH * 2] = {};
  GetModuleFileNameA(g_self, path, sizeof path);
  char marker[MAX_PATH * 2 + 16] = {};
  std::snprintf(marker, sizeof marker, "%s", path);
  char* slash = std::strrchr(marker, '\\');
  if (slash == nullptr) return;
  std::snprintf(slash + 1, sizeof marker - static_cast<size_t>(slash + 1 - marker), "called.txt");
  FILE* f = std::fopen(marker, "w");
  if (f == nullptr) return;
  std::fprintf(f, "module=%s\nselector=%d\nimage=%08lX\nbytes=", path, g_selector,
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(image)));
  for (int i = 0; i < 16; ++i) std::fprintf(f, "%02x", image[i]);
  std::fprintf(f, "\n");
  std::fclose(f);
}

}  // namespace

EXPORTED void* __stdcall GetRunEntry(int selector) {
  g_selector = selector;
  return reinterpret_cast<void*>(&RecordingEntry);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = self;
  return TRUE;
}

#endif
