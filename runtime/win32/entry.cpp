// The two ways into kcore.rtm: the export GetRunEntry and the entry function
// it hands out. The launcher passes the entry function the first byte of the
// program image and nothing else; how far the image may be read follows from
// the memory around it.
#include <cstdint>
#include <string>

#include "runtime/core/runtime.h"
#include "runtime/win32/win32_platform.h"

namespace tv::rt::win32 {
namespace {

// The value of GetRunEntry's argument that asks for the entry function.
constexpr uint32_t kRunEntrySelector = 1000;

bool Readable(const MEMORY_BASIC_INFORMATION& info) {
  if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS))) return false;
  const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                         PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return (info.Protect & readable) != 0;
}

// Bytes from `start` to the end of the committed, readable memory that
// follows it without a gap, within the same allocation (the executable's
// sections, or the block a loader put the image in).
size_t ReadableExtent(const uint8_t* start) {
  MEMORY_BASIC_INFORMATION info;
  if (!VirtualQuery(start, &info, sizeof info) || !Readable(info)) return 0;
  const void* allocation = info.AllocationBase;
  const uint8_t* end = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
  while (VirtualQuery(end, &info, sizeof info) && info.AllocationBase == allocation &&
         Readable(info))
    end = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
  return static_cast<size_t>(end - start);
}

void RunImage(const uint8_t* image) {
  Win32Platform platform;
  const size_t extent = image ? ReadableExtent(image) : 0;
  if (extent == 0) {
    platform.ShowLoadError("no readable program image was handed to the runtime");
    return;
  }
  Runtime runtime(&platform);
  platform.Attach(&runtime);
  std::string error;
  if (!runtime.Prepare(ByteSpan{image, extent}, &error)) {
    platform.ShowLoadError(error);
    return;
  }
  runtime.Start();
}

}  // namespace
}  // namespace tv::rt::win32

extern "C" {

// The entry function: prepares the image at `image` and runs it. Returns when
// the program has ended (or did not start: a message box says why).
void __stdcall TvRunImage(const void* image) {
  tv::rt::win32::RunImage(static_cast<const uint8_t*>(image));
}

void* __stdcall GetRunEntry(uint32_t selector) {
  return selector == tv::rt::win32::kRunEntrySelector ? reinterpret_cast<void*>(&TvRunImage)
                                                      : nullptr;
}

}  // extern "C"
