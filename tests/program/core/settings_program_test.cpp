// The settings file as the program uses it: the five key fields loaded at
// window event 0 and saved at window event 2, through kcore 0x8c8 / 0x8cc.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "tests/program/harness/case_name.h"
#include "tests/program/harness/program_harness.h"
#include "window/main_window.h"

namespace tv::harness {
namespace {

using Fields = std::array<std::string, 5>;

// The five key fields in settings order, and their keys (GBK).
constexpr uint32_t kFieldUnits[5] = {window::kUnitSelectAllField, window::kUnitNetKeyField,
                                     window::kUnitShovelKeyField, window::kUnitNetHotkeyField,
                                     window::kUnitShovelHotkeyField};
// Written as byte escapes so that comparisons do not depend on the encoding of this source. A hex
// escape swallows every hex digit after it, so a following letter from A to F needs its own
// literal or a non-hex character such as '_' in between.
#define SECTION "[\xb8\xc4\xbc\xfc]"                              // [改键]
#define KEY1 "\xd1\xa1\xd4\xf1\xcb\xf9\xd3\xd0\xb5\xa5\xce\xbb"   // 选择所有单位
#define KEY2 "\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf_\xd4\xad\xbc\xfc"  // 大地之缚_原键
#define KEY3 "\xba\xf6\xd3\xc6_\xd4\xad\xbc\xfc"                  // 忽悠_原键
#define KEY4 "\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf_TAB"               // 大地之缚_TAB
#define KEY5 "\xba\xf6\xd3\xc6_\xd2\xbb\xbc\xfc"                  // 忽悠_一键
// Differs from KEY4 only in the case of its Latin letters, so the load case that uses it passes
// only if the key lookup ignores letter case.
#define KEY4_LOWER "\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf_tab"         // 大地之缚_tab
#define ZHONG "\xd6\xd0"                                          // 中

// Reads the fake's own unit state, which adds nothing to the recorded calls. Position i means the
// same field here, in kFieldUnits and in the case tables.
Fields FieldTexts(const FakePlatform& fake) {
  Fields out;
  for (int i = 0; i < 5; ++i) out[i] = fake.UnitText(kFieldUnits[i]);
  return out;
}

struct LoadCase {
  const char* name;
  std::optional<std::string> file;  // nullopt: no set.ini
  Fields fields;                    // what the fields hold after window event 0
};

// Blanks around a value go and blanks inside it stay: " = T " loads as "T", "=abc d" as "abc d".
const LoadCase kLoadCases[] = {
    {"no file", std::nullopt, {"", "", "", "", ""}},
    {"all five keys",
     SECTION "\r\n" KEY1 "=A\r\n" KEY2 "=Q\r\n" KEY3 "=W\r\n" KEY4 "=E\r\n" KEY5 "=R\r\n",
     {"A", "Q", "W", "E", "R"}},
    {"some keys missing", SECTION "\r\n" KEY2 "=Q\r\n" KEY5 "=R\r\n", {"", "Q", "", "", "R"}},
    {"value of several characters kept whole",
     SECTION "\n" KEY1 "=abc d\n",
     {"abc d", "", "", "", ""}},
    {"GBK value", SECTION "\n" KEY3 "=" ZHONG "\n", {"", "", ZHONG, "", ""}},
    {"key in another letter case", SECTION "\n" KEY4_LOWER " = T \n", {"", "", "", "T", ""}},
    {"keys of another section ignored", "[other]\n" KEY1 "=A\n", {"", "", "", "", ""}},
};

class SettingsLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoad, FillsEachFieldFromItsKeyAndCreatesNoFile) {
  const LoadCase& c = GetParam();
  ProgramHarness h;
  // The file has to be in place before Run, because window event 0 loads it during the run.
  if (c.file) h.fake().PutFile(h.SettingsPath(), *c.file);
  Fields loaded;
  // The callback runs inside the message loop after window event 0, so the fields are already
  // filled.
  h.Run([&](FakePlatform& f) { loaded = FieldTexts(f); });
  EXPECT_EQ(loaded, c.fields);
  // FileText gives an empty string for a missing file too, so only HasFile can show that loading
  // created nothing.
  EXPECT_EQ(h.fake().HasFile(h.SettingsPath()), c.file.has_value());
  if (c.file) {
    EXPECT_EQ(h.fake().FileText(h.SettingsPath()), *c.file);
  }
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsLoad, testing::ValuesIn(kLoadCases), CaseName());
// gtest finds this overload through the namespace of its argument and prints the case's name in
// failure messages instead of the bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

struct SaveCase {
  const char* name;
  std::optional<std::string> file;  // before the run
  Fields typed;                     // the fields when window event 2 comes
  std::string expected;             // the file afterwards
};

// In the hand-edited case "  KEY1 =  q " becomes "  KEY1 =  A": everything up to the value stays
// and the blank after it goes. Keys 2, 4 and 5 are missing there, so they follow the section's
// last key, ahead of "; inside". Added lines end in CR LF even in a file with LF ends.
const SaveCase kSaveCases[] = {
    {"all five keys into no file",
     std::nullopt,
     {"A", "Q", "W", "E", "R"},
     SECTION "\r\n" KEY1 "=A\r\n" KEY2 "=Q\r\n" KEY3 "=W\r\n" KEY4 "=E\r\n" KEY5 "=R\r\n"},
    {"empty fields written as key=",
     std::nullopt,
     {"", "Q", "", "", ""},
     SECTION "\r\n" KEY1 "=\r\n" KEY2 "=Q\r\n" KEY3 "=\r\n" KEY4 "=\r\n" KEY5 "=\r\n"},
    {"values replaced in place",
     SECTION "\r\n" KEY1 "=A\r\n" KEY2 "=Q\r\n" KEY3 "=W\r\n" KEY4 "=E\r\n" KEY5 "=R\r\n",
     {"a", "q", "w", "e", "r"},
     SECTION "\r\n" KEY1 "=a\r\n" KEY2 "=q\r\n" KEY3 "=w\r\n" KEY4 "=e\r\n" KEY5 "=r\r\n"},
    {"hand-edited file keeps its other lines",
     "; Tarvolin keys\r\n[other]\r\nx = 1\r\n\r\n" SECTION "\r\n  " KEY1 " =  q \r\n" KEY3
     "=w\r\n; inside\r\n\r\n[last]\r\ny=2",
     {"A", "B", "C", "D", ZHONG},
     "; Tarvolin keys\r\n[other]\r\nx = 1\r\n\r\n" SECTION "\r\n  " KEY1 " =  A\r\n" KEY3
     "=C\r\n" KEY2 "=B\r\n" KEY4 "=D\r\n" KEY5 "=" ZHONG "\r\n; inside\r\n\r\n[last]\r\ny=2"},
    {"file with LF line ends",
     "[other]\nx=1\n",
     {"A", "", "", "", ""},
     "[other]\nx=1\n" SECTION "\r\n" KEY1 "=A\r\n" KEY2 "=\r\n" KEY3 "=\r\n" KEY4 "=\r\n" KEY5
     "=\r\n"},
};

class SettingsSave : public testing::TestWithParam<SaveCase> {};

TEST_P(SettingsSave, WritesAllFiveKeysAndKeepsTheRest) {
  const SaveCase& c = GetParam();
  ProgramHarness h;
  if (c.file) h.fake().PutFile(h.SettingsPath(), *c.file);
  h.Run([&](FakePlatform& f) {
    // Typed after the load at window event 0, which would otherwise overwrite these texts with the
    // file's values.
    for (int i = 0; i < 5; ++i) f.SetUnitText(kFieldUnits[i], c.typed[i]);
    EXPECT_TRUE(f.RaiseWindowEvent(2));
  });
  EXPECT_EQ(h.fake().FileText(h.SettingsPath()), c.expected);
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsSave, testing::ValuesIn(kSaveCases), CaseName());
void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

// A field whose text reads as null is saved as the empty text.
TEST(SettingsSave, NullFieldTextIsWrittenAsEmptyValue) {
  ProgramHarness h;
  h.Run([](FakePlatform& f) {
    // Each field holds "x" first, so the empty value of KEY2 can come only from the null read.
    for (uint32_t unit : kFieldUnits) f.SetUnitText(unit, "x");
    f.SetTextReadsNull(window::kUnitNetKeyField, true);
    f.RaiseWindowEvent(2);
  });
  EXPECT_EQ(h.fake().FileText(h.SettingsPath()),
            SECTION "\r\n" KEY1 "=x\r\n" KEY2 "=\r\n" KEY3 "=x\r\n" KEY4 "=x\r\n" KEY5 "=x\r\n");
}

// A file that exists but cannot be read loads as empty and is not replaced
// by one that holds only the program's keys; a failed write keeps the old
// file whole.
TEST(SettingsSave, UnreadableOrUnwritableFileKeepsItsContents) {
  const std::string old = "[other]\r\nx=1\r\n";
  for (const bool unreadable : {true, false}) {
    SCOPED_TRACE(unreadable ? "unreadable" : "unwritable");
    ProgramHarness h;
    h.fake().PutFile(h.SettingsPath(), old);
    // Unreadable makes ReadWholeFile fail while FileExists stays true; unwritable makes
    // ReplaceFile fail. FileText ignores both settings, so the test can still look at the
    // contents.
    if (unreadable)
      h.fake().MakeUnreadable(h.SettingsPath());
    else
      h.fake().FailFileWrites(true);
    h.Run([](FakePlatform& f) {
      // The old file has no such key, so a save that went through would change the text compared
      // below.
      f.SetUnitText(window::kUnitSelectAllField, "A");
      f.RaiseWindowEvent(2);
    });
    EXPECT_EQ(h.fake().FileText(h.SettingsPath()), old);
    for (const Call& c : h.fake().CallsOf(CallKind::kKcore)) {
      if (c.number == kCmdWriteSetting) {
        // Result 0 is how the command tells the program that nothing was written.
        EXPECT_EQ(c.result, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace tv::harness
