// The Runtime's life: the current instance, the allocator behind slots 6 and
// 8, event delivery, the start and the end of the program.
#include "runtime/core/runtime.h"

#include <cstdlib>
#include <cstring>

namespace tv::rt {

// Runs a placed image and keeps account of what passes between it and the platform. Start jumps
// into the image, and RaiseEvent calls back into its handlers, which may raise further events
// before they return. Blocks from Allocate, including those behind NewText and NewByteSet, stay in
// live_ until a release or the destructor frees them. Once EndProgram sets ended_, new events are
// refused. Segment addresses are offsets into the placed copy, so they are null until it exists.
static_assert(sizeof(void*) == 4, "the runtime core serves 32-bit images only");

namespace {

Runtime* g_current = nullptr;

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

using Routine = void (*)();
using Handler0 = void(__attribute__((stdcall)) *)();
using Handler1 = void(__attribute__((stdcall)) *)(uint32_t);
using Handler2 = void(__attribute__((stdcall)) *)(uint32_t, uint32_t);

}  // namespace

Runtime::Runtime(Platform* platform) : platform_(platform) {
  // The newest instance becomes the current one, even if another is still alive; Start claims the
  // place again.
  g_current = this;
  const char* path = std::getenv("KCORE_TRACE");
  if (path != nullptr && path[0] != '\0') trace_ = std::fopen(path, "ab");
}

Runtime::~Runtime() {
  // Frees whatever the image never released. The platform must outlive this object, because it
  // takes back the executable memory here.
  for (void* block : live_) std::free(block);
  if (placed_ != nullptr) platform_->FreeExecutable(placed_, placedSize_);
  if (trace_ != nullptr) std::fclose(trace_);
  // Destroying an older instance must not unset a newer one.
  if (g_current == this) g_current = nullptr;
}

Runtime* Runtime::Current() { return g_current; }

void Runtime::Start() {
  if (!Prepared() || started_) return;
  // Set before the jump, so a Start call made while the image runs does nothing.
  started_ = true;
  g_current = this;
  Trace("%sstart image at code+0x%x", Indent().c_str(), image_.entryCodeOffset);
  reinterpret_cast<Routine>(CodeBase() + image_.entryCodeOffset)();
}

void* Runtime::Allocate(uint32_t size) {
  // calloc may return null for size 0, which would look like exhausted memory; one byte gives even
  // an empty request its own address.
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) {
    Trace("allocation of %u bytes failed: out of memory", size);
    platform_->ShowFatalError("Out of memory: a request for " + std::to_string(size) +
                              " bytes cannot be met.");
    std::abort();
  }
  live_.insert(block);
  return block;
}

void Runtime::Release(void* block) { ReleaseBlock(block); }

ReleaseOutcome Runtime::ReleaseBlock(void* block) {
  // The placed range covers the var area too, so an address there is also left alone.
  if (block == nullptr || InsidePlacedImage(block)) return kLeftAlone;
  // Only the exact start address of a block matches. Releasing the same block twice gives
  // kReleased, then kUnknownBlock, as long as the address has not been handed out again.
  if (live_.erase(block) == 0) {
    ++unknownReleases_;
    return kUnknownBlock;
  }
  std::free(block);
  return kReleased;
}

bool Runtime::InsidePlacedImage(const void* p) const {
  const auto* b = static_cast<const uint8_t*>(p);
  return placed_ != nullptr && b >= placed_ && b < placed_ + placedSize_;
}

bool Runtime::InsideCode(uint32_t address) const {
  if (!Prepared()) return false;
  const uint32_t base = Address(CodeBase());
  // The subtraction cannot wrap after the first test. With base 0x1000 and 0x20 bytes of code,
  // 0x101F is inside and 0x1020 is not.
  return address >= base && address - base < image_.seg(image::kCode).stored.size();
}

uint32_t Runtime::NewText(const std::string& gbk) {
  auto* block = static_cast<char*>(Allocate(static_cast<uint32_t>(gbk.size() + 1)));
  std::memcpy(block, gbk.data(), gbk.size());
  block[gbk.size()] = '\0';
  return Address(block);
}

uint32_t Runtime::NewByteSet(const uint8_t* bytes, uint32_t length) {
  const ByteSetHeader header{1, length};
  // The returned address is that of the header, which ArgList::Bytes skips to reach the data;
  // `bytes` may be null when the length is 0.
  auto* block = static_cast<uint8_t*>(Allocate(sizeof header + length));
  std::memcpy(block, &header, sizeof header);
  if (length != 0) std::memcpy(block + sizeof header, bytes, length);
  return Address(block);
}

bool Runtime::RaiseEvent(uint32_t unitId, uint32_t event, const uint32_t* args, uint32_t argCount,
                         EventSource source) {
  ServiceCall call;
  call.kind = ServiceCall::Kind::kEvent;
  call.unit = unitId;
  call.event = event;
  // inputs holds six values, so a longer list is cut for the record; such an event is refused
  // below anyway.
  call.inputCount = argCount < 6 ? argCount : 6;
  if (call.inputCount != 0) std::memcpy(call.inputs, args, 4 * call.inputCount);
  const form::Unit* unit = Prepared() ? form_.Find(unitId) : nullptr;
  const form::EventBinding* binding = unit != nullptr ? unit->Binding(event) : nullptr;
  const char* refusal = nullptr;
  if (binding == nullptr)
    refusal = "nothing bound";
  else if (ended_)
    refusal = "not delivered: the program has ended";
  else if (argCount > 2)
    refusal = "not delivered: more than two arguments";
  else if (source == EventSource::kHotkey && eventDepth_ >= kMaxNestedHotkeyEvents)
    refusal = "dropped: too many events nest";
  if (refusal != nullptr) {
    TraceCall(call, refusal);
    // Observers see refused events as well, as a pair with `delivered` still false.
    NotifyEntered(call);
    NotifyReturned(call);
    return false;
  }
  call.delivered = true;
  TraceCall(call);
  NotifyEntered(call);
  ++eventDepth_;
  ++callDepth_;
  CallHandler(Address(CodeBase() + binding->handlerOffset), args, argCount);
  --callDepth_;
  --eventDepth_;
  NotifyReturned(call);
  return true;
}

// Handlers are stdcall routines of the image that take exactly the event's
// arguments.
void Runtime::CallHandler(uint32_t address, const uint32_t* args, uint32_t argCount) {
  // A stdcall handler pops its own arguments, so the pointer type must match the count or the
  // stack would be left unbalanced.
  switch (argCount) {
    case 0:
      reinterpret_cast<Handler0>(address)();
      break;
    case 1:
      reinterpret_cast<Handler1>(address)(args[0]);
      break;
    case 2:
      reinterpret_cast<Handler2>(address)(args[0], args[1]);
      break;
    default:
      break;
  }
}

void Runtime::EndProgram() {
  if (ended_) return;
  // Set before the exit routine runs, so a nested EndProgram returns at once and events raised
  // meanwhile are refused. The platform lets go of its window only afterwards.
  ended_ = true;
  if (exitRoutine_ != 0 && !exitRan_) {
    exitRan_ = true;
    ServiceCall call;
    call.kind = ServiceCall::Kind::kExitRoutine;
    call.result = exitRoutine_;
    TraceCall(call);
    NotifyEntered(call);
    ++callDepth_;
    reinterpret_cast<Routine>(exitRoutine_)();
    --callDepth_;
    NotifyReturned(call);
  }
  platform_->EndProgram();
}

void Runtime::NotifyEntered(const ServiceCall& call) {
  if (observer_ != nullptr) observer_->Entered(call);
}

void Runtime::NotifyReturned(const ServiceCall& call) {
  if (observer_ != nullptr) observer_->Returned(call);
}

uint8_t* Runtime::ConstBase() const {
  return Prepared() ? placed_ + image_.seg(image::kConst).dataOffset : nullptr;
}

uint8_t* Runtime::CodeBase() const {
  return Prepared() ? placed_ + image_.seg(image::kCode).dataOffset : nullptr;
}

uint32_t* Runtime::ServiceTable() const {
  return Prepared() ? reinterpret_cast<uint32_t*>(placed_ + image_.seg(image::kHelp).dataOffset)
                    : nullptr;
}

void* Runtime::DllFunction(uint32_t index) const {
  return index < dllFunctions_.size() ? dllFunctions_[index] : nullptr;
}

std::string Runtime::DllName(uint32_t index) const {
  if (index >= image_.dllCommands.size()) return std::string();
  // Read from the stored segment, not the placed copy; a bad index, offset or string gives an
  // empty name.
  const std::vector<uint8_t>& pool = image_.seg(image::kConst).stored;
  ByteCursor cursor(pool.data(), pool.size());
  std::string name;
  if (!cursor.Seek(image_.dllCommands[index].apiNameOffset) || !cursor.CString(&name)) return "";
  return name;
}

}  // namespace tv::rt
