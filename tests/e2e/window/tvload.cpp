// Test loader: does what the launcher does, with the runtime and the image
// named on the command line, so the runtime can be driven before (and apart
// from) the real executable.
//
//   tvload.exe <runtime file> <image file>
//
// Loads the runtime, checks that GetRunEntry gives the entry function for
// 1000 only, reads the image into readable, writable, executable memory (as
// the executable's .data section holds it) and calls the entry function with
// its first byte. Exit codes: 0 the entry function returned, 2 the runtime
// did not load, 3 no GetRunEntry, 4 the image file could not be read, 5 no
// entry function for 1000, 6 an entry function for another value.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using GetRunEntryFn = void*(__stdcall*)(uint32_t);
using EntryFn = void(__stdcall*)(const void*);

std::wstring FullPath(const wchar_t* path) {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(path, MAX_PATH * 4, buffer, nullptr);
  return length && length < MAX_PATH * 4 ? std::wstring(buffer, length) : std::wstring(path);
}

// The file's bytes in fresh pages; the rest of the last page stays zero.
void* ReadImage(const std::wstring& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size;
  void* image = nullptr;
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (1 << 30)) {
    const DWORD length = static_cast<DWORD>(size.QuadPart);
    image = VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    DWORD read = 0;
    if (image && (!ReadFile(file, image, length, &read, nullptr) || read != length)) {
      VirtualFree(image, 0, MEM_RELEASE);
      image = nullptr;
    }
  }
  CloseHandle(file);
  return image;
}

int Fail(int code, const char* what) {
  std::fprintf(stderr, "tvload: %s\n", what);
  return code;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 3) return Fail(1, "usage: tvload <runtime file> <image file>");
  HMODULE runtime = LoadLibraryW(FullPath(argv[1]).c_str());
  if (!runtime) return Fail(2, "the runtime did not load");
  auto getRunEntry = reinterpret_cast<GetRunEntryFn>(
      reinterpret_cast<void*>(GetProcAddress(runtime, "GetRunEntry")));
  if (!getRunEntry) return Fail(3, "the runtime has no GetRunEntry");
  void* image = ReadImage(FullPath(argv[2]));
  if (!image) return Fail(4, "the image file could not be read");
  for (uint32_t other : {0u, 1u, 999u, 1001u, 0xFFFFFFFFu})
    if (getRunEntry(other)) return Fail(6, "GetRunEntry gave an entry for a value other than 1000");
  auto entry = reinterpret_cast<EntryFn>(getRunEntry(1000));
  if (!entry) return Fail(5, "GetRunEntry(1000) gave no entry function");
  std::fflush(stderr);
  entry(image);
  ExitProcess(0);  // as the launcher does when the entry function returns
}
