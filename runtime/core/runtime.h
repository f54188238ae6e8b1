// The portable runtime core: prepares a program image and serves its calls.
//
// Built for 32-bit x86 only (Linux i386 for the program-code tests, mingw
// i686 for kcore.rtm): relocated fields hold 32-bit addresses.
//
// Prepare() reads and checks the image and its window definition, copies it
// into executable memory, provides the zero-filled var area, fills the
// ServiceTable with the service entry points and applies the relocations
// (group fields keep the identifiers as stored: every service takes them as
// the image numbers them). Start() then calls StartImage.
//
// One Runtime is current at a time: the service entry points in the
// ServiceTable reach it through Runtime::Current().
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "image/image.h"
#include "runtime/core/platform.h"
#include "window/form.h"

namespace tv::rt {

// What kind of event is raised; hotkey feedback may be dropped when events
// already nest deeply, so self-raised hotkeys cannot recurse without end.
enum class EventSource { kWindow, kHotkey };

// Hotkey events are delivered only while fewer than this many events run
// nested inside each other.
constexpr int kMaxNestedHotkeyEvents = 8;

class Runtime {
 public:
  explicit Runtime(Platform* platform);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static Runtime* Current();

  // Reads, checks, places and relocates the image found at `bytes` (the span
  // bounds what may be read). On failure returns false with a message that
  // says what is wrong; nothing of the image runs.
  bool Prepare(ByteSpan bytes, std::string* error);

  // Calls StartImage. Returns when it returns.
  void Start();

  // Allocator behind slots 6 and 8. Allocate never returns null (it ends the
  // process when memory is exhausted). Release ignores null and addresses
  // inside the prepared image (const texts such as EmptyText).
  void* Allocate(uint32_t size);
  void Release(void* block);
  size_t LiveBlocks() const { return liveBlocks_; }

  // New runtime-owned values handed to the image (the image releases them).
  uint32_t NewText(const std::string& gbk);
  uint32_t NewByteSet(const uint8_t* bytes, uint32_t length);

  // Runs the handler bound to (unit, event) with 32-bit arguments. Returns
  // false when nothing is bound (or a hotkey event was dropped for depth).
  bool RaiseEvent(uint32_t unitId, uint32_t event, const uint32_t* args, uint32_t argCount,
                  EventSource source = EventSource::kWindow);
  int EventDepth() const { return eventDepth_; }

  // Slot 9: runs the exit routine once (release still works), then tells the
  // platform. Also safe to call when the program ends another way.
  void EndProgram();
  bool Ended() const { return ended_; }

  // Appends one line to the trace file named by KCORE_TRACE, if any.
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Tracing() const { return trace_ != nullptr; }

  Platform* platform() const { return platform_; }
  const image::ProgramImage& image() const { return image_; }
  const form::WindowForm& form() const { return form_; }
  // Run-time places of the segments.
  uint8_t* ConstBase() const;
  uint8_t* CodeBase() const;
  uint8_t* VarArea() const { return var_; }
  uint32_t* ServiceTable() const;
  // The resolved Windows function of a DLL command, by index.
  void* DllFunction(uint32_t index) const;

  // Serves the kcore commands the core handles itself, or hands the command
  // to the platform.
  uint32_t KcoreCommand(uint32_t command, const ArgList& args);

 private:
  Platform* platform_;
  image::ProgramImage image_;
  form::WindowForm form_;
  uint8_t* placed_ = nullptr;  // the image copy in executable memory
  size_t placedSize_ = 0;
  uint8_t* var_ = nullptr;
  std::vector<void*> dllFunctions_;
  uint32_t exitRoutine_ = 0;
  bool exitRan_ = false;
  bool ended_ = false;
  int eventDepth_ = 0;
  size_t liveBlocks_ = 0;
  std::FILE* trace_ = nullptr;

  friend struct ServiceEntries;
};

}  // namespace tv::rt
