// DispatchHotkey and ToggleRemapping: the exact calls of both toggle
// branches, and which routines one hotkey event runs for the ids stored.
#include <gtest/gtest.h>

#include "tests/program/cases/case_support.h"
#include "tests/program/harness/case_name.h"

namespace tv::harness {
namespace {

std::string MainRef() { return "unit(0x52010001, 0x6010000, 0x10001)"; }
std::string LabelRef() { return "unit(0x52010001, 0x1601000c, 0x1000a)"; }

// ---- The two branches of the toggle ------------------------------------------------

struct Handles {
  std::string window, label;        // as sysutil arguments (decimal)
  std::string windowNum, labelNum;  // as kcore 0x35c results
};

Handles HandlesOf(ProgramHarness& h) {
  const uint32_t w = h.fake().HandleOf(kWindowUnit), l = h.fake().HandleOf(kStatusLabel);
  return Handles{std::to_string(w), std::to_string(l), Num(w), Num(l)};
}

std::vector<std::string> OnBranch(const Handles& x) {
  Expected e;
  e.Line("event 0x1601000c 0(1, 0)").Level(1);
  e.Line("kcore 0x35c(" + MainRef() + ") -> " + x.windowNum)
      .Line("kcore 0x35c(" + LabelRef() + ") -> " + x.labelNum);
  e.FieldCode(kNetHotkeyField, "1", '1');
  e.Line("sysutil 0x28(" + x.window + ", " + x.label + ", 0, 49) -> 2");
  e.Line("kcore 0x35c(" + MainRef() + ") -> " + x.windowNum)
      .Line("kcore 0x35c(" + LabelRef() + ") -> " + x.labelNum);
  e.FieldCode(kShovelHotkeyField, "2", '2');
  e.Line("sysutil 0x28(" + x.window + ", " + x.label + ", 0, 50) -> 3");
  const std::string dir = e.NewBlock(), path = e.NewBlock();
  e.Line("kcore 0x104() -> \"C:\\Tarvolin\" " + dir)
      .Line("allocate(19) -> " + path)
      .Line("release(" + dir + ")");
  e.Line("kcore 0x6bc(omitted, \"C:\\Tarvolin\\on.mp3\") -> 1").Line("release(" + path + ")");
  return e.Line("write property(0x52010001, 0x1601000c, 8, -1, " + Quote(gbk::kStatusOn) + ")")
      .lines();
}

std::vector<std::string> OffBranch(const Handles& x) {
  Expected e;
  e.Line("event 0x1601000c 0(1, 0)").Level(1);
  e.Line("kcore 0x35c(" + MainRef() + ") -> " + x.windowNum)
      .Line("sysutil 0x2c(" + x.window + ", 2) -> 1");
  e.Line("kcore 0x35c(" + MainRef() + ") -> " + x.windowNum)
      .Line("sysutil 0x2c(" + x.window + ", 3) -> 1");
  const std::string dir = e.NewBlock(), path = e.NewBlock();
  e.Line("kcore 0x104() -> \"C:\\Tarvolin\" " + dir)
      .Line("allocate(20) -> " + path)
      .Line("release(" + dir + ")");
  e.Line("kcore 0x6bc(omitted, \"C:\\Tarvolin\\off.mp3\") -> 1").Line("release(" + path + ")");
  return e.Line("write property(0x52010001, 0x1601000c, 8, -1, " + Quote(gbk::kStatusOff) + ")")
      .lines();
}

// The first press switches on: two registrations with modifier 0 and the
// keys of the hotkey fields, on.mp3, "状态：开启"; RemapEnabled becomes 1
// right after the second registration. The second press switches off: two
// removals by the stored ids, off.mp3, "状态：关闭", RemapEnabled 0 last;
// the stored ids stay.
TEST(Toggle, SwitchesOnThenOffWithTheExactCalls) {
  ProgramHarness h;
  std::vector<Call> on, off;
  std::vector<std::pair<std::string, uint32_t>>
      remapEnabled;  // at each registration, sound and status
  RunSession(h, [&](FakePlatform& f) {
    SetFields(f);
    f.OnCall([&](const Call& c) {
      if (c.kind == CallKind::kLibrary || c.kind == CallKind::kWriteProperty ||
          (c.kind == CallKind::kKcore && c.number == kCmdPlaySound))
        remapEnabled.emplace_back(c.Describe().substr(0, 11), h.Var(kRemapEnabled));
    });
    on = CallsDuring(f, [&f] { f.PressKeys(1, 13); });
    off = CallsDuring(f, [&f] { f.PressKeys(1, 13); });
    f.OnCall(nullptr);
  });
  const Handles x = HandlesOf(h);
  EXPECT_EQ(Transcript(on, h), OnBranch(x));
  EXPECT_EQ(Transcript(off, h), OffBranch(x));
  EXPECT_EQ(remapEnabled, (std::vector<std::pair<std::string, uint32_t>>{{"sysutil 0x2", 0},
                                                                         {"sysutil 0x2", 0},
                                                                         {"kcore 0x6bc", 1},
                                                                         {"write prope", 1},
                                                                         {"sysutil 0x2", 1},
                                                                         {"sysutil 0x2", 1},
                                                                         {"kcore 0x6bc", 1},
                                                                         {"write prope", 1}}));
  EXPECT_EQ(h.Var(kRemapEnabled), 0u);
  EXPECT_EQ(h.Var(kTabActionHotkeyId), kTabId);
  EXPECT_EQ(h.Var(kOneKeyActionHotkeyId), kOneKeyId);
  EXPECT_EQ(h.fake().Hotkeys().size(), 1u);
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
}

// Any RemapEnabled other than 1 counts as off: the press switches on.
class ToggleFromOtherValue : public testing::TestWithParam<uint32_t> {};

TEST_P(ToggleFromOtherValue, TakesTheOnBranch) {
  ProgramHarness h;
  std::vector<Call> calls;
  RunSession(h, [&](FakePlatform& f) {
    SetFields(f);
    SetVar(h, kRemapEnabled, GetParam());
    calls = CallsDuring(f, [&f] { f.PressKeys(1, 13); });
  });
  EXPECT_EQ(Transcript(calls, h), OnBranch(HandlesOf(h)));
  EXPECT_EQ(h.Var(kRemapEnabled), 1u);
}

INSTANTIATE_TEST_SUITE_P(Values, ToggleFromOtherValue, testing::Values(2u, 0xFFFFFFFFu, 0x100u));

// A null run directory makes the sound path the file name alone.
TEST(Toggle, NullRunDirectoryPlaysTheBareFileNameAndReleasesNoDirectory) {
  ProgramHarness h;
  std::vector<Call> calls;
  RunSession(h, [&](FakePlatform& f) {
    SetFields(f);
    f.SetProgramDirNull();
    calls = CallsDuring(f, [&f] { f.PressKeys(1, 13); });
  });
  const std::vector<std::string> lines = Transcript(calls, h);
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{
                "  kcore 0x104() -> null", "  allocate(8) -> #3",
                "  kcore 0x6bc(omitted, \"\\on.mp3\") -> 1", "  release(#3)",
                "  write property(0x52010001, 0x1601000c, 8, -1, " + Quote(gbk::kStatusOn) + ")"}));
}

// ---- Which routines one event runs ----------------------------------------------------------

// The routines an event ran at its own level, each named once per run by a
// call only it makes there: RunTabAction reads 编辑框_大地之缚_原键,
// RunOneKeyAction starts with a read of 编辑框_选择所有单位 (and reads it
// once more at its end), ToggleRemapping asks for the run directory.
std::vector<std::string> RoutinesRun(const std::vector<Call>& calls) {
  std::vector<std::string> names;
  if (calls.empty()) return names;
  const int level = calls.front().depth + 1;
  bool insideOneKey = false;
  for (const Call& c : calls) {
    if (c.depth != level) continue;
    if (c.kind == CallKind::kReadProperty && c.ints.at(1) == kNetKeyField)
      names.push_back("RunTabAction");
    if (c.kind == CallKind::kReadProperty && c.ints.at(1) == kSelectAllField) {
      if (!insideOneKey) names.push_back("RunOneKeyAction");
      insideOneKey = !insideOneKey;
    }
    if (c.kind == CallKind::kKcore && c.number == kCmdProgramDir)
      names.push_back("ToggleRemapping");
  }
  return names;
}

struct DispatchCase {
  const char* name;
  std::function<void(FakePlatform&)> before;  // after the fields are set
  uint32_t id;
  std::vector<std::string> routines;
};

const DispatchCase kDispatchCases[] = {
    {"toggle id", nullptr, kToggleId, {"ToggleRemapping"}},
    {"TAB action id", [](FakePlatform& f) { f.PressKeys(1, 13); }, kTabId, {"RunTabAction"}},
    {"one-key action id",
     [](FakePlatform& f) { f.PressKeys(1, 13); },
     kOneKeyId,
     {"RunOneKeyAction"}},
    {"id matching nothing", [](FakePlatform& f) { f.PressKeys(1, 13); }, 9, {}},
    {"id 0 before the first switch-on runs both actions",
     nullptr,
     0,
     {"RunTabAction", "RunOneKeyAction"}},
    {"stale TAB id after a switch-off",
     [](FakePlatform& f) {
       f.PressKeys(1, 13);
       f.PressKeys(1, 13);
     },
     kTabId,
     {"RunTabAction"}},
    {"stale one-key id after a switch-off",
     [](FakePlatform& f) {
       f.PressKeys(1, 13);
       f.PressKeys(1, 13);
     },
     kOneKeyId,
     {"RunOneKeyAction"}},
    {"equal action ids run both in order",
     [](FakePlatform& f) {
       f.QueueHotkeyIds({5, 5});
       f.PressKeys(1, 13);
     },
     5,
     {"RunTabAction", "RunOneKeyAction"}},
};

class Dispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, RunsEveryRoutineWhoseStoredIdMatchesInOrder) {
  const DispatchCase& c = GetParam();
  ProgramHarness h;
  std::vector<Call> calls;
  RunSession(h, [&](FakePlatform& f) {
    SetFields(f);
    if (c.before) c.before(f);
    calls = CallsDuring(f, [&] { EXPECT_TRUE(RaiseHotkeyEvent(h, c.id)); });
  });
  EXPECT_EQ(RoutinesRun(calls), c.routines);
  if (c.routines.empty()) {
    EXPECT_EQ(calls.size(), 1u);  // the event itself
  }
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Dispatch, testing::ValuesIn(kDispatchCases), CaseName());
void PrintTo(const DispatchCase& c, std::ostream* out) { *out << c.name; }

// The toggle hotkey registered with id 0: an event with id 0 before the
// first switch-on runs both actions and then the toggle.
TEST(DispatchIdZero, AlsoRunsTheToggleWhenItsIdIsZeroToo) {
  ProgramHarness h;
  h.fake().QueueHotkeyIds({0});
  std::vector<Call> calls;
  RunSession(h, [&](FakePlatform& f) {
    SetFields(f);
    calls = CallsDuring(f, [&] { RaiseHotkeyEvent(h, 0); });
  });
  EXPECT_EQ(RoutinesRun(calls),
            (std::vector<std::string>{"RunTabAction", "RunOneKeyAction", "ToggleRemapping"}));
  EXPECT_EQ(h.Var(kRemapEnabled), 1u);
}

// Each stored id is read when its test comes: a toggle pressed twice inside
// the TAB action (off, then on with new ids) makes the outer event's id the
// new one-key id, and the outer dispatch then runs the one-key action.
TEST(DispatchIds, AreReadAfterThePreviousRoutineReturned) {
  ProgramHarness h;
  std::vector<Call> calls;
  RunSession(h, [&](FakePlatform& f) {
    SetFields(f);
    f.PressKeys(1, 13);
    f.QueueHotkeyIds({10, kTabId});
    f.At(f.Now() + 5000, [&f] {
      f.PressKeys(1, 13);
      f.PressKeys(1, 13);
    });
    calls = CallsDuring(f, [&f] { f.PressHotkey(kTabId); });
  });
  EXPECT_EQ(RoutinesRun(calls), (std::vector<std::string>{"RunTabAction", "RunOneKeyAction"}));
  EXPECT_EQ(h.Var(kTabActionHotkeyId), 10u);
  EXPECT_EQ(h.Var(kOneKeyActionHotkeyId), kTabId);
}

// The event's second value plays no part.
class DispatchSecondValue : public testing::TestWithParam<uint32_t> {};

TEST_P(DispatchSecondValue, GivesTheSameCallsAsZero) {
  auto run = [](uint32_t second) {
    ProgramHarness h;
    std::vector<Call> calls;
    RunSession(h, [&](FakePlatform& f) {
      SetFields(f);
      f.PressKeys(1, 13);
      f.SetHotkeySecondValue(second);
      calls = CallsDuring(f, [&f] {
        f.PressHotkey(kTabId);
        f.PressHotkey(kToggleId);
      });
    });
    std::vector<std::string> lines = Outline(calls, h);
    for (std::string& line : lines)
      if (line.rfind("event ", 0) == 0) line = line.substr(0, line.find(','));
    return lines;
  };
  EXPECT_EQ(run(GetParam()), run(0));
}

INSTANTIATE_TEST_SUITE_P(Values, DispatchSecondValue,
                         testing::Values(1u, 2u, 0x7FFFFFFFu, 0xFFFFFFFFu));

}  // namespace
}  // namespace tv::harness
