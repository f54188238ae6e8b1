// WaitPumpingMessages: the due time it arms for each unit, the amounts that
// do not wait, messages dispatched one step per wake-up with nested handlers
// that wait themselves, and a wait that ends although its timer fails.
#include <gtest/gtest.h>

#include "tests/program/cases/case_support.h"
#include "tests/program/harness/case_name.h"

namespace tv::harness {
namespace {

constexpr int64_t kMs = kTicksPerMillisecond;
constexpr uint32_t kTabHotkeyId = 7;

// ---- Due times ---------------------------------------------------------------

struct DueCase {
  const char* name;
  int32_t amount;
  Opt unit;
  int64_t due;
};

const DueCase kDueCases[] = {
    {"one microsecond", 1, Given(1), -10},
    {"seven microseconds", 7, Given(1), -70},
    {"fifty ms unit left out", 50, kLeftOut, -500000},
    {"fifty ms unit given as 0", 50, Given(0), -500000},
    {"one ms unit left out", 1, kLeftOut, -10000},
    {"three seconds", 3, Given(2), -30000000},
    {"two minutes", 2, Given(3), -1200000000},
    {"one hour", 1, Given(4), -36000000000},
    {"one day", 1, Given(5), -864000000000},
    {"thirty days", 30, Given(5), -25920000000000},
};

class WaitDueTime : public testing::TestWithParam<DueCase> {};

// One timer, armed once with the unit's due time, one INFINITE wait that the
// timer ends, the handle closed, the due-time block given back; the
// (virtual) clock has moved on by exactly the due time.
TEST_P(WaitDueTime, ArmsOneTimerWithTheDueTimeOfItsUnit) {
  const DueCase& c = GetParam();
  ProgramHarness h;
  ImageRoutines image(h);
  int64_t elapsed = 0;
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform& f) {
    const int64_t start = f.Now();
    image.Wait(c.amount, c.unit);
    elapsed = f.Now() - start;
  });
  EXPECT_EQ(Transcript(calls, h), Expected().WaitCalls(c.due).lines());
  EXPECT_EQ(elapsed, -c.due);
  EXPECT_EQ(h.fake().OpenTimers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitDueTime, testing::ValuesIn(kDueCases), CaseName());
void PrintTo(const DueCase& c, std::ostream* out) { *out << c.name; }

// ---- Amounts that do not wait ----------------------------------------------------

struct NoWaitCase {
  const char* name;
  int32_t amount;
  Opt unit;
};

const NoWaitCase kNoWaitCases[] = {
    {"zero ms", 0, kLeftOut},
    {"zero microseconds", 0, Given(1)},
    {"minus one ms", -1, kLeftOut},
    {"minus fifty seconds", -50, Given(2)},
    {"most negative amount", INT32_MIN, kLeftOut},
};

class WaitWithoutTime : public testing::TestWithParam<NoWaitCase> {};

// The block is taken and given back, and nothing else happens: no timer, no
// wait, and a message already due stays undispatched.
TEST_P(WaitWithoutTime, TakesAndGivesBackTheBlockButCreatesNoTimerAndDispatchesNothing) {
  const NoWaitCase& c = GetParam();
  ProgramHarness h;
  ImageRoutines image(h);
  bool messageRan = false;
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform& f) {
    f.At(f.Now(), [&] { messageRan = true; });
    image.Wait(c.amount, c.unit);
  });
  EXPECT_EQ(Transcript(calls, h), (std::vector<std::string>{"allocate(8) -> #1", "release(#1)"}));
  EXPECT_FALSE(messageRan);
  EXPECT_EQ(h.fake().PendingMessages(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitWithoutTime, testing::ValuesIn(kNoWaitCases), CaseName());
void PrintTo(const NoWaitCase& c, std::ostream* out) { *out << c.name; }

// ---- Messages during a wait ------------------------------------------------------

// RunTabAction as it runs nested when its hotkey event arrives inside a
// wait at `level`: the field holds "A".
void NestedTabAction(Expected& e, int level) {
  e.Level(level + 1).Line("event 0x1601000c 0(" + Num(kTabHotkeyId) + ", 0)");
  e.Level(level + 2).FieldCode(kNetKeyField, "A", 'A').Tap('A', 'A', 0x1E, 1).Tap(9, 9, 0x0F, 1);
  e.Level(level);
}

struct Nesting {
  std::vector<Call> calls;
  int64_t start = 0;
};

// Runs one wait of `amount` ms while hotkey events of RunTabAction arrive at
// the given times (ms after the wait began).
Nesting WaitWithTabActionsAt(ProgramHarness& h, int32_t amount, const std::vector<int64_t>& atMs) {
  ImageRoutines image(h);
  Nesting n;
  n.calls = RunSession(h, [&](FakePlatform& f) {
    SetVar(h, kTabActionHotkeyId, kTabHotkeyId);
    f.SetUnitText(kNetKeyField, "A");
    n.start = f.Now();
    for (int64_t t : atMs) f.At(n.start + t * kMs, [&h] { RaiseHotkeyEvent(h, kTabHotkeyId); });
    image.Wait(amount);
  });
  return n;
}

// The time of the outer wait's CloseHandle, in ms after the wait began.
int64_t OuterEndMs(const Nesting& n) {
  const int depth = n.calls.front().depth;
  for (const Call& c : n.calls)
    if (c.depth == depth && c.kind == CallKind::kWindowsApi && c.name == "CloseHandle")
      return (c.time - n.start) / kMs;
  return -1;
}

// Two messages: one dispatch step per wake-up, each running a handler that
// waits four times itself; the outer timer is armed once, every wait is
// INFINITE (no polling), and the outer wait still ends at its own due time.
TEST(WaitDispatch, RunsOneDispatchStepPerWakeUpAndKeepsItsDueTime) {
  ProgramHarness h;
  const Nesting n = WaitWithTabActionsAt(h, 50, {10, 20});
  const std::vector<std::string> outer = {
      "allocate(8) -> #1",
      "CreateWaitableTimerA(0, 0, 0) -> T1",
      "SetWaitableTimer(T1, #1 = -500000, 0, 0, 0, 0) -> 1",
      "MsgWaitForMultipleObjects(1, [T1], 0, -1, 0xff) -> 1",
      "kcore 0x350() -> 0",
      "MsgWaitForMultipleObjects(1, [T1], 0, -1, 0xff) -> 1",
      "kcore 0x350() -> 0",
      "MsgWaitForMultipleObjects(1, [T1], 0, -1, 0xff) -> 0",
      "CloseHandle(T1) -> 1",
      "release(#1)",
  };
  EXPECT_EQ(TopLevel(Transcript(n.calls, h)), outer);
  Expected nested;
  nested.Wait(50);
  NestedTabAction(nested, 0);
  NestedTabAction(nested, 0);
  EXPECT_EQ(Outline(n.calls, h), nested.lines());
  EXPECT_EQ(OuterEndMs(n), 50);
  for (const Call& c : n.calls) {
    if (c.kind == CallKind::kWindowsApi && c.name == "MsgWaitForMultipleObjects") {
      EXPECT_EQ(c.ints.at(3), 0xFFFFFFFFu) << "a wait with a time-out polls";
    }
  }
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
}

// A handler still running at the outer due time holds the outer wait: it
// ends when the dispatch step returns (4 ms after 49 ms), with no further
// wake-up.
TEST(WaitDispatch, DispatchStepRunningAtTheDueTimeHoldsTheWaitUntilItReturns) {
  ProgramHarness h;
  const Nesting n = WaitWithTabActionsAt(h, 50, {49});
  size_t outerWaits = 0;
  for (const Call& c : n.calls)
    if (c.depth == n.calls.front().depth && c.kind == CallKind::kWindowsApi &&
        c.name == "MsgWaitForMultipleObjects")
      ++outerWaits;
  EXPECT_EQ(outerWaits, 2u);  // 1 + one wake-up
  EXPECT_EQ(OuterEndMs(n), 53);
  Expected e;
  e.Wait(50);
  NestedTabAction(e, 0);
  EXPECT_EQ(Outline(n.calls, h), e.lines());
}

// A message that arrives after the wait has ended is left for later.
TEST(WaitDispatch, MessageAfterTheDueTimeIsNotDispatchedByTheWait) {
  ProgramHarness h;
  const Nesting n = WaitWithTabActionsAt(h, 5, {6});
  EXPECT_EQ(Outline(n.calls, h), (std::vector<std::string>{"wait 5 ms"}));
  EXPECT_EQ(h.fake().PendingMessages(), 1u);
}

// ---- A timer that fails ------------------------------------------------------------

#define TV_STDCALL __attribute__((stdcall))

// SetWaitableTimer that refuses to arm (the fake still records the call).
uint32_t TV_STDCALL RefusingSetWaitableTimer(uint32_t timer, const void* due, uint32_t period,
                                             uint32_t routine, uint32_t argument, uint32_t resume) {
  FakePlatform::Active()->SetWaitableTimer(timer, due, period, routine, argument, resume);
  return 0;
}

struct FailureCase {
  const char* name;
  std::function<void(FakePlatform&)> fail;  // just before the wait
  void* setWaitableTimer;                   // in place of the fake's, or null
  bool timerCreated;
};

const FailureCase kFailureCases[] = {
    {"CreateWaitableTimerA gives null", [](FakePlatform& f) { f.FailTimerCreations(1); }, nullptr,
     false},
    {"SetWaitableTimer gives 0", nullptr, reinterpret_cast<void*>(&RefusingSetWaitableTimer), true},
    {"MsgWaitForMultipleObjects gives WAIT_FAILED", [](FakePlatform& f) { f.FailWaits(1); },
     nullptr, true},
};

class WaitWithFailingTimer : public testing::TestWithParam<FailureCase> {};

// The wait still ends after about the requested 50 ms of (virtual) time,
// still runs the message that arrives meanwhile (nested, with its own
// working timers), closes only a handle it got, and gives the block back.
TEST_P(WaitWithFailingTimer, StillEndsAfterAboutTheRequestedTimeWhileDispatching) {
  const FailureCase& c = GetParam();
  ProgramHarness h;
  ImageRoutines image(h);
  if (c.setWaitableTimer != nullptr) h.fake().ReplaceApi("SetWaitableTimer", c.setWaitableTimer);
  int64_t start = 0, end = 0;
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform& f) {
    SetVar(h, kTabActionHotkeyId, kTabHotkeyId);
    f.SetUnitText(kNetKeyField, "A");
    start = f.Now();
    f.At(start + 15 * kMs, [&h] { RaiseHotkeyEvent(h, kTabHotkeyId); });
    if (c.fail) c.fail(f);
    image.Wait(50);
    end = f.Now();
  });
  EXPECT_GE(end - start, 40 * kMs);
  EXPECT_LE(end - start, 60 * kMs);
  EXPECT_EQ(h.fake().PendingMessages(), 0u);
  const int depth = calls.front().depth;
  size_t closes = 0, events = 0;
  for (const Call& call : calls) {
    events += call.kind == CallKind::kEvent && call.delivered;
    if (call.depth == depth && call.kind == CallKind::kWindowsApi && call.name == "CloseHandle")
      ++closes;
  }
  EXPECT_EQ(events, 1u);
  EXPECT_EQ(closes, c.timerCreated ? 1u : 0u);
  EXPECT_EQ(h.fake().StuckWaits(), 0);
  EXPECT_EQ(h.fake().OpenTimers(), 0u);
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
  EXPECT_EQ(TopLevel(Transcript(calls, h)).back(), "release(#1)");
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitWithFailingTimer, testing::ValuesIn(kFailureCases), CaseName());
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// ---- Due-time arithmetic -------------------------------------------------------------

struct TruncateCase {
  const char* name;
  double value;
  int64_t result;
};

// Values whose truncation differs from rounding to nearest (3.5, 0.9999),
// rounding down (-2.5, -0.9999) or rounding up (2.5, 0.9999), each with its
// counterpart of the other sign, and large due times.
const TruncateCase kTruncateCases[] = {
    {"positive half above odd", 3.5, 3},
    {"negative half below odd", -3.5, -3},
    {"positive half above even", 2.5, 2},
    {"negative half below even", -2.5, -2},
    {"positive just below one", 0.9999, 0},
    {"negative just above minus one", -0.9999, 0},
    {"positive fraction chops down", 2.9, 2},
    {"negative fraction chops up", -2.9, -2},
    {"whole due time", -500000.0, -500000},
    {"beyond 32 bits", -864000000000.0, -864000000000},
    {"half beyond 32 bits", -864000000000.5, -864000000000},
    {"half near 2 to the 51", 2251799813685247.5, 2251799813685247},
    {"negative half near 2 to the 51", -2251799813685247.5, -2251799813685247},
    {"exact up to 2 to the 53", -9007199254740992.0, -9007199254740992LL},
};

// x87 control words the caller may have set: every rounding control, each
// with 53-bit (as Windows sets it) and 64-bit (as Linux sets it) precision
// and all exceptions masked. Any control word that a routine might put back
// in place of the caller's differs from all but one of them. (24-bit
// precision is left out: the CPU emulator these tests may run under rounds
// a double to it as it is loaded, which the x87 itself never does.)
struct ControlWord {
  const char* name;
  uint16_t value;
};
constexpr uint16_t kAllMasked = 0x007F;  // exception masks and the reserved bit
constexpr uint16_t kPrecision53 = 0x0200, kPrecision64 = 0x0300;
constexpr uint16_t kNearest = 0x0000, kDown = 0x0400, kUp = 0x0800, kTowardZero = 0x0C00;
const ControlWord kControlWords[] = {
    {"nearest 53 bits", kAllMasked | kPrecision53 | kNearest},
    {"nearest 64 bits", kAllMasked | kPrecision64 | kNearest},
    {"down 53 bits", kAllMasked | kPrecision53 | kDown},
    {"down 64 bits", kAllMasked | kPrecision64 | kDown},
    {"up 53 bits", kAllMasked | kPrecision53 | kUp},
    {"up 64 bits", kAllMasked | kPrecision64 | kUp},
    {"toward zero 53 bits", kAllMasked | kPrecision53 | kTowardZero},
    {"toward zero 64 bits", kAllMasked | kPrecision64 | kTowardZero},
};

uint16_t ControlWordNow() {
  uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}
void SetControlWord(uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

class TruncateToInt64 : public testing::TestWithParam<TruncateCase> {};

// Truncation toward zero under every rounding control the caller may have
// set; the caller's control word, precision bits included, comes back as it
// was.
TEST_P(TruncateToInt64, ChopsTowardZeroAndKeepsTheControlWord) {
  const TruncateCase& c = GetParam();
  ProgramHarness h;
  ImageRoutines image(h);
  RunSession(h, [&](FakePlatform&) {
    const uint16_t usual = ControlWordNow();
    for (const ControlWord& word : kControlWords) {
      SCOPED_TRACE(word.name);
      SetControlWord(word.value);
      const int64_t result = image.TruncateToInt64(c.value);
      const uint16_t after = ControlWordNow();
      SetControlWord(usual);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(after, word.value)
          << std::hex << "control word 0x" << after << ", was 0x" << word.value;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, TruncateToInt64, testing::ValuesIn(kTruncateCases), CaseName());
void PrintTo(const TruncateCase& c, std::ostream* out) { *out << c.name; }

}  // namespace
}  // namespace tv::harness
