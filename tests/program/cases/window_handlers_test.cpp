// The window's event handlers: SetUpMainWindow (event 0) with the settings
// load, SaveKeySettings (event 2), HideToTray (the tray button) and
// RestoreFromTray (event 9).
#include <gtest/gtest.h>

#include "runtime/core/runtime.h"
#include "tests/program/cases/case_support.h"
#include "tests/program/harness/case_name.h"

// Service slot 3 as the cases install it to make the settings read (kcore
// 0x8c8) give null, which the runtime itself never does: that command is
// answered here (and reported to the fake like any service call); every
// other command goes on to the runtime's own entry.
namespace {
uint32_t g_runtimeSlot3 = 0;  // the runtime's own slot 3 entry
}
extern "C" {
__attribute__((cdecl, force_align_arg_pointer, used)) uint32_t tv_cases_null_setting_read(const uint32_t* entrySp);
__attribute__((cdecl, used)) uint32_t tv_cases_runtime_slot3() { return g_runtimeSlot3; }
void tv_cases_slot3_entry();
}
asm(".text\n"
    ".globl tv_cases_slot3_entry\n"
    "tv_cases_slot3_entry:\n"
    "  cmpl $0x8c8, %eax\n"
    "  jne 1f\n"
    "  movl %esp, %ecx\n"
    "  pushl %ecx\n"
    "  call tv_cases_null_setting_read\n"
    "  addl $4, %esp\n"
    "  ret\n"
    "1:\n"
    "  pushl %eax\n"
    "  call tv_cases_runtime_slot3\n"
    "  movl %eax, %ecx\n"
    "  popl %eax\n"
    "  jmp *%ecx\n");

uint32_t tv_cases_null_setting_read(const uint32_t* entrySp) {
  tv::rt::ServiceCall call;
  call.slot = tv::kSlotKcoreCommand;
  call.side = tv::kCmdReadSetting;
  call.caller = entrySp[0];
  call.args.count = entrySp[1];
  call.args.triples = reinterpret_cast<const tv::ArgTriple*>(entrySp + 2);
  tv::harness::FakePlatform* fake = tv::harness::FakePlatform::Active();
  fake->Entered(call);
  call.result = 0;
  fake->Returned(call);
  return 0;
}

namespace tv::harness {
namespace {

constexpr char kDirectory[] = "C:\\Tarvolin";
constexpr char kPath[] = "C:\\Tarvolin\\set.ini";

std::string SectionLine() { return std::string("[") + gbk::kSection + "]\r\n"; }

std::string Entry(const char* key, const std::string& value) { return std::string(key) + "=" + value + "\r\n"; }

// The event's own record and every call nested in it.
std::vector<Call> EventCalls(const std::vector<Call>& calls, uint32_t unit, uint32_t event, int nth = 0) {
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if (c.kind != CallKind::kEvent || c.unit != unit || c.number != event || nth-- != 0) continue;
    size_t end = i + 1;
    while (end < calls.size() && calls[end].depth > c.depth) ++end;
    return std::vector<Call>(calls.begin() + static_cast<std::ptrdiff_t>(i),
                             calls.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return {};
}

std::string MainRef() { return "unit(0x52010001, 0x6010000, 0x10001)"; }

// ---- SetUpMainWindow ------------------------------------------------------------------

// One row of the load: directory, path, directory released, value read,
// path released, value written as read, value released.
void LoadRow(Expected& e, const SettingsRow& row, const std::optional<std::string>& value) {
  const std::string dir = e.NewBlock(), path = e.NewBlock();
  e.Line("kcore 0x104() -> " + Quote(kDirectory) + " " + dir);
  e.Line("allocate(20) -> " + path).Line("release(" + dir + ")");
  const std::string read = std::string("kcore 0x8c8(") + Quote(kPath) + ", " + Quote(gbk::kSection) + ", " +
                           Quote(row.key) + ", omitted) -> ";
  if (!value) {
    e.Line(read + "null").Line("release(" + path + ")");
    e.Line("write property(0x52010001, " + Num(row.field) + ", 8, -1, null)");
    return;
  }
  const std::string block = e.NewBlock();
  e.Line(read + Quote(*value) + " " + block).Line("release(" + path + ")");
  e.Line("write property(0x52010001, " + Num(row.field) + ", 8, -1, " + Quote(*value) + ")");
  e.Line("release(" + block + ")");
}

std::vector<std::string> SetUpCalls(ProgramHarness& h, const std::vector<std::optional<std::string>>& values) {
  const std::string w = std::to_string(h.fake().HandleOf(kWindowUnit));
  const std::string l = std::to_string(h.fake().HandleOf(kStatusLabel));
  Expected e;
  e.Line("event 0x6010000 0()").Level(1);
  e.Line("kcore 0x35c(" + MainRef() + ") -> " + Num(h.fake().HandleOf(kWindowUnit)));
  e.Line("kcore 0x35c(unit(0x52010001, 0x1601000c, 0x1000a)) -> " + Num(h.fake().HandleOf(kStatusLabel)));
  e.Line("sysutil 0x28(" + w + ", " + l + ", 1, 13) -> 1");
  for (size_t i = 0; i < 5; ++i) LoadRow(e, kSettingsRows[i], values[i]);
  return e.lines();
}

struct LoadCase {
  const char* name;
  std::optional<std::string> file;                   // set.ini, when there is one
  std::vector<std::optional<std::string>> values;    // what 0x8c8 gives per row
};

const LoadCase kLoadCases[] = {
    {"all five keys",
     SectionLine() + Entry(gbk::kSelectAllKey, "F") + Entry(gbk::kNetKey, "Q") + Entry(gbk::kShovelKey, "W") +
         Entry(gbk::kNetHotkey, "1") + Entry(gbk::kShovelHotkey, "2"),
     {"F", "Q", "W", "1", "2"}},
    {"no file", std::nullopt, {"", "", "", "", ""}},
    {"file lacking three keys",
     SectionLine() + Entry(gbk::kNetKey, "Q") + Entry(gbk::kShovelHotkey, "2"),
     {"", "Q", "", "", "2"}},
    {"values of several characters stay whole",
     SectionLine() + Entry(gbk::kSelectAllKey, "QWERTY") + Entry(gbk::kNetKey, "\xb8\xc4\xbc\xfc"),  // 改键
     {"QWERTY", "\xb8\xc4\xbc\xfc", "", "", ""}},
};

class SetUpMainWindow : public testing::TestWithParam<LoadCase> {};

// Toggle hotkey with modifier 1 and key 13, then each row read on its own
// and written to its field as read; nothing else is written, no file is
// created, and only the toggle hotkey is registered.
TEST_P(SetUpMainWindow, RegistersTheToggleAndFillsEachFieldFromItsOwnKey) {
  const LoadCase& c = GetParam();
  ProgramHarness h;
  if (c.file) h.fake().PutFile(kPath, *c.file);
  const std::vector<Call> calls = EventCalls(h.Run(), kWindowUnit, 0);
  EXPECT_EQ(Transcript(calls, h), SetUpCalls(h, c.values));
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(h.fake().UnitText(kSettingsRows[i].field), c.values[i].value_or(""));
  EXPECT_EQ(h.fake().HasFile(kPath), c.file.has_value());
  if (c.file) {
    EXPECT_EQ(h.fake().FileText(kPath), *c.file);
  }
  EXPECT_EQ(h.fake().Hotkeys().size(), 1u);
  EXPECT_EQ(h.fake().UnitText(kStatusLabel), gbk::kStatusOff);
  EXPECT_EQ(h.Var(kToggleHotkeyId), 1u);
  EXPECT_EQ(h.Var(kRemapEnabled), 0u);
  EXPECT_EQ(h.Var(kActionReady), 1u);
  EXPECT_TRUE(OnlyKind(h.fake().calls(), CallKind::kError).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SetUpMainWindow, testing::ValuesIn(kLoadCases), CaseName());
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

// RemapEnabled and ActionReady are set before the settings are read, and
// RemapEnabled is 0 even when it held something else.
TEST(SetUpMainWindowState, IsSetBeforeTheFirstSettingsRead) {
  ProgramHarness h;
  ASSERT_TRUE(h.Prepare());
  SetVar(h, kRemapEnabled, 1);
  std::vector<uint32_t> atFirstRead;
  h.fake().OnCall([&](const Call& c) {
    if (atFirstRead.empty() && c.kind == CallKind::kKcore && c.number == kCmdProgramDir)
      atFirstRead = {h.Var(kRemapEnabled), h.Var(kActionReady)};
  });
  h.Run();
  EXPECT_EQ(atFirstRead, (std::vector<uint32_t>{0, 1}));
}

// A value that comes back null is written to its field as null, not as
// EmptyText, and is not released.
TEST(SetUpMainWindowNull, WritesANullValueAsNullAndReleasesNothingForIt) {
  ProgramHarness h;
  ASSERT_TRUE(h.Prepare());
  uint32_t* table = h.runtime().ServiceTable();
  g_runtimeSlot3 = table[kSlotKcoreCommand];
  table[kSlotKcoreCommand] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&tv_cases_slot3_entry));
  const std::vector<Call> calls = EventCalls(h.Run(), kWindowUnit, 0);
  EXPECT_EQ(Transcript(calls, h), SetUpCalls(h, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
}

// A null run directory: the path is "\set.ini" alone and no directory is
// released.
TEST(SetUpMainWindowNull, NullRunDirectoryReadsTheBareFileName) {
  ProgramHarness h;
  h.fake().SetProgramDirNull();
  const std::vector<std::string> lines = Transcript(EventCalls(h.Run(), kWindowUnit, 0), h);
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.begin() + 9),
            (std::vector<std::string>{
                "  kcore 0x104() -> null", "  allocate(9) -> #1",
                "  kcore 0x8c8(\"\\set.ini\", " + Quote(gbk::kSection) + ", " + Quote(gbk::kSelectAllKey) +
                    ", omitted) -> \"\" #2",
                "  release(#1)", "  write property(0x52010001, 0x16010006, 8, -1, \"\")"}));
}

// ---- SaveKeySettings ----------------------------------------------------------------------

void SaveRow(Expected& e, const SettingsRow& row, const std::optional<std::string>& field) {
  const std::string dir = e.NewBlock(), path = e.NewBlock();
  e.Line("kcore 0x104() -> " + Quote(kDirectory) + " " + dir);
  e.Line("allocate(20) -> " + path).Line("release(" + dir + ")");
  const std::string read = "read property(0x52010001, " + Num(row.field) + ", 8, -1) -> ";
  const std::string write = std::string("kcore 0x8cc(") + Quote(kPath) + ", " + Quote(gbk::kSection) + ", " +
                            Quote(row.key) + ", ";
  if (!field) {
    e.Line(read + "null").Line(write + "EmptyText) -> 1").Line("release(" + path + ")");
    return;
  }
  const std::string block = e.NewBlock();
  e.Line(read + Quote(*field) + " " + block).Line(write + Quote(*field) + ") -> 1");
  e.Line("release(" + path + ")").Line("release(" + block + ")");
}

struct SaveCase {
  const char* name;
  std::vector<std::optional<std::string>> fields;  // nullopt: the field reads as null
};

const SaveCase kSaveCases[] = {
    {"five filled fields", {"F", "Q", "W", "1", "2"}},
    {"empty fields are saved as empty values", {"", "Q", "", "", ""}},
    {"a field reading as null is saved as EmptyText", {"F", std::nullopt, "W", "1", "2"}},
    {"several characters are saved whole", {"QWERTY", "Q", "W", "1", "2"}},
};

class SaveKeySettings : public testing::TestWithParam<SaveCase> {};

// All five keys in table order, at every event 2, whether or not anything
// changed; the next start reads the same values back.
TEST_P(SaveKeySettings, WritesAllFiveKeysInOrderAtEveryEvent) {
  const SaveCase& c = GetParam();
  ProgramHarness h;
  std::vector<Call> first, second;
  RunSession(h, [&](FakePlatform& f) {
    for (size_t i = 0; i < 5; ++i) {
      f.SetUnitText(kSettingsRows[i].field, c.fields[i].value_or(""));
      f.SetTextReadsNull(kSettingsRows[i].field, !c.fields[i]);
    }
    first = CallsDuring(f, [&f] { f.RaiseWindowEvent(2); });
    second = CallsDuring(f, [&f] { f.RaiseWindowEvent(2); });
  });
  Expected e;
  e.Line("event 0x6010000 2()").Level(1);
  for (size_t i = 0; i < 5; ++i) SaveRow(e, kSettingsRows[i], c.fields[i]);
  EXPECT_EQ(Transcript(first, h), e.lines());
  EXPECT_EQ(Transcript(second, h), e.lines());
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);

  const std::string saved = h.fake().FileText(kPath);
  for (const SettingsRow& row : kSettingsRows)
    EXPECT_NE(saved.find(std::string(row.key) + "="), std::string::npos) << "key missing: " << row.key;
  ProgramHarness next;
  next.fake().PutFile(kPath, saved);
  next.Run();
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(next.fake().UnitText(kSettingsRows[i].field), c.fields[i].value_or(""));
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveKeySettings, testing::ValuesIn(kSaveCases), CaseName());
void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

// A hand-edited file keeps its other sections, comments and blank lines;
// only the five values change.
TEST(SaveKeySettingsFile, KeepsOtherSectionsAndCommentsOfAHandEditedFile) {
  const std::string before = "; my keys\r\n[other]\r\nx=1\r\n\r\n" + SectionLine() + "; picked in game\r\n" +
                             Entry(gbk::kSelectAllKey, "A") + "\r\n[tail]\r\ny=2\r\n";
  ProgramHarness h;
  h.fake().PutFile(kPath, before);
  RunSession(h, [](FakePlatform& f) {
    f.SetUnitText(kSelectAllField, "Z");
    f.RaiseWindowEvent(2);
  });
  const std::string after = h.fake().FileText(kPath);
  for (const char* kept : {"; my keys\r\n[other]\r\nx=1\r\n\r\n", "; picked in game\r\n", "\r\n[tail]\r\ny=2\r\n"})
    EXPECT_NE(after.find(kept), std::string::npos) << "lost: " << kept;
  EXPECT_NE(after.find(Entry(gbk::kSelectAllKey, "Z")), std::string::npos);
  EXPECT_EQ(after.find(Entry(gbk::kSelectAllKey, "A")), std::string::npos);
}

// ---- Tray -------------------------------------------------------------------------------

std::vector<std::string> HideCalls(ProgramHarness& h, bool nullIcon) {
  const size_t iconSize = h.runtime().form().Find(kWindowUnit)->picture.size();
  const std::string icon = "bytes[" + std::to_string(iconSize) + "]";
  Expected e;
  e.Line("event 0x1601000d 0()").Level(1);
  if (nullIcon) {
    e.Line("read property(0x52010001, 0x6010000, 0x14, -1) -> null");
    e.Line("kcore 0x708(" + MainRef() + ", EmptyByteSet, \"Tarvolin \") -> 1");
  } else {
    const std::string block = e.NewBlock();
    e.Line("read property(0x52010001, 0x6010000, 0x14, -1) -> " + icon + " " + block);
    e.Line("kcore 0x708(" + MainRef() + ", " + icon + ", \"Tarvolin \") -> 1").Line("release(" + block + ")");
  }
  return e.Line("write property(0x52010001, 0x6010000, 5, -1, 0, 0)").lines();
}

struct IconCase {
  const char* name;
  bool nullIcon;  // the window's icon reads as null
};
const IconCase kIconCases[] = {{"window icon", false}, {"null icon", true}};

class HideToTray : public testing::TestWithParam<IconCase> {};

// The icon with the tip "Tarvolin " is placed before the window hides; a
// null icon goes as EmptyByteSet and is not released. A second press after
// the window came back does the same again.
TEST_P(HideToTray, PlacesTheIconThenHidesTheWindow) {
  const bool nullIcon = GetParam().nullIcon;
  ProgramHarness h;
  std::vector<Call> first, second;
  bool hiddenAfterFirst = false;
  RunSession(h, [&](FakePlatform& f) {
    f.SetIconReadsNull(nullIcon);
    first = CallsDuring(f, [&f] { f.ClickTrayButton(); });
    hiddenAfterFirst = !f.Visible(kWindowUnit);
    f.RaiseWindowEvent(9, {2});
    second = CallsDuring(f, [&f] { f.ClickTrayButton(); });
  });
  EXPECT_EQ(Transcript(first, h), HideCalls(h, nullIcon));
  EXPECT_EQ(Transcript(second, h), HideCalls(h, nullIcon));
  EXPECT_TRUE(hiddenAfterFirst);
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Icon, HideToTray, testing::ValuesIn(kIconCases), CaseName());
void PrintTo(const IconCase& c, std::ostream* out) { *out << c.name; }

struct RestoreCase {
  const char* name;
  uint32_t value;
  bool hiddenBefore;
  bool shows;
};

const RestoreCase kRestoreCases[] = {
    {"2 shows the hidden window", 2, true, true},
    {"2 with the window shown writes visible again", 2, false, true},
    {"0 does nothing", 0, true, false},
    {"1 does nothing", 1, true, false},
    {"3 does nothing", 3, true, false},
    {"all bits set do nothing", 0xFFFFFFFF, true, false},
    {"0x102 does nothing", 0x102, true, false},
};

class RestoreFromTray : public testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreFromTray, OnlyTheValue2ShowsTheWindow) {
  const RestoreCase& c = GetParam();
  ProgramHarness h;
  std::vector<Call> calls;
  bool visible = false;
  RunSession(h, [&](FakePlatform& f) {
    if (c.hiddenBefore) f.ClickTrayButton();
    calls = CallsDuring(f, [&] { f.RaiseWindowEvent(9, {c.value}); });
    visible = f.Visible(kWindowUnit);
  });
  std::vector<std::string> expected = {"event 0x6010000 9(" + Num(c.value) + ")"};
  if (c.shows) expected.push_back("  write property(0x52010001, 0x6010000, 5, -1, 1, 0)");
  EXPECT_EQ(Transcript(calls, h), expected);
  EXPECT_EQ(visible, c.shows || !c.hiddenBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoreFromTray, testing::ValuesIn(kRestoreCases), CaseName());
void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.name; }

}  // namespace
}  // namespace tv::harness
