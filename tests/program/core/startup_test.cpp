// Start-up and shut-down of the real image: what StartImage asks of the
// runtime before the start window, the order of the last service calls, and
// the exit routine's releases.
#include <gtest/gtest.h>

#include "tests/program/harness/program_harness.h"
#include "window/form.h"

namespace tv::harness {
namespace {

// The calls before the first one of `kind`.
std::vector<Call> Before(const std::vector<Call>& calls, CallKind kind) {
  std::vector<Call> out;
  for (const Call& c : calls) {
    if (c.kind == kind) break;
    out.push_back(c);
  }
  return out;
}

std::vector<Call> After(const std::vector<Call>& calls, CallKind kind) {
  std::vector<Call> out;
  bool seen = false;
  for (const Call& c : calls) {
    if (seen) out.push_back(c);
    seen = seen || c.kind == kind;
  }
  return out;
}

TEST(StartUp, AllocatesTwentyFiveAndReleasesElevenBeforeAskingForTheWindow) {
  ProgramHarness h;
  const std::vector<Call> before = Before(h.Run(), CallKind::kLoadWindow);
  EXPECT_EQ(OnlyKind(before, CallKind::kAllocate).size(), 25u);
  EXPECT_EQ(OnlyKind(before, CallKind::kRelease).size(), 11u);
  for (const Call& c : OnlyKind(before, CallKind::kRelease)) EXPECT_EQ(c.result, rt::kReleased);
}

TEST(StartUp, FirstFiveGlobalsAreStillZeroWhenTheWindowIsAskedFor) {
  ProgramHarness h;
  h.Run();
  ASSERT_TRUE(h.fake().WindowLoaded());
  const std::vector<uint32_t>& var = h.fake().VarAtLoadWindow();
  ASSERT_GE(var.size(), 5u);
  EXPECT_EQ(std::vector<uint32_t>(var.begin(), var.begin() + 5), std::vector<uint32_t>(5, 0));
}

// Slot 12 registers the exit routine early; slots 11, 10 and 9 are the last
// service calls; the runtime runs the exit routine at the end of the program.
TEST(StartUp, StartServicesComeInOrderAndTheLoopAndEndGetZero) {
  ProgramHarness h;
  std::vector<std::string> order;
  for (const Call& c : h.Run()) {
    if (c.depth != 0) continue;
    if (c.kind == CallKind::kSelector || c.kind == CallKind::kLoadWindow ||
        c.kind == CallKind::kMessageLoop || c.kind == CallKind::kEndProgram)
      order.push_back(c.Describe());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"selector 3", "load window(0x52010001)",
                                             "message loop(0)", "end program(0)"}));
  EXPECT_EQ(h.runtime().ExitRoutine(), h.fake().CallsOf(CallKind::kSelector).at(0).ints.at(0));
  EXPECT_TRUE(h.fake().ProgramEnded());
}

// Events reach the image only from inside the message loop (or a wait's
// dispatch step): window event 0, and with it SetUpMainWindow, is the first
// thing slot 10 delivers, and nothing runs inside slot 11.
TEST(StartUp, WindowEvent0IsTheFirstThingTheMessageLoopDelivers) {
  ProgramHarness h;
  const std::vector<Call>& calls = h.Run([](FakePlatform& f) { f.RaiseWindowEvent(2); });
  size_t event0 = calls.size();
  for (size_t i = 0; i < calls.size() && event0 == calls.size(); ++i)
    if (calls[i].kind == CallKind::kEvent && calls[i].unit == form::kWindowAsUnitId &&
        calls[i].number == 0)
      event0 = i;
  ASSERT_LT(event0, calls.size()) << "window event 0 never came";
  ASSERT_GT(event0, 0u);
  EXPECT_TRUE(calls[event0].delivered);
  // The call right before it is the one it runs inside: the loop, entered
  // from StartImage itself.
  const Call& active = calls[event0 - 1];
  EXPECT_EQ(active.Describe(), "message loop(0)");
  EXPECT_EQ(active.depth, 0);
  EXPECT_EQ(calls[event0].depth, 1);
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].kind == CallKind::kLoadWindow) {
      ASSERT_LT(i + 1, calls.size());
      EXPECT_EQ(calls[i + 1].depth, calls[i].depth)
          << "a call ran inside slot 11: " << calls[i + 1].Describe();
    }
}

TEST(ShutDown, ExitRoutineRunsOnceInsideEndOfProgram) {
  ProgramHarness h;
  const std::vector<Call>& calls = h.Run();
  const std::vector<Call> exits = OnlyKind(calls, CallKind::kExitRoutine);
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].depth, 1);  // inside slot 9
  EXPECT_EQ(exits[0].result, h.runtime().ExitRoutine());
  EXPECT_EQ(Before(calls, CallKind::kExitRoutine).back().kind, CallKind::kEndProgram);
}

// Sixteen releases in place order (places 10 to 25): the two text globals
// hold EmptyText, which release leaves alone; everything else is freed, and
// no block is left.
TEST(ShutDown, ExitRoutineReleasesTheModuleGlobalsInPlaceOrderAndNothingLeaks) {
  ProgramHarness h;
  const std::vector<Call> releases =
      OnlyKind(After(h.Run(), CallKind::kExitRoutine), CallKind::kRelease);
  ASSERT_EQ(releases.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE("release " + std::to_string(i + 1));
    EXPECT_EQ(releases[i].ints.at(0), h.Var(10 + i));
    const bool emptyText = i == 0 || i == 4;
    EXPECT_EQ(releases[i].ints[0] == h.EmptyTextAddress(), emptyText);
    EXPECT_EQ(releases[i].result, emptyText ? rt::kLeftAlone : rt::kReleased);
  }
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
  EXPECT_EQ(h.runtime().UnknownReleases(), 0u);
}

TEST(ShutDown, SecondEndOfProgramDoesNotRunTheExitRoutineAgain) {
  ProgramHarness h;
  h.Run();
  const size_t recorded = h.fake().calls().size();
  h.runtime().EndProgram();
  EXPECT_EQ(h.fake().calls().size(), recorded);
  EXPECT_EQ(h.runtime().UnknownReleases(), 0u);
}

}  // namespace
}  // namespace tv::harness
