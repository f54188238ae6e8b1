// A wait of a given time that keeps the window responsive: it arms a
// one-shot waitable timer and, until the timer fires, hands every wake-up
// by window messages to the runtime's dispatch step (kcore 0x350), so
// window, unit and hotkey events run nested inside the wait.
//
// When no timer can be created or armed, or the wait on it fails, the wait
// must still end: it then counts the time down with time-outs of at most
// 10 ms, dispatching at every wake-up. There is no clock among the DLL
// commands, so a wake-up before a time-out's end is counted as the whole
// time-out: input can shorten such a wait by at most 10 ms a wake-up, but
// never stretch it.
//
// Program code: freestanding, built with TV_CODE_FLAGS, never linked.
#include "image/code/constants.h"
#include "image/code/routines.h"
#include "image/code/services.h"

namespace {

enum : uint32_t {
  kInfinite = 0xFFFFFFFF,        // INFINITE
  kWakeOnAnything = 0xFF,        // QS_KEY ... QS_HOTKEY
  kWaitObject0 = 0,              // WAIT_OBJECT_0: the timer fired
  kWaitTimeout = 0x102,          // WAIT_TIMEOUT
  kWaitFailed = 0xFFFFFFFF,      // WAIT_FAILED
  kTicksPerMillisecond = 10000,  // a due time counts 100 ns
  kFallbackSliceMs = 10,
};

TV_ALWAYS_INLINE void DispatchMessages() { KcoreCommand0(tv::kCmdDispatch, 0); }

TV_ALWAYS_INLINE uint32_t WaitForInputOr(uint32_t count, uint32_t* handles, uint32_t timeout) {
  return CallDllCommand(TV_ID(__tv_dll_MsgWaitForMultipleObjects), 5, count, (uint32_t)handles, 0,
                        timeout, kWakeOnAnything);
}

// Milliseconds per unit of the amount; unit 1 (microseconds) is handled by
// the caller. A value outside 0 to 5 counts as that many milliseconds.
TV_ALWAYS_INLINE int32_t MillisecondsPerUnit(int32_t unit) {
  if (unit == 0) return 1;
  if (unit == 2) return 1000;
  if (unit == 3) return 60000;
  if (unit == 4) return 3600000;
  if (unit == 5) return 86400000;
  return unit;
}

// The due time of `amount` microseconds, as a double.
__attribute__((noipa)) double MicrosecondsDueTime(int32_t amount) {
  return (double)amount * MicrosecondsToDueTime;
}

// The due time of `amount` units of `unit`, as a double: the amount times
// the unit's milliseconds, times the due time of 1 ms, in that order.
__attribute__((noipa)) double MillisecondsDueTime(int32_t amount, int32_t unit) {
  int32_t perUnit = MillisecondsPerUnit(unit);
  // Converted at run time: the compiler would otherwise turn the
  // multipliers into floating-point literals of its own.
  __asm__("" : "+r"(perUnit));
  return (double)amount * (double)perUnit * MillisecondsToDueTime;
}

// Waits until the armed timer fires, running the dispatch step at each
// wake-up by messages in between; every wait runs toward the due time armed
// once. False when the wait itself failed.
bool WaitForTimer(uint32_t* timer) {
  for (;;) {
    uint32_t result = WaitForInputOr(1, timer, kInfinite);
    if (result == kWaitObject0) return true;
    if (result == kWaitFailed) return false;
    DispatchMessages();
  }
}

// Waits out a negative due time without a timer (see the head comment).
// `timer` only serves as the (empty) handle list.
void WaitWithoutTimer(int64_t dueTime, uint32_t* timer) {
  uint64_t left = dueTime < 0 ? 0 - (uint64_t)dueTime : 0;
  const uint64_t sliceTicks = (uint64_t)kFallbackSliceMs * kTicksPerMillisecond;
  while (left != 0) {
    uint32_t slice = left >= sliceTicks
                         ? kFallbackSliceMs
                         : ((uint32_t)left + kTicksPerMillisecond - 1) / kTicksPerMillisecond;
    if (WaitForInputOr(0, timer, slice) != kWaitTimeout) DispatchMessages();
    uint64_t spent = (uint64_t)slice * kTicksPerMillisecond;
    left = left > spent ? left - spent : 0;
  }
}

}  // namespace

// Waits `amount` units (milliseconds when the unit is 0 or left out; 1
// microseconds, 2 seconds, 3 minutes, 4 hours, 5 days). An amount below 1
// returns at once. The due-time block comes from the runtime's allocator and
// goes back on every path.
TV_ROUTINE void WaitPumpingMessages(int32_t amount, int32_t unit, uint32_t /*unitGiven*/) {
  uint32_t* dueBlock = (uint32_t*)ServiceAllocate(8);
  dueBlock[0] = 0;
  dueBlock[1] = 0;
  uint32_t timer = 0;
  if (amount >= 1) {
    int64_t dueTime = TruncateToInt64(unit == 1 ? MicrosecondsDueTime(amount)
                                                : MillisecondsDueTime(amount, unit));
    dueBlock[0] = (uint32_t)dueTime;
    dueBlock[1] = (uint32_t)((uint64_t)dueTime >> 32);
    timer = CallDllCommand(TV_ID(__tv_dll_CreateWaitableTimerA), 3, 0, 0, 0);
    bool fired = false;
    if (timer != 0 && CallDllCommand(TV_ID(__tv_dll_SetWaitableTimer), 6, timer, (uint32_t)dueBlock,
                                     0, 0, 0, 0) != 0) {
      fired = WaitForTimer(&timer);
    }
    if (!fired) WaitWithoutTimer(dueTime, &timer);
    if (timer != 0) CallDllCommand(TV_ID(__tv_dll_CloseHandle), 1, timer);
  }
  ServiceRelease(dueBlock);
}

// Converts to a 64-bit integer by truncation toward zero, whatever rounding
// the FPU is set to; the control word is restored afterwards.
TV_ROUTINE int64_t TruncateToInt64(double value) {
  uint16_t saved;
  int64_t result;
  __asm__ volatile("fnstcw %0" : "=m"(saved));
  uint16_t chop = saved | 0x0C00;  // rounding control 11: toward zero
  __asm__ volatile("fldcw %[chop]\n\tfistpll %[result]\n\tfldcw %[saved]"
                   : [result] "=m"(result)
                   : "t"(value), [chop] "m"(chop), [saved] "m"(saved)
                   : "st");
  return result;
}
