// kcore 0x144: the code of a text's first character, as the program uses it
// for the virtual-key code of a key field.
#include <gtest/gtest.h>

#include "runtime/core/runtime.h"
#include "tests/program/harness/case_name.h"
#include "tests/program/harness/fake_platform.h"

namespace tv::harness {
namespace {

// Sends texts through the runtime's kcore command entry and compares the returned number with the
// code expected for the first character. Each row becomes one test with its own fake platform and
// runtime. A valid double-byte pair gives both bytes as one number, while a lead byte without a
// proper trail counts alone.
struct CharCase {
  const char* name;
  const char* text;  // nullptr: a null text address
  uint32_t code;
};

// For a pair the code is lead * 256 + trail, so 0xD6 0xD0 gives 0xD6D0. 0x81 before '0' (0x30)
// gives just 0x81, because 0x30 lies below the lowest trail byte, 0x40.
const CharCase kCharCases[] = {
    {"empty text", "", 0},
    {"null text", nullptr, 0},
    {"upper-case letter", "A", 0x41},
    {"lower-case letter", "q", 0x71},
    {"digit", "7", 0x37},
    {"control byte", "\t", 9},
    {"only the first character counts", "ab", 0x61},
    {"GBK character", "\xd6\xd0", 0xd6d0},  // 中
    {"GBK character before more text",
     "\xd6\xd0"
     "x",
     0xd6d0},
    {"lowest lead and trail", "\x81\x40", 0x8140},
    {"highest lead and trail", "\xfe\xfe", 0xfefe},
    {"lead byte alone", "\x81", 0x81},
    {"lead before a byte that is no trail",
     "\x81"
     "0",
     0x81},
    {"lead before 0x7F", "\x81\x7f", 0x81},
    {"0x80 is no lead", "\x80\x40", 0x80},
    {"0xFF is no lead", "\xff\x40", 0xff},
};

class CharCode : public testing::TestWithParam<CharCase> {};

TEST_P(CharCode, IsTheFirstCharactersCode) {
  const CharCase& c = GetParam();
  FakePlatform fake;
  rt::Runtime runtime(&fake);
  fake.Attach(&runtime);
  // The text address travels in a 32-bit value, so the cast keeps it intact only while the
  // literals lie below 4 GiB.
  const ArgTriple triples[2] = {
      {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c.text)), 0, kTypeText},
      {0, 0, kTypeOmitted}};
  EXPECT_EQ(runtime.KcoreCommand(kCmdCharCode, rt::ArgList{2, triples}), c.code);
}

INSTANTIATE_TEST_SUITE_P(Cases, CharCode, testing::ValuesIn(kCharCases), CaseName());
void PrintTo(const CharCase& c, std::ostream* out) { *out << c.name; }

}  // namespace
}  // namespace tv::harness
