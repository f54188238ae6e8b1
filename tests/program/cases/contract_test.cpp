// The call contract as the image keeps it: the two text routines, null
// texts passed as EmptyText and never released, the stack check around
// Windows calls, the element count of arrays and the exit routine's
// releases of arrays that hold elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <tuple>

#include "image/program_tables.h"
#include "tests/program/cases/case_support.h"
#include "tests/program/harness/case_name.h"
#include "tests/program/harness/trace_file.h"

// Calls `routine` (cdecl) with the eight words at `words` and EBX, ESI, EDI
// and EBP set to marks; `after` receives what those four hold once it has
// returned. Gives the routine's result.
extern "C" uint32_t tv_cases_call_marked(uint32_t routine, const uint32_t* words, uint32_t* after);
asm(".text\n"
    ".globl tv_cases_call_marked\n"
    "tv_cases_call_marked:\n"
    "  pushl %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 20(%esp), %eax\n"
    "  movl 24(%esp), %edx\n"
    "  movl $8, %ecx\n"
    "1:\n"
    "  pushl -4(%edx,%ecx,4)\n"
    "  decl %ecx\n"
    "  jnz 1b\n"
    "  movl $0x5eb00001, %ebx\n"
    "  movl $0x5eb00002, %esi\n"
    "  movl $0x5eb00003, %edi\n"
    "  movl $0x5eb00004, %ebp\n"
    "  call *%eax\n"
    "  addl $32, %esp\n"
    "  movl 28(%esp), %ecx\n"
    "  movl %ebx, (%ecx)\n"
    "  movl %esi, 4(%ecx)\n"
    "  movl %edi, 8(%ecx)\n"
    "  movl %ebp, 12(%ecx)\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

namespace tv::harness {
namespace {

#define TV_STDCALL __attribute__((stdcall))

// ---- ConcatTexts and GetTextLength ----------------------------------------------------

struct ConcatCase {
  const char* name;
  std::vector<const char*> texts;
  std::string joined;
};

const ConcatCase kConcatCases[] = {
    {"null directory and settings file", {nullptr, "\\set.ini"}, "\\set.ini"},
    {"two empty texts", {"", ""}, ""},
    {"two null texts", {nullptr, nullptr}, ""},
    {"directory and sound file", {"C:\\Tarvolin", "\\on.mp3"}, "C:\\Tarvolin\\on.mp3"},
    {"GBK bytes", {"\xb8\xc4\xbc\xfc", "\\\x80\xff"}, "\xb8\xc4\xbc\xfc\\\x80\xff"},  // 改键
    {"one text", {"a"}, "a"},
    {"three texts with a null between", {"a", nullptr, "bc"}, "abc"},
};

class ConcatTexts : public testing::TestWithParam<ConcatCase> {};

// One allocation of exactly the joined length plus the terminator, which
// the caller owns; nothing else is called.
TEST_P(ConcatTexts, JoinsIntoOneNewBlockOfTheExactSize) {
  const ConcatCase& c = GetParam();
  ProgramHarness h;
  ImageRoutines image(h);
  uint32_t joined = 0;
  size_t liveBefore = 0, liveAfter = 0;
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform&) {
    liveBefore = h.runtime().LiveBlocks();
    joined = image.ConcatTexts(c.texts);
    liveAfter = h.runtime().LiveBlocks();
  });
  EXPECT_EQ(Transcript(calls, h),
            (std::vector<std::string>{"allocate(" + std::to_string(c.joined.size() + 1) + ") -> #1"}));
  ASSERT_NE(joined, 0u);
  EXPECT_EQ(calls.at(0).result, joined);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(joined))), c.joined);
  EXPECT_EQ(liveAfter, liveBefore + 1);
  h.runtime().Release(reinterpret_cast<void*>(static_cast<uintptr_t>(joined)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConcatTexts, testing::ValuesIn(kConcatCases), CaseName());
void PrintTo(const ConcatCase& c, std::ostream* out) { *out << c.name; }

struct LengthCase {
  const char* name;
  const char* text;
  uint32_t length;
};

const LengthCase kLengthCases[] = {
    {"null", nullptr, 0},
    {"empty", "", 0},
    {"ASCII", "abc", 3},
    {"GBK pair counts two bytes", "\xb8\xc4\xbc\xfc", 4},  // 改键
    {"lone byte 0x80", "\x80", 1},
    {"bytes 0xFF and 0xFE", "\xff\xfe\x81\x40", 4},
};

class GetTextLength : public testing::TestWithParam<LengthCase> {};

TEST_P(GetTextLength, CountsBytesBeforeTheFirstZeroAndNullAsEmpty) {
  const LengthCase& c = GetParam();
  ProgramHarness h;
  ImageRoutines image(h);
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform&) {
    EXPECT_EQ(image.GetTextLength(c.text), c.length);
  });
  EXPECT_TRUE(calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, GetTextLength, testing::ValuesIn(kLengthCases), CaseName());
void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.name; }

// ---- Null values passed on -------------------------------------------------------------

// A field whose text reads as null: command 0x144 gets EmptyText, and no
// release follows for the null; the tap goes on with the code 0x144 gave.
TEST(NullText, FieldReadAsNullReachesTheCommandAsEmptyTextAndIsNotReleased) {
  ProgramHarness h;
  ImageRoutines image(h);
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform& f) {
    f.SetTextReadsNull(kNetKeyField, true);
    image.RunTabAction();
  });
  const std::vector<std::string> lines = Outline(calls, h);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{"read property(0x52010001, 0x16013772, 8, -1) -> null",
                                      "kcore 0x144(EmptyText, omitted) -> 0", "MapVirtualKeyA(0, 2) -> 0"}));
  for (const std::string& line : lines) EXPECT_NE(line, "release(null)");
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
}

// ---- The stack check around Windows calls ---------------------------------------------------

// MapVirtualKeyA declared with the wrong convention: it leaves its two
// parameters on the stack.
uint32_t LeavesParametersMapVirtualKey(uint32_t key, uint32_t type) {
  return FakePlatform::Active()->MapVirtualKey(key, type);
}

// GetDoubleClickTime that takes a parameter it was never given.
uint32_t TV_STDCALL TakesOneTooManyGetDoubleClickTime(uint32_t) {
  return FakePlatform::Active()->GetDoubleClickTime();
}

struct StackCase {
  const char* name;
  const char* api;
  void* function;
  std::vector<uint32_t> parameters;  // for a direct CallDllCommand
  std::function<void(ImageRoutines&)> run;
  std::vector<std::string> outline;
};
void PrintTo(const StackCase& c, std::ostream* out) { *out << c.name; }

// The fake's fault report returns 0, which the routine then uses in place of
// the function's result: no character (so the key is extended), scan code
// 0, a double-click pause of 0 ms.
const StackCase kStackCases[] = {
    {"parameters left on the stack",
     "MapVirtualKeyA",
     reinterpret_cast<void*>(&LeavesParametersMapVirtualKey),
     {'A', 2},
     [](ImageRoutines& r) { r.SendKey('A', Given(3), kLeftOut); },
     {"MapVirtualKeyA(0x41, 2) -> 0x41", "fault(6)", "MapVirtualKeyA(0x41, 0) -> 0x1e", "fault(6)",
      "keybd_event(0x41, 0, 1, 0)"}},
    {"call without parameters that removes one",
     "GetDoubleClickTime",
     reinterpret_cast<void*>(&TakesOneTooManyGetDoubleClickTime),
     {},
     [](ImageRoutines& r) { r.SendMouseButton(Given(1), Given(2), Given(0)); },
     {"mouse_event(2, 0, 0, 0, 0)", "wait none", "mouse_event(4, 0, 0, 0, 0)",
      "GetDoubleClickTime() -> 0x1f4", "fault(6)", "wait none", "mouse_event(2, 0, 0, 0, 0)",
      "wait none", "mouse_event(4, 0, 0, 0, 0)"}},
};

// Whether KCORE_TRACE is set: tracing must not change what the program does.
struct TraceMode {
  const char* name;
  bool traced;
};
void PrintTo(const TraceMode& m, std::ostream* out) { *out << m.name; }
const TraceMode kTraceModes[] = {{"untraced", false}, {"traced", true}};

using StackParam = std::tuple<StackCase, TraceMode>;

std::string StackParamName(const testing::TestParamInfo<StackParam>& info) {
  std::string name = std::string(std::get<0>(info.param).name) + " " + std::get<1>(info.param).name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

uint32_t DllIndex(const char* api) {
  for (uint32_t i = 0; i < image::kDllCommandCount; ++i)
    if (std::strcmp(image::kDllCommandNames[i], api) == 0) return i;
  ADD_FAILURE() << "no DLL command " << api;
  return 0;
}

class DllStackCheck : public testing::TestWithParam<StackParam> {
 protected:
  void SetUp() override {
    if (std::get<1>(GetParam()).traced) trace_ = std::make_unique<TraceFile>();
  }
  std::unique_ptr<TraceFile> trace_;
};

TEST_P(DllStackCheck, UnbalancedCallIsReportedAsFault6AndTheRoutineGoesOnWithTheReportsResult) {
  const auto& [c, mode] = GetParam();
  ProgramHarness h;
  ASSERT_EQ(h.runtime().Tracing(), mode.traced);
  ImageRoutines image(h);
  h.fake().ReplaceApi(c.api, c.function);
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform&) { c.run(image); });
  EXPECT_EQ(Outline(calls, h), c.outline);
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
}

// EBX, ESI, EDI and EBP survive CallDllCommand however many bytes the
// function removed, and whether or not the runtime traces the call.
TEST_P(DllStackCheck, CallDllCommandKeepsTheCallersRegisters) {
  const auto& [c, mode] = GetParam();
  ProgramHarness h;
  ASSERT_EQ(h.runtime().Tracing(), mode.traced);
  ImageRoutines image(h);
  h.fake().ReplaceApi(c.api, c.function);
  uint32_t words[8] = {DllIndex(c.api), static_cast<uint32_t>(c.parameters.size())};
  std::copy(c.parameters.begin(), c.parameters.end(), words + 2);
  uint32_t after[4] = {};
  std::vector<std::string> lines;
  RunSession(h, [&](FakePlatform& f) {
    lines = Outline(
        CallsDuring(f,
                    [&] { tv_cases_call_marked(image.Address("CallDllCommand"), words, after); }),
        h);
  });
  std::vector<std::string> registers;
  const char* const names[] = {"ebx", "esi", "edi", "ebp"};
  for (int i = 0; i < 4; ++i) registers.push_back(std::string(names[i]) + " " + Num(after[i]));
  EXPECT_EQ(registers, (std::vector<std::string>{"ebx 0x5eb00001", "esi 0x5eb00002",
                                                 "edi 0x5eb00003", "ebp 0x5eb00004"}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "fault(6)");
}

INSTANTIATE_TEST_SUITE_P(Cases, DllStackCheck,
                         testing::Combine(testing::ValuesIn(kStackCases),
                                          testing::ValuesIn(kTraceModes)),
                         StackParamName);

// ---- Arrays ---------------------------------------------------------------------------------

struct CountCase {
  const char* name;
  std::vector<uint32_t> array;  // empty: a null address
  uint32_t count;
};

const CountCase kCountCases[] = {
    {"null", {}, 0},
    {"no dimensions", {0}, 0},
    {"empty array", {1, 0}, 0},
    {"one dimension of five", {1, 5, 10, 11, 12, 13, 14}, 5},
    {"three by four", {2, 3, 4}, 12},
    {"a dimension of 0 among others", {3, 2, 0, 7}, 0},
    {"product wraps at 32 bits", {2, 0x10001, 0x10001}, 0x20001},
};

class CountArrayElements : public testing::TestWithParam<CountCase> {};

// The 32-bit product of the sizes, and the first element right after them.
TEST_P(CountArrayElements, GivesTheProductOfTheSizesAndTheFirstElement) {
  const CountCase& c = GetParam();
  ProgramHarness h;
  ImageRoutines image(h);
  std::vector<uint32_t> array = c.array;
  const uint32_t* address = array.empty() ? nullptr : array.data();
  const std::vector<Call> calls = RunSession(h, [&](FakePlatform&) {
    uint32_t* first = nullptr;
    EXPECT_EQ(image.CountArrayElements(address, &first), c.count);
    if (c.count != 0) {
      EXPECT_EQ(first, array.data() + 1 + array[0]);
    }
  });
  EXPECT_TRUE(calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CountArrayElements, testing::ValuesIn(kCountCases), CaseName());
void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

// An array put into a module global before the program ends, and the
// releases the exit routine must make for it (its elements, then its block).
struct FilledArray {
  uint32_t block = 0;
  std::vector<uint32_t> elementReleases;
};

uint32_t NewBlock(rt::Runtime& rt, const std::vector<uint32_t>& words, uint32_t size = 0) {
  const uint32_t bytes = std::max<uint32_t>(size, static_cast<uint32_t>(4 * words.size()));
  auto* block = static_cast<uint32_t*>(rt.Allocate(bytes));
  if (!words.empty()) std::memcpy(block, words.data(), 4 * words.size());
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
}

struct ArrayCase {
  const char* name;
  int place;
  std::function<FilledArray(rt::Runtime&)> fill;
};

const ArrayCase kArrayCases[] = {
    {"owned blocks text, 0, text", 15,
     [](rt::Runtime& rt) {
       const uint32_t a = rt.NewText("a"), b = rt.NewText("bc");
       return FilledArray{NewBlock(rt, {1, 3, a, 0, b}), {a, b}};
     }},
    {"owned blocks in two dimensions", 19,
     [](rt::Runtime& rt) {
       const uint32_t a = rt.NewText("a"), b = rt.NewByteSet(nullptr, 0);
       return FilledArray{NewBlock(rt, {2, 2, 1, a, b}), {a, b}};
     }},
    {"12-byte record with owned first field 0", 23,
     [](rt::Runtime& rt) {
       const uint32_t record = NewBlock(rt, {}, 12);
       return FilledArray{NewBlock(rt, {1, 1, record}), {record}};
     }},
    {"12-byte record with an owned text", 23,
     [](rt::Runtime& rt) {
       const uint32_t text = rt.NewText("x");
       const uint32_t record = NewBlock(rt, {text, 7, 8});
       return FilledArray{NewBlock(rt, {1, 1, record}), {text, record}};
     }},
    {"8-byte records", 21,
     [](rt::Runtime& rt) {
       const uint32_t r1 = NewBlock(rt, {}, 8), r2 = NewBlock(rt, {}, 8);
       return FilledArray{NewBlock(rt, {1, 2, r1, r2}), {r1, r2}};
     }},
    {"12-byte records", 25,
     [](rt::Runtime& rt) {
       const uint32_t r = NewBlock(rt, {5, 6, 7});
       return FilledArray{NewBlock(rt, {1, 1, r}), {r}};
     }},
    {"32-bit values", 17,
     [](rt::Runtime& rt) { return FilledArray{NewBlock(rt, {1, 3, 5, 6, 7}), {}}; }},
};

class ExitRoutineArrays : public testing::TestWithParam<ArrayCase> {};

// All module globals are released in place order; the filled array's
// elements by its kind, first to last, just before its block; nothing is
// left and nothing is released twice.
TEST_P(ExitRoutineArrays, ReleasesTheElementsByKindThenTheBlock) {
  const ArrayCase& c = GetParam();
  ProgramHarness h;
  FilledArray filled;
  const std::vector<Call>& calls = h.Run([&](FakePlatform&) {
    filled = c.fill(h.runtime());
    h.runtime().Release(reinterpret_cast<void*>(static_cast<uintptr_t>(h.Var(c.place))));
    SetVar(h, c.place, filled.block);
  });
  std::vector<uint32_t> expected;
  for (int place = 10; place <= 25; ++place) {
    if (place == c.place) expected.insert(expected.end(), filled.elementReleases.begin(), filled.elementReleases.end());
    expected.push_back(h.Var(place));
  }
  std::vector<uint32_t> released;
  bool exiting = false;
  for (const Call& call : calls) {
    exiting = exiting || call.kind == CallKind::kExitRoutine;
    if (exiting && call.kind == CallKind::kRelease) released.push_back(call.ints.at(0));
  }
  EXPECT_EQ(released, expected);
  EXPECT_EQ(h.Var(c.place), filled.block);
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
  EXPECT_EQ(h.runtime().UnknownReleases(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitRoutineArrays, testing::ValuesIn(kArrayCases), CaseName());
void PrintTo(const ArrayCase& c, std::ostream* out) { *out << c.name; }

}  // namespace
}  // namespace tv::harness
