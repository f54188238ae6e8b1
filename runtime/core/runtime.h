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
#include <unordered_set>
#include <vector>

#include "common/bytes.h"
#include "image/image.h"
#include "runtime/core/platform.h"
#include "window/form.h"

namespace tv::rt {

// What kind of event is raised; hotkey feedback may be dropped when events
// already nest deeply, so self-raised hotkeys cannot recurse without end.
enum class EventSource { kWindow, kHotkey };

// The window event raised once the window and its units exist.
constexpr uint32_t kWindowEventCreated = 0;

// Hotkey events are delivered only while fewer than this many events run
// nested inside each other.
constexpr int kMaxNestedHotkeyEvents = 8;

// What slot 8 did with an address (the result an observer sees for it).
enum ReleaseOutcome : uint32_t {
  kLeftAlone = 0,     // null, or an address inside the placed image (const texts)
  kReleased = 1,      // a live block, now freed
  kUnknownBlock = 2,  // no live block of ours: refused, nothing freed
};

// One entry into the runtime as the image made it: a service call (every slot
// but 1, whose Windows functions the platform sees itself), the delivery of
// an event, or the run of the exit routine.
struct ServiceCall {
  enum class Kind { kService, kEvent, kExitRoutine };
  Kind kind = Kind::kService;
  uint32_t slot = 0;        // kService: the ServiceSlot
  uint32_t side = 0;        // register side value: slot 2 library, slot 3 command, slot 12 selector
  uint32_t command = 0;     // slot 2: the command number (EDX)
  uint32_t inputs[6] = {};  // stack inputs in order (kEvent: the event's arguments)
  uint32_t inputCount = 0;
  ArgList args;            // slots 2 and 3: the argument list as the image passed it
  uint32_t unit = 0;       // kEvent: the unit id
  uint32_t event = 0;      // kEvent: the event number
  bool delivered = false;  // kEvent: a handler ran (not: nothing bound, dropped, or ended)
  uint32_t result = 0;     // set on return (slot 8: a ReleaseOutcome; kExitRoutine: its address)
  uint32_t caller = 0;     // kService: the return address in the image's code
};

// Sees every ServiceCall when it begins and when it returns; calls nest.
class ServiceObserver {
 public:
  virtual ~ServiceObserver() = default;
  virtual void Entered(const ServiceCall& call) = 0;
  virtual void Returned(const ServiceCall& call) = 0;
};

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
  bool Prepared() const { return placed_ != nullptr; }

  // Calls StartImage. Returns when it returns. Does nothing unless prepared.
  void Start();

  // Allocator behind slots 6 and 8. Allocate never returns null (it ends the
  // process when memory is exhausted); blocks start zero-filled. Release
  // ignores null and addresses inside the prepared image (const texts such
  // as EmptyText), and refuses addresses that are no live block.
  void* Allocate(uint32_t size);
  void Release(void* block);
  size_t LiveBlocks() const { return live_.size(); }
  // Releases of addresses that were no live block (double or stray frees).
  size_t UnknownReleases() const { return unknownReleases_; }

  // New runtime-owned values handed to the image (the image releases them).
  uint32_t NewText(const std::string& gbk);
  uint32_t NewByteSet(const uint8_t* bytes, uint32_t length);

  // Runs the handler bound to (unit, event) with 32-bit arguments (at most
  // two). Returns false when nothing is bound, a hotkey event was dropped
  // for depth, or the program has ended.
  bool RaiseEvent(uint32_t unitId, uint32_t event, const uint32_t* args, uint32_t argCount,
                  EventSource source = EventSource::kWindow);
  int EventDepth() const { return eventDepth_; }

  // Slot 9: runs the exit routine once (release still works), then tells the
  // platform. Also safe to call when the program ends another way; only the
  // first call does anything.
  void EndProgram();
  bool Ended() const { return ended_; }
  uint32_t ExitRoutine() const { return exitRoutine_; }

  // Appends one line to the trace file named by KCORE_TRACE, if any.
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Tracing() const { return trace_ != nullptr; }
  // Appends a note about the call being served, indented under it (it comes
  // before the call's own line, which is written when the call returns).
  void TraceNote(const std::string& note);

  // Service calls are reported to the observer, if one is set.
  void SetObserver(ServiceObserver* observer) { observer_ = observer; }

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
  // The API name of a DLL command (from the const segment), by index.
  std::string DllName(uint32_t index) const;

  // Serves the kcore commands the core handles itself, or hands the command
  // to the platform.
  uint32_t KcoreCommand(uint32_t command, const ArgList& args);

 private:
  bool ReadAll(ByteSpan bytes, std::string* error);
  bool PlaceImage(ByteSpan bytes, std::string* error);
  bool ResolveDllCommands(std::string* error);
  bool CheckForm(std::string* error) const;
  void FillServiceTable();
  bool CheckLibraries(std::string* error) const;
  bool InsidePlacedImage(const void* p) const;
  bool InsideCode(uint32_t address) const;
  ReleaseOutcome ReleaseBlock(void* block);
  void CallHandler(uint32_t address, const uint32_t* args, uint32_t argCount);
  uint32_t ReadSetting(const ArgList& args);
  uint32_t WriteSetting(const ArgList& args);
  void NotifyEntered(const ServiceCall& call);
  void NotifyReturned(const ServiceCall& call);
  void TraceCall(const ServiceCall& call, const char* note = nullptr);
  void TraceDllCall(uint32_t index, const uint32_t* args, uint32_t popped, uint32_t result);
  std::string Indent() const;

  Platform* platform_;
  image::ProgramImage image_;
  image::RelocGroups groups_;
  form::WindowForm form_;
  uint8_t* placed_ = nullptr;  // the image copy, then the var area, in executable memory
  size_t placedSize_ = 0;
  uint8_t* var_ = nullptr;
  std::vector<void*> dllFunctions_;
  uint32_t exitRoutine_ = 0;
  bool exitRan_ = false;
  bool started_ = false;
  bool ended_ = false;
  bool windowEventPending_ = false;  // slot 11 made the window; slot 10 raises its event 0
  int eventDepth_ = 0;
  int callDepth_ = 0;  // nesting of service calls and events, for the trace
  std::unordered_set<void*> live_;
  size_t unknownReleases_ = 0;
  std::FILE* trace_ = nullptr;
  ServiceObserver* observer_ = nullptr;

  friend struct ServiceEntries;
};

}  // namespace tv::rt
