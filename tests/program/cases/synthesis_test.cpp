// SendKey and SendMouseButton: the Windows calls of a tap, the key modes,
// the extended-key flag (given or worked out from the key's character),
// keys above 255, and every button and operation of the mouse routine.
#include <gtest/gtest.h>

#include <array>

#include "tests/program/cases/case_support.h"
#include "tests/program/harness/case_name.h"

namespace tv::harness {
namespace {

// Each test drives one input routine of the image on a fresh fake platform, turns the recorded
// calls into text lines and compares them with lines built by small formatting helpers. Data flows
// from a case table through KeyOutline or MouseOutline, which set up the harness, run the routine
// inside a session and check that no block is left. The expected lists are ordered and complete,
// so an added, dropped or swapped call fails a test. The wide-key test also records the raw
// parameters in a global list, which has to be cleared before each run.
constexpr uint32_t kF2 = 0x71;  // no character in the fake layout
constexpr uint32_t kF2Scan = 0x3C;

// Builds a new harness per call, so layout changes made for one case can't leak into the next. The
// lines are made before the harness goes away, because Outline needs it.
std::vector<std::string> KeyOutline(const std::function<void(ImageRoutines&)>& send,
                                    const std::function<void(FakePlatform&)>& layout = nullptr) {
  ProgramHarness h;
  ImageRoutines image(h);
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform& f) {
    // F2 gets its scan code before `layout` runs, so a case's own layout has the last word.
    f.SetKeyScanCode(kF2, kF2Scan);
    if (layout) layout(f);
    send(image);
  });
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
  return Outline(calls, h);
}

// The flags are those of the Windows call: 1 marks an extended key and 2 a release, so an extended
// release is 3. The last parameter, the extra information, is expected to be 0 in every event.
std::string KeyEvent(uint32_t key, uint32_t scan, uint32_t flags) {
  return "keybd_event(" + Num(key) + ", " + Num(scan) + ", " + Num(flags) + ", 0)";
}

// Map type 0 asks Windows for the scan code of a virtual key.
std::string ScanLookup(uint32_t key, uint32_t scan) {
  return "MapVirtualKeyA(" + Num(key) + ", 0) -> " + Num(scan);
}

// Map type 2 asks for the unshifted character of a key; a result of 0 means that the key has none.
std::string CharacterLookup(uint32_t key, uint32_t character) {
  return "MapVirtualKeyA(" + Num(key) + ", 2) -> " + Num(character);
}

// ---- The callers' tap: SendKey(key, 1) ---------------------------------------------

struct TapCase {
  const char* name;
  // `character` and `scan` are what the lookups are expected to give. Only F2's scan code is set
  // by KeyOutline; the other rows rely on the fake's own layout.
  uint32_t key, character, scan;
};

// Tab separates "no character" from "no printable character": its lookup gives 9, which isn't 0,
// so its events stay without the extended flag.
const TapCase kTapCases[] = {
    {"letter", 'A', 'A', 0x1E},
    {"digit", '5', '5', 0x06},
    {"Tab is character 9", 9, 9, 0x0F},
    {"Left arrow has no character", 0x25, 0, 0x4B},
    {"F2 has no character", kF2, 0, kF2Scan},
};

class CallersTap : public testing::TestWithParam<TapCase> {};

// Character lookup, scan code, press, 1 ms, scan code again, release, 1 ms;
// extended exactly when the lookup gave no character.
TEST_P(CallersTap, LooksUpTheCharacterThenPressesAndReleasesWithOneMsWaits) {
  const TapCase& c = GetParam();
  // With f limited to 0 or 1, adding 2 for the release equals setting the release bit. Left arrow
  // gives character 0, so its press carries 1 and its release 3; the letter A gives 0 and 2.
  const uint32_t f = c.character == 0 ? 1 : 0;
  EXPECT_EQ(KeyOutline([&](ImageRoutines& r) { r.SendKey(c.key, Given(1), kLeftOut); }),
            (std::vector<std::string>{CharacterLookup(c.key, c.character), ScanLookup(c.key, c.scan),
                                      KeyEvent(c.key, c.scan, f), "wait 1 ms", ScanLookup(c.key, c.scan),
                                      KeyEvent(c.key, c.scan, f + 2), "wait 1 ms"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CallersTap, testing::ValuesIn(kTapCases), CaseName());
void PrintTo(const TapCase& c, std::ostream* out) { *out << c.name; }

// The scan code is fetched right before each event, never carried over: a
// layout that changes between press and release shows in the release.
TEST(CallersTap, FetchesTheScanCodeAgainForTheRelease) {
  std::vector<std::string> lines = KeyOutline([](ImageRoutines& r) { r.SendKey('A', Given(1), kLeftOut); },
                                              [](FakePlatform& f) {
                                                f.OnCall([&f](const Call& c) {
                                                  // The hook fires at the press, after the first
                                                  // lookup has already given the old scan code. It
                                                  // fires again at the release, where setting the same
                                                  // value changes nothing more.
                                                  if (c.name == "keybd_event") f.SetKeyScanCode('A', 0x55);
                                                });
                                              });
  // Stops here on a wrong count, since the indexing below would otherwise read past the end. In
  // the seven lines of a tap, index 4 is the second scan lookup and index 5 the release.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[4], ScanLookup('A', 0x55));
  EXPECT_EQ(lines[5], KeyEvent('A', 0x55, 2));
}

// ---- The character test behind the extended flag -------------------------------------------

struct CharacterCase {
  const char* name;
  uint32_t character;  // what MapVirtualKeyA gives with MAPVK_VK_TO_CHAR
  uint32_t lowered;
};

// The at sign (0x40) and the bracket (0x5B) sit directly outside A to Z (0x41 to 0x5A) and catch a
// bound that is off by one. In the last row the low byte is an A, yet the value must come back
// whole: a test of the low byte alone would wrongly lower it.
const CharacterCase kCharacterCases[] = {
    {"A lowers to a", 'A', 'a'},
    {"Z lowers to z", 'Z', 'z'},
    {"at sign below A stays", '@', '@'},
    {"bracket above Z stays", '[', '['},
    {"lower-case stays", 'q', 'q'},
    {"no character stays 0", 0, 0},
    {"dead-key bit set stays (negative)", 0x80000041, 0x80000041},
};

class KeyCharacter : public testing::TestWithParam<CharacterCase> {};

// Only A to Z are raised by 32; the key counts as without character exactly
// when MapVirtualKeyA gives 0.
TEST_P(KeyCharacter, LowersOnlyAToZAndIsWithoutCharacterOnlyForZero) {
  const CharacterCase& c = GetParam();
  ProgramHarness h;
  ImageRoutines image(h);
  RunSession(h, [&](FakePlatform& f) {
    // Key 0x42 is only a carrier: its character is replaced in each case, so the result depends on
    // the table and not on the layout.
    f.SetKeyCharacter(0x42, c.character);
    EXPECT_EQ(image.MapKeyToLowerCharacter(0x42), c.lowered);
    EXPECT_EQ(image.IsKeyWithoutCharacter(0x42), c.character == 0 ? 1u : 0u);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyCharacter, testing::ValuesIn(kCharacterCases), CaseName());
void PrintTo(const CharacterCase& c, std::ostream* out) { *out << c.name; }

// ---- Key modes -----------------------------------------------------------------------

struct ModeCase {
  const char* name;
  // One number serves as both operation and duration. Left out and 0 mean a 50 ms tap, 3 and 4 are
  // the single events, and the other values tested are the tap's wait in milliseconds. A tap with
  // waits of 3 or 4 ms therefore can't be asked for through this parameter.
  Opt mode;
  std::vector<std::string> afterLookup;  // the lines after the character lookup
};

// A negative mode still makes both wait calls, recorded as "wait none"; they don't vanish from the
// list as they do for modes 3 and 4.
const ModeCase kModeCases[] = {
    {"left out taps with 50 ms",
     kLeftOut,
     {ScanLookup('A', 0x1E), KeyEvent('A', 0x1E, 0), "wait 50 ms", ScanLookup('A', 0x1E),
      KeyEvent('A', 0x1E, 2), "wait 50 ms"}},
    {"given 0 taps with 50 ms",
     Given(0),
     {ScanLookup('A', 0x1E), KeyEvent('A', 0x1E, 0), "wait 50 ms", ScanLookup('A', 0x1E),
      KeyEvent('A', 0x1E, 2), "wait 50 ms"}},
    {"3 presses only", Given(3), {ScanLookup('A', 0x1E), KeyEvent('A', 0x1E, 0)}},
    {"4 releases only", Given(4), {ScanLookup('A', 0x1E), KeyEvent('A', 0x1E, 2)}},
    {"7 taps with 7 ms",
     Given(7),
     {ScanLookup('A', 0x1E), KeyEvent('A', 0x1E, 0), "wait 7 ms", ScanLookup('A', 0x1E),
      KeyEvent('A', 0x1E, 2), "wait 7 ms"}},
    {"negative taps back to back",
     Given(-5),
     {ScanLookup('A', 0x1E), KeyEvent('A', 0x1E, 0), "wait none", ScanLookup('A', 0x1E),
      KeyEvent('A', 0x1E, 2), "wait none"}},
};

class KeyMode : public testing::TestWithParam<ModeCase> {};

TEST_P(KeyMode, EmitsTheEventsAndWaitsOfItsMode) {
  const ModeCase& c = GetParam();
  // With the extended flag left out, the character lookup comes first in every mode, even when
  // only a release is sent.
  std::vector<std::string> expected = {CharacterLookup('A', 'A')};
  expected.insert(expected.end(), c.afterLookup.begin(), c.afterLookup.end());
  EXPECT_EQ(KeyOutline([&](ImageRoutines& r) { r.SendKey('A', c.mode, kLeftOut); }), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyMode, testing::ValuesIn(kModeCases), CaseName());
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

// ---- Extended-key flag ------------------------------------------------------------------

struct ExtendedCase {
  const char* name;
  uint32_t key, scan;
  Opt extended;
  bool looksUp;  // the character lookup is made (flag left out)
  // Flags expected on the press; the release must carry the same value with 2 added to it.
  uint32_t press;
};

// A given flag wins over the key's character in both directions. Given(0x40) must arrive as 1: the
// value is only tested for non-zero and isn't passed on, or a foreign bit would reach keybd_event.
const ExtendedCase kExtendedCases[] = {
    {"left out for a letter", 'A', 0x1E, kLeftOut, true, 0},
    {"left out for a key without character", kF2, kF2Scan, kLeftOut, true, 1},
    {"given 0 for a key without character", kF2, kF2Scan, Given(0), false, 0},
    {"given 1 for a letter", 'A', 0x1E, Given(1), false, 1},
    {"given any non-zero value", 'A', 0x1E, Given(0x40), false, 1},
};

class ExtendedFlag : public testing::TestWithParam<ExtendedCase> {};

TEST_P(ExtendedFlag, PressAndReleaseCarryTheFlagAGivenFlagIsUsedWithoutLookup) {
  const ExtendedCase& c = GetParam();
  std::vector<std::string> expected;
  // A looked-up press flag of 1 implies that the lookup gave 0. Otherwise the key code itself is
  // expected as the character, which holds for 'A' because both are 0x41. A new row with the flag
  // left out and a character unlike its key code would need a field of its own.
  if (c.looksUp) expected.push_back(CharacterLookup(c.key, c.press ? 0 : c.key));
  expected.insert(expected.end(), {ScanLookup(c.key, c.scan), KeyEvent(c.key, c.scan, c.press), "wait 1 ms",
                                   ScanLookup(c.key, c.scan), KeyEvent(c.key, c.scan, c.press | 2), "wait 1 ms"});
  EXPECT_EQ(KeyOutline([&](ImageRoutines& r) { r.SendKey(c.key, Given(1), c.extended); }), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtendedFlag, testing::ValuesIn(kExtendedCases), CaseName());
void PrintTo(const ExtendedCase& c, std::ostream* out) { *out << c.name; }

// ---- Keys above 255 ----------------------------------------------------------------------

#define TV_STDCALL __attribute__((stdcall))

// keybd_event as the image pushes its parameters, before the fake takes the
// low bytes the way the real function does.
std::vector<std::array<uint32_t, 4>> g_pushedKeyEvents;
// The stdcall convention makes this function remove its own four parameters, as the real
// keybd_event does; otherwise the stack check around the call would report a fault.
void TV_STDCALL PushedKeybdEvent(uint32_t vk, uint32_t scan, uint32_t flags, uint32_t extra) {
  g_pushedKeyEvents.push_back({vk, scan, flags, extra});
  // Forwards to the fake so that the event still appears in the session's recorded calls.
  FakePlatform::Active()->KeybdEvent(vk, scan, flags, extra);
}

struct WideKeyCase {
  const char* name;
  uint32_t key, scan;
};

// Both rows have a key above 255, and the first also has such a scan code: 0x141 becomes 0x41 and
// 0x1E5 becomes 0xE5. In the second, 0xB8C4 becomes 0xC4 while its scan code already fits.
const WideKeyCase kWideKeyCases[] = {
    {"0x141", 0x141, 0x1E5},
    {"code of a double byte character", 0xB8C4, 0x3C},
};

class WideKey : public testing::TestWithParam<WideKeyCase> {};

// MapVirtualKeyA gets the whole key; keybd_event gets the key's and the scan
// code's low eight bits.
TEST_P(WideKey, ReachesMapVirtualKeyWholeAndKeybdEventAsItsLowByte) {
  const WideKeyCase& c = GetParam();
  // Without this the events of the previous case would still be in the list and the comparison at
  // the end would fail.
  g_pushedKeyEvents.clear();
  ProgramHarness h;
  ImageRoutines image(h);
  h.fake().ReplaceApi("keybd_event", reinterpret_cast<void*>(&PushedKeybdEvent));
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform& f) {
    f.SetKeyScanCode(c.key, c.scan);
    image.SendKey(c.key, Given(1), kLeftOut);
  });
  EXPECT_EQ(Outline(calls, h),
            (std::vector<std::string>{CharacterLookup(c.key, 0), ScanLookup(c.key, c.scan),
                                      KeyEvent(c.key & 0xFF, c.scan & 0xFF, 1), "wait 1 ms",
                                      ScanLookup(c.key, c.scan), KeyEvent(c.key & 0xFF, c.scan & 0xFF, 3),
                                      "wait 1 ms"}));
  using Pushed = std::array<uint32_t, 4>;
  // The outline alone can't show who cut the values, since the fake takes the low bytes too. This
  // list holds the parameters as they were pushed, so it proves that the image masks them before
  // the call. Flags 1 and 3 are the extended press and release.
  EXPECT_EQ(g_pushedKeyEvents, (std::vector<Pushed>{Pushed{c.key & 0xFF, c.scan & 0xFF, 1, 0},
                                                    Pushed{c.key & 0xFF, c.scan & 0xFF, 3, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, WideKey, testing::ValuesIn(kWideKeyCases), CaseName());
void PrintTo(const WideKeyCase& c, std::ostream* out) { *out << c.name; }

// ---- Mouse buttons -------------------------------------------------------------------------

std::vector<std::string> MouseOutline(Opt button, Opt operation, Opt hold, uint32_t doubleClickMs = 500) {
  ProgramHarness h;
  ImageRoutines image(h);
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform& f) {
    // Set before the routine runs, because a double click asks for this time in the middle of its
    // work.
    f.SetDoubleClickTime(doubleClickMs);
    image.SendMouseButton(button, operation, hold);
  });
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
  return Outline(calls, h);
}

// Movement, data and extra information are all expected to be 0, so the button acts wherever the
// pointer already is.
std::string MouseEvent(uint32_t flags) { return "mouse_event(" + Num(flags) + ", 0, 0, 0, 0)"; }

// What the mouse routine emits, from the flag table: button 0 or 1 left,
// 2 right, 3 middle; operation 0 or 1 click, 2 double click, 3 press, 4
// release; a 20 ms hold and a 500 ms double-click time.
std::vector<std::string> ExpectedMouse(int button, int operation) {
  // Indexed by button, as pairs of press and release flags. Entries 0 and 1 are equal because
  // button 0 stands for the default, left. The range test below has to come before the lookup, as
  // button 4 would read past the four entries.
  static const std::pair<uint32_t, uint32_t> kFlags[] = {{2, 4}, {2, 4}, {8, 0x10}, {0x20, 0x40}};
  if (button < 0 || button > 3) return {};
  const auto [down, up] = kFlags[button];
  switch (operation) {
    case 0:
    // A click waits only between press and release, unlike a key tap, which also waits after its
    // release.
    case 1: return {MouseEvent(down), "wait 20 ms", MouseEvent(up)};
    case 2:
      // For the middle button this gives 0x20, 20 ms, 0x40, the time query, 500 ms, then 0x20, 20
      // ms and 0x40 again. The query comes after the first click, and nothing follows the last
      // release.
      return {MouseEvent(down), "wait 20 ms",  MouseEvent(up),   "GetDoubleClickTime() -> 0x1f4",
              "wait 500 ms",    MouseEvent(down), "wait 20 ms", MouseEvent(up)};
    case 3: return {MouseEvent(down)};
    case 4: return {MouseEvent(up)};
    default: return {};
  }
}

class MouseButtonOperation : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(MouseButtonOperation, EmitsTheButtonsFlagsForTheOperationAndNothingElse) {
  const auto [button, operation] = GetParam();
  EXPECT_EQ(MouseOutline(Given(button), Given(operation), Given(20)), ExpectedMouse(button, operation));
}

// Range leaves out its end, so this covers buttons 0 to 4 and operations 0 to 5, 30 pairs in all.
// Button 4 and operation 5 lie outside the table on purpose: the 10 pairs with either of them must
// emit nothing.
INSTANTIATE_TEST_SUITE_P(Table, MouseButtonOperation,
                         testing::Combine(testing::Range(0, 5), testing::Range(0, 6)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                           // The parameters are bare numbers without a name, so the test name is
                           // built from them, such as button2_operation3.
                           return "button" + std::to_string(std::get<0>(info.param)) + "_operation" +
                                  std::to_string(std::get<1>(info.param));
                         });

struct MouseDefaultCase {
  const char* name;
  Opt button, operation, hold;
  std::vector<std::string> expected;
};

// For button and operation, 0 means the same as left out. For the hold it doesn't: left out is 50
// ms, while a given 0 is no wait. This differs from SendKey, whose mode 0 still waits 50 ms.
const MouseDefaultCase kMouseDefaultCases[] = {
    {"everything left out is a left click held 50 ms",
     kLeftOut,
     kLeftOut,
     kLeftOut,
     {MouseEvent(2), "wait 50 ms", MouseEvent(4)}},
    {"the actions' call: button 1, the rest left out",
     Given(1),
     kLeftOut,
     kLeftOut,
     {MouseEvent(2), "wait 50 ms", MouseEvent(4)}},
    {"button and operation given as 0 are a left click",
     Given(0),
     Given(0),
     kLeftOut,
     {MouseEvent(2), "wait 50 ms", MouseEvent(4)}},
    {"hold given as 0 is no wait", Given(2), Given(1), Given(0), {MouseEvent(8), "wait none", MouseEvent(0x10)}},
    {"negative hold is no wait", Given(3), Given(1), Given(-3), {MouseEvent(0x20), "wait none", MouseEvent(0x40)}},
    {"double click with the hold left out",
     Given(1),
     Given(2),
     kLeftOut,
     {MouseEvent(2), "wait 50 ms", MouseEvent(4), "GetDoubleClickTime() -> 0x1f4", "wait 500 ms", MouseEvent(2),
      "wait 50 ms", MouseEvent(4)}},
    {"button 4 emits nothing", Given(4), kLeftOut, kLeftOut, {}},
    {"negative button emits nothing", Given(-1), Given(1), kLeftOut, {}},
    {"operation 5 emits nothing", Given(1), Given(5), kLeftOut, {}},
};

class MouseDefaults : public testing::TestWithParam<MouseDefaultCase> {};

TEST_P(MouseDefaults, LeftOutAndZeroValuesTakeTheirDefaults) {
  const MouseDefaultCase& c = GetParam();
  EXPECT_EQ(MouseOutline(c.button, c.operation, c.hold), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MouseDefaults, testing::ValuesIn(kMouseDefaultCases), CaseName());
void PrintTo(const MouseDefaultCase& c, std::ostream* out) { *out << c.name; }

// The system's double-click time is asked for at the moment and used at
// once as the pause between the two clicks.
TEST(MouseDoubleClick, WaitsTheSystemDoubleClickTimeBetweenTheClicks) {
  // 300 ms differs from the 500 ms used elsewhere, so a fixed pause in the routine would fail
  // here. The same value appears as 0x12c in the query's result and as 300 in the wait.
  EXPECT_EQ(MouseOutline(Given(1), Given(2), Given(10), 300),
            (std::vector<std::string>{MouseEvent(2), "wait 10 ms", MouseEvent(4), "GetDoubleClickTime() -> 0x12c",
                                      "wait 300 ms", MouseEvent(2), "wait 10 ms", MouseEvent(4)}));
}

}  // namespace
}  // namespace tv::harness
