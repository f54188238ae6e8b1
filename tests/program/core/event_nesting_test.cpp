// Nested event delivery: hotkey events are dropped once kMaxNestedHotkeyEvents
// events already nest, so a hotkey that raises itself again cannot recurse
// without end; window events are never dropped.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/program/harness/program_harness.h"
#include "tests/program/harness/trace_file.h"
#include "window/main_window.h"

namespace tv::harness {
namespace {

constexpr uint32_t kToggleModifier = 1, kEnterKey = 13;

// Every toggle plays a sound (kcore 0x6bc); here the sound presses the toggle
// hotkey again, inside the toggle that is still running.
TEST(EventNesting, SelfRaisedHotkeyStopsAtTheBound) {
  TraceFile trace;
  ProgramHarness h;
  FakePlatform& fake = h.fake();
  int deepest = 0;
  bool windowEventAtTheBound = false;
  fake.OnCall([&](const Call& c) {
    if (c.kind != CallKind::kKcore || c.number != kCmdPlaySound) return;
    deepest = std::max(deepest, h.runtime().EventDepth());
    if (!fake.PressKeys(kToggleModifier, kEnterKey))
      windowEventAtTheBound = fake.RaiseWindowEvent(9, {2});
  });
  h.Run([](FakePlatform& f) { EXPECT_TRUE(f.PressKeys(kToggleModifier, kEnterKey)); });

  std::vector<std::string> events;
  for (const Call& c : h.fake().CallsOf(CallKind::kEvent))
    if (c.unit == window::kUnitStatusLabel) events.push_back(c.Describe());
  std::vector<std::string> expected(rt::kMaxNestedHotkeyEvents, "event 0x1601000c 0(1, 0)");
  expected.push_back("event 0x1601000c 0(1, 0) not delivered");
  EXPECT_EQ(events, expected);
  EXPECT_EQ(deepest, rt::kMaxNestedHotkeyEvents);
  EXPECT_TRUE(windowEventAtTheBound);
  EXPECT_EQ(h.runtime().EventDepth(), 0);
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
  int drops = 0;
  for (const std::string& line : trace.Lines())
    drops += line.find("event unit 0x1601000c event 0(1, 0): dropped") != std::string::npos;
  EXPECT_EQ(drops, 1);
}

TEST(EventNesting, EventWithoutBindingRunsNothing) {
  ProgramHarness h;
  bool delivered = true;
  const size_t before = h.Run([&](FakePlatform& f) { delivered = f.RaiseWindowEvent(7); }).size();
  EXPECT_FALSE(delivered);
  EXPECT_GT(before, 0u);
  const std::vector<Call> events = h.fake().CallsOf(CallKind::kEvent);
  EXPECT_EQ(events.back().Describe(), "event 0x6010000 7() not delivered");
}

TEST(EventNesting, NoEventRunsAfterTheProgramHasEnded) {
  ProgramHarness h;
  h.Run();
  const size_t recorded = h.fake().calls().size();
  EXPECT_FALSE(h.fake().RaiseWindowEvent(2));
  const std::vector<Call> calls = h.fake().calls();
  ASSERT_EQ(calls.size(), recorded + 1);
  EXPECT_EQ(calls.back().Describe(), "event 0x6010000 2() not delivered");
}

}  // namespace
}  // namespace tv::harness
