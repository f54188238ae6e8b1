// Slot 1 hands the call to the Windows function, which removes its own
// parameters: the program's stack check passes for a function with the right
// parameter count and reports fault 6 for one without, whether or not the
// runtime traces the call.
#include <gtest/gtest.h>

#include <memory>

#include "tests/program/harness/case_name.h"
#include "tests/program/harness/program_harness.h"
#include "tests/program/harness/trace_file.h"

namespace tv::harness {
namespace {

#define SECTION "[\xb8\xc4\xbc\xfc]"                              // [改键]
#define KEY2 "\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf_\xd4\xad\xbc\xfc"  // 大地之缚_原键
#define KEY4 "\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf_TAB"               // 大地之缚_TAB

// CloseHandle declared with the wrong convention: it leaves its parameter on
// the stack.
uint32_t CdeclCloseHandle(uint32_t handle) { return FakePlatform::Active()->CloseHandle(handle); }

struct StackCase {
  const char* name;
  bool traced;
  bool cdeclCloseHandle;
};

const StackCase kStackCases[] = {
    {"stdcall", false, false},
    {"stdcall traced", true, false},
    {"cdecl", false, true},
    {"cdecl traced", true, true},
};

class DllStackCheck : public testing::TestWithParam<StackCase> {};

TEST_P(DllStackCheck, FaultsExactlyAfterEachUnbalancedCall) {
  const StackCase& c = GetParam();
  std::unique_ptr<TraceFile> trace;
  if (c.traced) trace = std::make_unique<TraceFile>();
  ProgramHarness h;
  ASSERT_EQ(h.runtime().Tracing(), c.traced);
  if (c.cdeclCloseHandle)
    h.fake().ReplaceApi("CloseHandle", reinterpret_cast<void*>(&CdeclCloseHandle));
  h.fake().PutFile(h.SettingsPath(), SECTION "\r\n" KEY2 "=Q\r\n" KEY4 "=T\r\n");
  const std::vector<Call>& calls = h.Run([](FakePlatform& f) {
    f.PressKeys(1, 13);
    f.PressKeys(0, 'T');
  });

  size_t closes = 0, faults = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind == CallKind::kWindowsApi && calls[i].name == "CloseHandle") {
      ++closes;
      ASSERT_LT(i + 1, calls.size());
      EXPECT_EQ(calls[i + 1].kind == CallKind::kFault, c.cdeclCloseHandle);
    }
    if (calls[i].kind == CallKind::kFault) {
      ++faults;
      EXPECT_EQ(calls[i].Describe(), "fault(6)");
    }
  }
  EXPECT_GT(closes, 0u);
  EXPECT_EQ(faults, c.cdeclCloseHandle ? closes : 0u);
  EXPECT_TRUE(h.fake().ProgramEnded());
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DllStackCheck, testing::ValuesIn(kStackCases), CaseName());
void PrintTo(const StackCase& c, std::ostream* out) { *out << c.name; }

}  // namespace
}  // namespace tv::harness
