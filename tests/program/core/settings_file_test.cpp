// The settings file layout on its own: reading, writing in place, and the
// names and values a write refuses.
#include "runtime/core/settings_file.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/program/harness/case_name.h"

namespace tv::rt {
namespace {

// Tests reading and writing of settings text purely in memory, with no platform or runtime.
// FindSetting looks a value up, CanStoreSetting says whether a name and value can be written, and
// StoreSetting returns the whole new file as bytes. The write tests ask CanStoreSetting first and
// then read the result back with FindSetting, so both directions have to agree on trimming, quotes
// and double-byte characters. The spans point into the given strings, which must outlive them.
ByteSpan Span(const std::string& s) {
  return ByteSpan{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct FindCase {
  const char* name;
  std::string file, section, key;
  std::optional<std::string> value;  // nullopt: not found
};

// A line splits at its first '=', so "k=a=b" gives the value "a=b". Blanks go first and then one
// pair of quotes, so ' x ' keeps its inner blanks. When a section name comes twice, a key missing
// from the first is still found in the second, but of two equal keys in one section the first
// wins. Letter case is ignored for ASCII letters alone, not for a trail byte that looks like one.
const FindCase kFindCases[] = {
    {"empty file", "", "s", "k", std::nullopt},
    {"plain entry", "[s]\r\nk=v\r\n", "s", "k", "v"},
    {"ASCII letters in either case", "[Section]\nKEY=v\n", "sECTION", "key", "v"},
    {"blanks around names and value", "  [ s ]  \n \t k  =  v w \t\n", "s", "k", "v w"},
    {"empty value", "[s]\nk=\n", "s", "k", ""},
    {"equals sign inside the value", "[s]\nk=a=b\n", "s", "k", "a=b"},
    {"comment is no entry", "[s]\n;k=v\n", "s", "k", std::nullopt},
    {"entry before any section", "k=v\n[s]\n", "s", "k", std::nullopt},
    {"entry of another section", "[a]\nk=1\n[s]\nj=2\n", "s", "k", std::nullopt},
    {"first of two entries", "[s]\nk=1\nk=2\n", "s", "k", "1"},
    {"section that comes twice", "[s]\nj=1\n[t]\n[s]\nk=2\n", "s", "k", "2"},
    {"lines ending in CR alone", "[s]\rk=v\r", "s", "k", "v"},
    {"last line without line end", "[s]\nk=v", "s", "k", "v"},
    // 0xD2 0x5D is one GBK character whose trail byte is ']'.
    {"GBK trail byte equal to ']'", "[\xd2]]\nk=v\n", "\xd2]", "k", "v"},
    // 0x81 0x61 and 0x81 0x41 are two different characters.
    {"GBK trail letters match exactly",
     "[s]\n\x81"
     "A=v\n",
     "s",
     "\x81"
     "a",
     std::nullopt},
    {"GBK names", "[\xb8\xc4\xbc\xfc]\n\xba\xf6\xd3\xc6_\xd2\xbb\xbc\xfc=\xd6\xd0\n",
     "\xb8\xc4\xbc\xfc", "\xba\xf6\xd3\xc6_\xd2\xbb\xbc\xfc",
     "\xd6\xd0"},  // One pair of enclosing quotes, single or double, goes after the trim.
    {"double quotes removed", "[s]\nk=\"a b\"\n", "s", "k", "a b"},
    {"single quotes keep the blanks inside", "[s]\nk = ' x ' \t\n", "s", "k", " x "},
    {"only one pair removed", "[s]\nk=\"\"x\"\"\n", "s", "k", "\"x\""},
    {"empty quotes", "[s]\nk=\"\"\n", "s", "k", ""},
    {"lone quote kept", "[s]\nk='\n", "s", "k", "'"},
    {"different quotes kept", "[s]\nk=\"x'\n", "s", "k", "\"x'"},
    {"quote at one end kept", "[s]\nk=a\"b\"\n", "s", "k", "a\"b\""},
};

class FindSettingTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindSettingTest, ReadsTheValue) {
  const FindCase& c = GetParam();
  std::string value = "unchanged";
  const bool found = FindSetting(Span(c.file), c.section, c.key, &value);
  EXPECT_EQ(found, c.value.has_value());
  // The value is checked only for a hit; what a miss leaves in the string is not tested.
  if (c.value) {
    EXPECT_EQ(value, *c.value);
  }
}

struct StoreCase {
  const char* name;
  std::string file, section, key, value, expected;
};

// Lines that StoreSetting adds end in CR LF even in a file that uses LF, while existing lines keep
// their own ends. On replacement the text up to the value stays and blanks after the old value go:
// "k = old  " becomes "k = new". A new key follows the section's last entry, ahead of any blank
// line, so the gap before the next section remains.
const StoreCase kStoreCases[] = {
    {"empty file gets the section", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
    {"value replaced in place", "[s]\nk = old  \nz=1\n", "s", "k", "new", "[s]\nk = new\nz=1\n"},
    {"file's spelling of names kept", "[S]\nK=1\n", "s", "k", "2", "[S]\nK=2\n"},
    {"key added after the section's last entry", "[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n", "s", "k", "v",
     "[s]\r\na=1\r\nk=v\r\n\r\n[t]\r\nb=2\r\n"},
    {"key added to a section without entries", "[s]\n[t]\n", "s", "k", "v", "[s]\nk=v\r\n[t]\n"},
    {"unterminated last line ended first", "[s]\na=1", "s", "k", "v", "[s]\na=1\r\nk=v\r\n"},
    {"section appended after an unterminated line", "[t]\nb=2", "s", "k", "v",
     "[t]\nb=2\r\n[s]\r\nk=v\r\n"},
    {"empty value", "[s]\n", "s", "k", "", "[s]\nk=\r\n"},
    {"other lines kept byte for byte", "; top\n[s]\n; note\na=1\nodd line\n[u]\nk=9\n", "s", "a",
     "2", "; top\n[s]\n; note\na=2\nodd line\n[u]\nk=9\n"},
    {"first section of a name gets the new key", "[s]\na=1\n[s]\nb=2\n", "s", "k", "v",
     "[s]\na=1\nk=v\r\n[s]\nb=2\n"},
};

class StoreSettingTest : public testing::TestWithParam<StoreCase> {};

TEST_P(StoreSettingTest, ChangesOnlyItsLine) {
  const StoreCase& c = GetParam();
  // StoreSetting is called only with names and values that this check accepts.
  ASSERT_TRUE(CanStoreSetting(c.section, c.key, c.value));
  const std::vector<uint8_t> out = StoreSetting(Span(c.file), c.section, c.key, c.value);
  const std::string text(out.begin(), out.end());
  // Comparing the whole file shows that the untouched lines survived; the lookup below shows that
  // the new line is readable.
  EXPECT_EQ(text, c.expected);
  std::string back;
  EXPECT_TRUE(FindSetting(Span(text), c.section, c.key, &back));
  EXPECT_EQ(back, c.value);
}

// Values stored into an empty file and over an existing entry: the bytes
// after "k=" in the file, and the value read back. Exactly the values that
// the trim or the quote removal would change are enclosed in double quotes.
struct ValueCase {
  const char* name;
  std::string value, stored;
};

// " a" needs quotes because the trim would drop its blank. 'x' needs them because reading removes
// one pair: stored as "'x'" it loses just the outer double quotes. A lone quote or two different
// ones form no pair and are stored bare.
const ValueCase kValueCases[] = {
    {"letter", "Q", "Q"},
    {"empty", "", ""},
    {"blank inside", "a b", "a b"},
    {"GBK", "\xd6\xd0", "\xd6\xd0"},
    {"lone single quote", "'", "'"},
    {"lone double quote", "\"", "\""},
    {"quote at one end", "\"x", "\"x"},
    {"different quotes at the ends", "'x\"", "'x\""},
    {"space", " ", "\" \""},
    {"tab", "\t", "\"\t\""},
    {"leading blank", " a", "\" a\""},
    {"trailing blank", "a ", "\"a \""},
    {"blanks around GBK", " \xd6\xd0\t", "\" \xd6\xd0\t\""},
    {"double quoted", "\"x\"", "\"\"x\"\""},
    {"single quoted", "'x'", "\"'x'\""},
    {"two double quotes", "\"\"", "\"\"\"\""},
};

class StoredValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(StoredValueTest, ReadsBackExactly) {
  const ValueCase& c = GetParam();
  ASSERT_TRUE(CanStoreSetting("s", "k", c.value));
  // The first file makes StoreSetting add section and key, the second makes it replace a value. In
  // the second the blank after '=' stays in front of the stored text, even when that text is
  // empty, and the blank after "old" disappears.
  const struct {
    std::string before, after;
  } files[] = {
      {"", "[s]\r\nk=" + c.stored + "\r\n"},
      {"[s]\nk = old \n", "[s]\nk = " + c.stored + "\n"},
  };
  for (const auto& f : files) {
    const std::vector<uint8_t> out = StoreSetting(Span(f.before), "s", "k", c.value);
    const std::string text(out.begin(), out.end());
    EXPECT_EQ(text, f.after);
    std::string back;
    EXPECT_TRUE(FindSetting(Span(text), "s", "k", &back));
    // Tells which of the two files failed, since both run within one test.
    EXPECT_EQ(back, c.value) << "from " << text;
  }
}

struct RefusalCase {
  const char* name;
  std::string section, key, value;
  bool storable;
};

// Each refused row would read back differently. The key "a=b" would split into key "a" and value
// "b=v", "[k" and ";k" would turn the line into a section or a comment, and a blank around a name
// would be trimmed away. Blanks around a value are fine because quotes protect them, and "\xd2]"
// is fine because its ']' is half of a character.
const RefusalCase kRefusalCases[] = {
    {"plain", "s", "k", "v", true},
    {"GBK section whose trail byte is ']'", "\xd2]", "k", "v", true},
    {"blanks around and inside the value", "s", "k", " a b ", true},
    {"empty section", "", "k", "v", false},
    {"empty key", "s", "", "v", false},
    {"key with '='", "s", "a=b", "v", false},
    {"key that reads as a section", "s", "[k", "v", false},
    {"key that reads as a comment", "s", ";k", "v", false},
    {"section with ']'", "a]b", "k", "v", false},
    {"line break in the value", "s", "k", "a\nb", false},
    {"line break in the key", "s", "k\r", "v", false},
    {"blank around the section", " s", "k", "v", false},
    {"blank around the key", "s", "k\t", "v", false},
};

class CanStoreSettingTest : public testing::TestWithParam<RefusalCase> {};

// What a write accepts reads back as it was given.
TEST_P(CanStoreSettingTest, RefusesWhatWouldNotReadBack) {
  const RefusalCase& c = GetParam();
  EXPECT_EQ(CanStoreSetting(c.section, c.key, c.value), c.storable);
  // A refused row ends here, so StoreSetting is not called with input it is not meant to get.
  if (!c.storable) return;
  // Starting from an empty file means that section, key and value all come from this one write.
  const std::vector<uint8_t> out = StoreSetting(Span(""), c.section, c.key, c.value);
  std::string back;
  EXPECT_TRUE(FindSetting(ByteSpan{out.data(), out.size()}, c.section, c.key, &back));
  EXPECT_EQ(back, c.value);
}

// GoogleTest finds these overloads through the argument's namespace and prints the case name in
// its messages instead of the raw bytes of the struct.
void PrintTo(const FindCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const StoreCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, FindSettingTest, testing::ValuesIn(kFindCases),
                         harness::CaseName());
INSTANTIATE_TEST_SUITE_P(Cases, StoreSettingTest, testing::ValuesIn(kStoreCases),
                         harness::CaseName());
INSTANTIATE_TEST_SUITE_P(Cases, StoredValueTest, testing::ValuesIn(kValueCases),
                         harness::CaseName());
INSTANTIATE_TEST_SUITE_P(Cases, CanStoreSettingTest, testing::ValuesIn(kRefusalCases),
                         harness::CaseName());

}  // namespace
}  // namespace tv::rt
