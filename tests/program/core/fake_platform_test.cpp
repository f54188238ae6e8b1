// The fake platform's virtual clock, scripted messages and keyboard layout,
// which the program-code tests rely on.
#include "tests/program/harness/fake_platform.h"

#include <gtest/gtest.h>

#include "runtime/core/runtime.h"
#include "tests/program/harness/case_name.h"

namespace tv::harness {
namespace {

// Checks the fake's timers, waits and key mapping without real time passing: a wait moves the
// virtual clock forward to whatever ends it. The wait cases script messages, arm one timer, then
// alternate waits and dispatches until the timer fires. Further tests make calls fail on request
// and look keys up in the default and in a scripted layout. Results are read back from return
// values, the clock and the fake's own records.
struct WaitCase {
  const char* name;
  // Negative values count from the current clock and positive ones are points on it, in the 100 ns
  // units of Windows: -10000 is 1 ms from now, and 25000 with the clock at 5000 ends at 25000.
  int64_t due;                    // given to SetWaitableTimer
  std::vector<int64_t> messages;  // scripted message times
  int64_t clockBefore;            // clock when the timer is armed and waited for
  // With one handle waited for, 0 means the timer fired and 1 (the handle count) means a message
  // arrived.
  std::vector<uint32_t> results;  // of the waits, one dispatch between two
  int64_t clockAfter;
  int messagesRun;
};

// In the third row the first wait stops at 4000 with result 1, the dispatch runs the message, and
// the second wait reaches 10000 with result 0. In the last row the clock starts at 500, so the
// relative timer ends at 500 + 10000 = 10500.
const WaitCase kWaitCases[] = {
    {"relative due time", -10000, {}, 0, {0}, 10000, 0},
    {"absolute due time", 25000, {}, 5000, {0}, 25000, 0},
    {"message before the due time", -10000, {4000}, 0, {1, 0}, 10000, 1},
    {"message at the due time comes after it", -10000, {10000}, 0, {0}, 10000, 0},
    {"two messages, one wake-up each", -10000, {2000, 3000}, 0, {1, 1, 0}, 10000, 2},
    {"message already due", -10000, {0}, 500, {1, 0}, 10500, 1},
};

class FakeWait : public testing::TestWithParam<WaitCase> {};

TEST_P(FakeWait, WakesForTheTimerOrTheFirstMessage) {
  const WaitCase& c = GetParam();
  FakePlatform fake;
  rt::Runtime runtime(&fake);
  fake.Attach(&runtime);
  int run = 0;
  // Messages are scripted before the clock advances, so one set for time 0 is already overdue when
  // the wait begins at 500.
  for (int64_t t : c.messages) fake.At(t, [&] { ++run; });
  fake.AdvanceClock(c.clockBefore);
  const uint32_t timer = fake.CreateWaitableTimer(0, 0, 0);
  fake.SetWaitableTimer(timer, &c.due, 0, 0, 0, 0);
  std::vector<uint32_t> results;
  for (;;) {
    results.push_back(fake.MsgWaitForMultipleObjects(1, &timer, 0, 0xFFFFFFFFu, 0xFF));
    // A result other than 1 ends the loop. The size limit stops it after six waits, so a fake that
    // kept reporting messages would fail the comparison below instead of looping forever.
    if (results.back() != 1 || results.size() > 5) break;
    fake.Dispatch();
  }
  EXPECT_EQ(results, c.results);
  EXPECT_EQ(fake.Now(), c.clockAfter);
  EXPECT_EQ(run, c.messagesRun);
  // The due time is recorded as it was passed in, so a relative one stays negative here.
  EXPECT_EQ(fake.RequestedDueTimes(), std::vector<int64_t>{c.due});
  EXPECT_EQ(fake.CloseHandle(timer), 1u);
  EXPECT_EQ(fake.OpenTimers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FakeWait, testing::ValuesIn(kWaitCases), CaseName());
void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

TEST(FakeWait, ScriptedFailures) {
  FakePlatform fake;
  // The count covers just the next creation; the one after it succeeds.
  fake.FailTimerCreations(1);
  EXPECT_EQ(fake.CreateWaitableTimer(0, 0, 0), 0u);
  const uint32_t timer = fake.CreateWaitableTimer(0, 0, 0);
  EXPECT_NE(timer, 0u);
  const int64_t due = -10000;
  fake.SetWaitableTimer(timer, &due, 0, 0, 0, 0);
  fake.FailWaits(1);
  EXPECT_EQ(fake.MsgWaitForMultipleObjects(1, &timer, 0, 0xFFFFFFFFu, 0xFF), kWaitFailed);
  // The failed wait did not use up the timer, so this one still sees it fire. The timer was
  // created with manual reset off, so this successful wait consumes the signal and leaves nothing
  // for the next.
  EXPECT_EQ(fake.MsgWaitForMultipleObjects(1, &timer, 0, 0xFFFFFFFFu, 0xFF), 0u);
  // Nothing can end this wait: the fake answers instead of hanging.
  EXPECT_EQ(fake.MsgWaitForMultipleObjects(1, &timer, 0, 0xFFFFFFFFu, 0xFF), kWaitFailed);
  EXPECT_EQ(fake.StuckWaits(), 1);
}

struct KeyCase {
  const char* name;
  uint32_t vk, mapType, result;
};

// Characters as Windows gives them with MAPVK_VK_TO_CHAR (upper-case
// letters; Tab, Enter and Space are characters, the arrows and F-keys not).
const KeyCase kKeyCases[] = {
    {"letter to its character", 'Q', 2, 'Q'},    {"digit to itself", '5', 2, '5'},
    {"Tab to character 9", 0x09, 2, 9},          {"Enter to character 13", 0x0D, 2, 13},
    {"Space to character 32", 0x20, 2, 32},      {"Left arrow has no character", 0x25, 2, 0},
    {"Down arrow has no character", 0x28, 2, 0}, {"F1 has no character", 0x70, 2, 0},
    {"letter to its scan code", 'Q', 0, 0x10},   {"Tab to its scan code", 0x09, 0, 0x0F},
    {"other map types give 0", 'Q', 1, 0},
};

class FakeKeyboard : public testing::TestWithParam<KeyCase> {};

TEST_P(FakeKeyboard, DefaultLayout) {
  const KeyCase& c = GetParam();
  FakePlatform fake;
  EXPECT_EQ(fake.MapVirtualKey(c.vk, c.mapType), c.result);
}

INSTANTIATE_TEST_SUITE_P(Cases, FakeKeyboard, testing::ValuesIn(kKeyCases), CaseName());
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

TEST(FakeKeyboard, ScriptedLayoutReplacesTheDefault) {
  FakePlatform fake;
  // Character and scan code are scripted separately, each for one key; the lookups below use map
  // type 2 for the character and 0 for the scan code.
  fake.SetKeyCharacter('Q', 'A');
  fake.SetKeyScanCode(0x70, 0x3B);
  EXPECT_EQ(fake.MapVirtualKey('Q', 2), static_cast<uint32_t>('A'));
  EXPECT_EQ(fake.MapVirtualKey(0x70, 0), 0x3Bu);
  EXPECT_EQ(Describe(fake.calls()), (std::vector<std::string>{"MapVirtualKeyA(0x51, 2) -> 0x41",
                                                              "MapVirtualKeyA(0x70, 0) -> 0x3b"}));
}

}  // namespace
}  // namespace tv::harness
