// The eight Windows functions the image declares, as stdcall functions with
// the real parameter counts (each removes its own parameters, so the image's
// stack check passes), forwarding to the active FakePlatform.
#include "tests/program/harness/fake_platform.h"

namespace tv::harness {
namespace {

// Callee-cleanup convention: the function itself pops its parameters, so each count below must
// equal that of the Windows function it stands in for. MsgWaitForMultipleObjects, for example,
// must remove five dwords, 20 bytes; one parameter more or less would leave the caller's stack
// pointer off.
#define TV_STDCALL __attribute__((stdcall))

uint32_t TV_STDCALL FakeMapVirtualKeyA(uint32_t code, uint32_t mapType) {
  return FakePlatform::Active()->MapVirtualKey(code, mapType);
}

// Returns nothing, like the real function, so the caller must not count on a value in eax.
void TV_STDCALL FakeKeybdEvent(uint32_t vk, uint32_t scan, uint32_t flags, uint32_t extra) {
  FakePlatform::Active()->KeybdEvent(vk, scan, flags, extra);
}

// The attributes and name pointers arrive as plain dwords, which works because the image and this
// process are both 32-bit.
uint32_t TV_STDCALL FakeCreateWaitableTimerA(uint32_t attributes, uint32_t manualReset,
                                             uint32_t name) {
  return FakePlatform::Active()->CreateWaitableTimer(attributes, manualReset, name);
}

// The due time stays a pointer to a 64-bit value, since stdcall passes only its address here.
uint32_t TV_STDCALL FakeSetWaitableTimer(uint32_t timer, const void* dueTime, uint32_t period,
                                         uint32_t routine, uint32_t argument, uint32_t resume) {
  return FakePlatform::Active()->SetWaitableTimer(timer, dueTime, period, routine, argument,
                                                  resume);
}

uint32_t TV_STDCALL FakeMsgWaitForMultipleObjects(uint32_t count, const uint32_t* handles,
                                                  uint32_t waitAll, uint32_t timeout,
                                                  uint32_t wakeMask) {
  return FakePlatform::Active()->MsgWaitForMultipleObjects(count, handles, waitAll, timeout,
                                                           wakeMask);
}

uint32_t TV_STDCALL FakeCloseHandle(uint32_t handle) {
  return FakePlatform::Active()->CloseHandle(handle);
}

void TV_STDCALL FakeMouseEvent(uint32_t flags, uint32_t dx, uint32_t dy, uint32_t data,
                               uint32_t extra) {
  FakePlatform::Active()->MouseEvent(flags, dx, dy, data, extra);
}

uint32_t TV_STDCALL FakeGetDoubleClickTime() {
  return FakePlatform::Active()->GetDoubleClickTime();
}

// Fn is deduced per signature, so functions with different parameters fit one map. The void
// pointer drops the signature and calling convention, so whoever calls through it must supply both
// correctly.
template <typename Fn>
void* Entry(Fn* fn) {
  return reinterpret_cast<void*>(fn);
}

}  // namespace

// The keys are the exact, case-sensitive export names, including the A suffix where there is one.
std::map<std::string, void*> FakeWindowsFunctions() {
  return {
      {"MapVirtualKeyA", Entry(&FakeMapVirtualKeyA)},
      {"keybd_event", Entry(&FakeKeybdEvent)},
      {"CreateWaitableTimerA", Entry(&FakeCreateWaitableTimerA)},
      {"SetWaitableTimer", Entry(&FakeSetWaitableTimer)},
      {"MsgWaitForMultipleObjects", Entry(&FakeMsgWaitForMultipleObjects)},
      {"CloseHandle", Entry(&FakeCloseHandle)},
      {"mouse_event", Entry(&FakeMouseEvent)},
      {"GetDoubleClickTime", Entry(&FakeGetDoubleClickTime)},
  };
}

}  // namespace tv::harness
