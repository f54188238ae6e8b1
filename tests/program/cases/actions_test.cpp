// The two remap actions: their whole timed sequences, the ActionReady
// guard (presses dropped during an action, except in the one-key action's
// final tap), the toggle during an action, and what the key fields yield.
#include <gtest/gtest.h>

#include "tests/program/cases/case_support.h"
#include "tests/program/harness/case_name.h"

namespace tv::harness {
namespace {

// The fields every case starts with, and the keys they give.
constexpr uint32_t kS = 'F', kSScan = 0x21;  // 编辑框_选择所有单位
constexpr uint32_t kK = 'Q', kKScan = 0x10;  // 编辑框_大地之缚_原键
constexpr uint32_t kO = 'W', kOScan = 0x11;  // 编辑框_忽悠_原键
constexpr uint32_t kTab = 9, kTabScan = 0x0F;
void SwitchOn(FakePlatform& f) {
  SetFields(f);
  ASSERT_TRUE(f.PressKeys(1, 13));
  ASSERT_EQ(f.Hotkeys().size(), 3u);
}

std::string KeyEvent(uint32_t key, uint32_t scan, uint32_t flags) {
  return "keybd_event(" + Num(key) + ", " + Num(scan) + ", " + Num(flags) + ", 0)";
}

// ---- Input outlines (keyboard and mouse events, waits, library calls,
// events) -------------------------------------------------------------------------

using Inside = std::function<void(Expected&)>;

void TapInputs(Expected& e, uint32_t key, uint32_t scan, uint32_t press,
               const Inside& afterPressWait = nullptr) {
  e.Line(KeyEvent(key, scan, press)).Wait(1);
  if (afterPressWait) afterPressWait(e);
  e.Line(KeyEvent(key, scan, press | 2)).Wait(1);
}

void ClickInputs(Expected& e, const Inside& insideHold = nullptr) {
  e.Line("mouse_event(2, 0, 0, 0, 0)").Wait(50);
  if (insideHold) insideHold(e);
  e.Line("mouse_event(4, 0, 0, 0, 0)");
}

void TabActionInputs(Expected& e, const Inside& afterFirstWait = nullptr) {
  TapInputs(e, kK, kKScan, 0, afterFirstWait);
  TapInputs(e, kTab, kTabScan, 0);
}

// `inFifthHold` runs inside the fifth click's hold, `inFinalTap` after the
// final tap's press.
void OneKeyActionInputs(Expected& e, const Inside& inFirstWait = nullptr,
                        const Inside& inFifthHold = nullptr, const Inside& inFinalTap = nullptr) {
  TapInputs(e, kS, kSScan, 0, inFirstWait);
  for (int repetition = 1; repetition <= 5; ++repetition) {
    TapInputs(e, kO, kOScan, 0);
    ClickInputs(e, repetition == 5 ? inFifthHold : nullptr);
    if (repetition == 5) break;
    TapInputs(e, kTab, kTabScan, 0);
    e.Line("misc 0x1c(100) -> 0");
  }
  TapInputs(e, kS, kSScan, 0, inFinalTap);
}

// A nested hotkey event at the current level + 1, running `body` one level
// deeper (nothing: the press was dropped).
Inside NestedEvent(uint32_t id, const Inside& body = nullptr) {
  return [id, body](Expected& e) {
    const int level = e.CurrentLevel();
    e.Level(level + 1).Line("event 0x1601000c 0(" + Num(id) + ", 0)");
    e.Level(level + 2);
    if (body) body(e);
    e.Level(level);
  };
}

int Count(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos;
  return n;
}

// ---- Whole sequences ----------------------------------------------------------------

// Field read, tap S; five times field read, tap O, left click, and between
// the repetitions a Tab tap and misc 0x1c with 100; field read anew and tap
// S at the end: 22 keyboard events, 10 mouse events, 4 misc calls, 22 waits
// of 1 ms and 5 of 50 ms.
TEST(OneKeyAction, SendsItsWholeSequenceInOrder) {
  ProgramHarness h;
  ImageRoutines image(h);
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform& f) {
    SetFields(f);
    image.RunOneKeyAction();
  });
  Expected e;
  e.FieldCode(kSelectAllField, "F", kS).Tap(kS, kS, kSScan, 1);
  for (int repetition = 1; repetition <= 5; ++repetition) {
    e.FieldCode(kShovelKeyField, "W", kO).Tap(kO, kO, kOScan, 1).LeftClick();
    if (repetition < 5) e.Tap(kTab, kTab, kTabScan, 1).Line("misc 0x1c(100) -> 0");
  }
  e.FieldCode(kSelectAllField, "F", kS).Tap(kS, kS, kSScan, 1);
  const std::vector<std::string> lines = Outline(calls, h);
  EXPECT_EQ(lines, e.lines());
  EXPECT_EQ(Count(lines, "keybd_event"), 22);
  EXPECT_EQ(Count(lines, "mouse_event"), 10);
  EXPECT_EQ(Count(lines, "misc 0x1c"), 4);
  EXPECT_EQ(Count(lines, "wait 1 ms"), 22);
  EXPECT_EQ(Count(lines, "wait 50 ms"), 5);
  EXPECT_EQ(h.Var(kActionReady), 1u);
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
}

// Field read, tap K, tap Tab: four keyboard events and four 1 ms waits.
TEST(TabAction, SendsItsWholeSequenceInOrder) {
  ProgramHarness h;
  ImageRoutines image(h);
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform& f) {
    SetFields(f);
    image.RunTabAction();
  });
  Expected e;
  e.FieldCode(kNetKeyField, "Q", kK).Tap(kK, kK, kKScan, 1).Tap(kTab, kTab, kTabScan, 1);
  EXPECT_EQ(Outline(calls, h), e.lines());
  EXPECT_EQ(h.Var(kActionReady), 1u);
}

// ActionReady is taken through the whole TAB action, and in the one-key
// action up to the fifth click's release; it is 1 again before the final
// field read.
TEST(ActionReadyFlag, IsGivenBackOnlyAfterTheLastTabTapOrTheFifthClick) {
  ProgramHarness h;
  ImageRoutines image(h);
  std::vector<std::pair<std::string, uint32_t>> seen;  // event, ActionReady then
  RunSession(h, [&](FakePlatform& f) {
    SetFields(f);
    f.OnCall([&](const Call& c) {
      if (c.name == "keybd_event" || c.name == "mouse_event" || c.kind == CallKind::kReadProperty)
        seen.emplace_back(c.kind == CallKind::kReadProperty ? "read" : c.name, h.Var(kActionReady));
    });
    image.RunTabAction();
    seen.emplace_back("returned", h.Var(kActionReady));
    image.RunOneKeyAction();
    f.OnCall(nullptr);
  });
  // TAB action: read, 4 key events, all taken; then returned.
  ASSERT_EQ(seen.size(), 5u + 1u + 7u + 22u + 10u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(seen[i].second, 0u) << i;
  EXPECT_EQ(seen[5], std::make_pair(std::string("returned"), 1u));
  // One-key action: taken up to and including the tenth mouse event; the
  // last read and the final tap's two key events see it given back.
  for (size_t i = 6; i < seen.size() - 3; ++i) EXPECT_EQ(seen[i].second, 0u) << i;
  EXPECT_EQ(seen[seen.size() - 4].first, "mouse_event");
  for (size_t i = seen.size() - 3; i < seen.size(); ++i) EXPECT_EQ(seen[i].second, 1u) << i;
}

// ---- The guard ---------------------------------------------------------------------

struct GuardCase {
  const char* name;
  uint32_t actionReady;
  bool oneKey;
};

const GuardCase kGuardCases[] = {
    {"TAB action, 0", 0, false},
    {"TAB action, 2", 2, false},
    {"TAB action, all bits", 0xFFFFFFFF, false},
    {"one-key action, 0", 0, true},
    {"one-key action, 2", 2, true},
    {"one-key action, all bits", 0xFFFFFFFF, true},
};

class ActionGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(ActionGuard, ActionReadyOtherThanOneReturnsAtOnceAndChangesNothing) {
  const GuardCase& c = GetParam();
  ProgramHarness h;
  ImageRoutines image(h);
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform& f) {
    SetFields(f);
    SetVar(h, kActionReady, c.actionReady);
    if (c.oneKey)
      image.RunOneKeyAction();
    else
      image.RunTabAction();
  });
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(h.Var(kActionReady), c.actionReady);
}

INSTANTIATE_TEST_SUITE_P(Cases, ActionGuard, testing::ValuesIn(kGuardCases), CaseName());
void PrintTo(const GuardCase& c, std::ostream* out) { *out << c.name; }

// ---- Presses during an action -----------------------------------------------------------

// Switches remapping on, then gives the calls that `press` causes.
std::vector<Call> AfterSwitchOn(ProgramHarness& h,
                                const std::function<void(FakePlatform&)>& press) {
  std::vector<Call> calls;
  RunSession(h, [&](FakePlatform& f) {
    SwitchOn(f);
    calls = CallsDuring(f, [&] { press(f); });
  });
  return calls;
}

// Presses of both action hotkeys inside the TAB action's waits reach
// DispatchHotkey and are dropped: nothing is sent for them, and the running
// sequence goes on unaltered.
TEST(PressDuringAction, IsDroppedThroughoutTheTabAction) {
  ProgramHarness h;
  const std::vector<Call> calls = AfterSwitchOn(h, [](FakePlatform& f) {
    const int64_t t = f.Now();
    f.At(t + 5000, [&f] { f.PressHotkey(kTabId); });      // in the wait after K's press
    f.At(t + 35000, [&f] { f.PressHotkey(kOneKeyId); });  // in the wait after Tab's release
    f.PressHotkey(kTabId);
  });
  Expected e;
  e.Line("event 0x1601000c 0(" + Num(kTabId) + ", 0)").Level(1);
  TabActionInputs(e, NestedEvent(kTabId));
  NestedEvent(kOneKeyId)(e);
  EXPECT_EQ(InputOutline(calls, h), e.lines());
  EXPECT_EQ(h.Var(kActionReady), 1u);
}

// The same for presses in the one-key action's first wait and in its fifth
// click, the last point before it gives ActionReady back.
TEST(PressDuringAction, IsDroppedInTheOneKeyActionUpToItsFifthClick) {
  ProgramHarness h;
  int keyEvents = 0;
  const std::vector<Call> calls = AfterSwitchOn(h, [&](FakePlatform& f) {
    int mouseEvents = 0;
    f.OnCall([&](const Call& c) {
      if (c.name == "keybd_event" && ++keyEvents == 1)
        f.At(f.Now(), [&f] { f.PressHotkey(kOneKeyId); });
      if (c.name == "mouse_event" && ++mouseEvents == 9) {
        f.At(f.Now(), [&f] { f.PressHotkey(kTabId); });
        f.At(f.Now(), [&f] { f.PressHotkey(kOneKeyId); });
      }
    });
    f.PressHotkey(kOneKeyId);
    f.OnCall(nullptr);
  });
  Expected e;
  e.Line("event 0x1601000c 0(" + Num(kOneKeyId) + ", 0)").Level(1);
  OneKeyActionInputs(e, NestedEvent(kOneKeyId), [](Expected& x) {
    NestedEvent(kTabId)(x);
    NestedEvent(kOneKeyId)(x);
  });
  EXPECT_EQ(InputOutline(calls, h), e.lines());
}

// A press in either wait of the final tap finds ActionReady given back: the
// pressed action runs whole, nested inside that wait, and the final tap
// goes on afterwards.
struct FinalTapCase {
  const char* name;
  uint32_t pressed;
  Inside nested;
};

const FinalTapCase kFinalTapCases[] = {
    {"TAB action", kTabId, [](Expected& e) { TabActionInputs(e); }},
    {"one-key action", kOneKeyId, [](Expected& e) { OneKeyActionInputs(e); }},
};

class PressDuringFinalTap : public testing::TestWithParam<FinalTapCase> {};

TEST_P(PressDuringFinalTap, RunsThePressedActionWholeBeforeTheTapEnds) {
  const FinalTapCase& c = GetParam();
  ProgramHarness h;
  const std::vector<Call> calls = AfterSwitchOn(h, [&](FakePlatform& f) {
    int keyEvents = 0;
    f.OnCall([&](const Call& call) {
      if (call.name == "keybd_event" && ++keyEvents == 21)
        f.At(f.Now(), [&f, &c] { f.PressHotkey(c.pressed); });
    });
    f.PressHotkey(kOneKeyId);
    f.OnCall(nullptr);
  });
  Expected e;
  e.Line("event 0x1601000c 0(" + Num(kOneKeyId) + ", 0)").Level(1);
  OneKeyActionInputs(e, nullptr, nullptr, NestedEvent(c.pressed, c.nested));
  EXPECT_EQ(InputOutline(calls, h), e.lines());
  EXPECT_EQ(h.Var(kActionReady), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PressDuringFinalTap, testing::ValuesIn(kFinalTapCases), CaseName());
void PrintTo(const FinalTapCase& c, std::ostream* out) { *out << c.name; }

// A press after an action has returned runs normally.
TEST(PressAfterAction, RunsTheActionAgain) {
  ProgramHarness h;
  const std::vector<Call> calls = AfterSwitchOn(h, [](FakePlatform& f) {
    f.PressHotkey(kTabId);
    f.PressHotkey(kTabId);
  });
  Expected e;
  for (int run = 0; run < 2; ++run) {
    e.Level(0).Line("event 0x1601000c 0(" + Num(kTabId) + ", 0)").Level(1);
    TabActionInputs(e);
  }
  EXPECT_EQ(InputOutline(calls, h), e.lines());
}

// The toggle pressed in the one-key action's first wait switches off at
// once, nested: both action hotkeys are removed and RemapEnabled is 0 before
// the action's next event; the action still sends all its events.
TEST(ToggleDuringAction, SwitchesAtOnceAndTheActionFinishes) {
  ProgramHarness h;
  std::vector<uint32_t> remapEnabledAtKeyEvents;
  size_t hotkeysAtSecondKeyEvent = 0;
  const std::vector<Call> calls = AfterSwitchOn(h, [&](FakePlatform& f) {
    f.OnCall([&](const Call& c) {
      if (c.name != "keybd_event") return;
      remapEnabledAtKeyEvents.push_back(h.Var(kRemapEnabled));
      if (remapEnabledAtKeyEvents.size() == 1) f.At(f.Now(), [&f] { f.PressKeys(1, 13); });
      if (remapEnabledAtKeyEvents.size() == 2) hotkeysAtSecondKeyEvent = f.Hotkeys().size();
    });
    f.PressHotkey(kOneKeyId);
    f.OnCall(nullptr);
  });
  const uint32_t window = h.fake().HandleOf(kWindowUnit);
  Expected e;
  e.Line("event 0x1601000c 0(" + Num(kOneKeyId) + ", 0)").Level(1);
  OneKeyActionInputs(
      e, NestedEvent(kToggleId, [window](Expected& x) {
        x.Line("sysutil 0x2c(" + std::to_string(window) + ", " + std::to_string(kTabId) + ") -> 1");
        x.Line("sysutil 0x2c(" + std::to_string(window) + ", " + std::to_string(kOneKeyId) +
               ") -> 1");
      }));
  EXPECT_EQ(InputOutline(calls, h), e.lines());
  ASSERT_EQ(remapEnabledAtKeyEvents.size(), 22u);
  EXPECT_EQ(remapEnabledAtKeyEvents[0], 1u);
  for (size_t i = 1; i < remapEnabledAtKeyEvents.size(); ++i)
    EXPECT_EQ(remapEnabledAtKeyEvents[i], 0u) << i;
  EXPECT_EQ(hotkeysAtSecondKeyEvent, 1u);  // only the toggle is left
  EXPECT_EQ(h.fake().UnitText(kStatusLabel), gbk::kStatusOff);
}

// ---- What the key fields yield -----------------------------------------------------------

struct FieldCase {
  const char* name;
  std::string text;
  uint32_t code, character, scan;
};

const FieldCase kFieldCases[] = {
    {"empty field taps what 0x144 gives for empty", "", 0, 0, 0},
    {"lower-case q is 113, the F2 key", "q", 113, 0, 0x3C},
    {"only the first of several characters counts", "QW", 'Q', 'Q', 0x10},
    {"digit", "7", '7', '7', 0x08},
    {"double-byte character gives lead and trail", "\xb8\xc4", 0xB8C4, 0, 0},  // 改
};

class KeyFieldText : public testing::TestWithParam<FieldCase> {};

// Nothing is checked: the code 0x144 gives is tapped unchanged, and the
// action sends every event.
TEST_P(KeyFieldText, IsTappedAsTheCodeOfItsFirstCharacterUnchecked) {
  const FieldCase& c = GetParam();
  ProgramHarness h;
  ImageRoutines image(h);
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform& f) {
    f.SetKeyScanCode(113, 0x3C);
    f.SetUnitText(kNetKeyField, c.text);
    image.RunTabAction();
  });
  Expected e;
  e.FieldCode(kNetKeyField, c.text, c.code)
      .Tap(c.code, c.character, c.scan, 1)
      .Tap(kTab, kTab, kTabScan, 1);
  EXPECT_EQ(Outline(calls, h), e.lines());
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyFieldText, testing::ValuesIn(kFieldCases), CaseName());
void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

// 编辑框_忽悠_原键 edited during the second repetition: that repetition has
// read it already, the later ones tap the new key; 编辑框_选择所有单位 edited
// before the final tap counts there.
TEST(KeyFieldEdit, CountsFromTheNextRead) {
  ProgramHarness h;
  ImageRoutines image(h);
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform& f) {
    SetFields(f);
    int shovelReads = 0;
    f.OnCall([&](const Call& c) {
      if (c.kind != CallKind::kReadProperty || c.ints.at(1) != kShovelKeyField ||
          ++shovelReads != 2)
        return;
      f.At(f.Now(), [&f] {
        f.SetUnitText(kShovelKeyField, "E");
        f.SetUnitText(kSelectAllField, "G");
      });
    });
    image.RunOneKeyAction();
    f.OnCall(nullptr);
  });
  std::vector<uint32_t> codes;
  for (const Call& c : calls)
    if (c.kind == CallKind::kKcore && c.number == kCmdCharCode) codes.push_back(c.result);
  EXPECT_EQ(codes, (std::vector<uint32_t>{'F', 'W', 'W', 'E', 'E', 'E', 'G'}));
}

}  // namespace
}  // namespace tv::harness
