// KCORE_TRACE: one line per service call, Windows call, event and exit
// routine, appended to the named file; nothing without it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/program/harness/program_harness.h"
#include "tests/program/harness/trace_file.h"

namespace tv::harness {
namespace {

#define SECTION "[\xb8\xc4\xbc\xfc]"                              // [改键]
#define KEY2 "\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf_\xd4\xad\xbc\xfc"  // 大地之缚_原键
#define KEY4 "\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf_TAB"               // 大地之缚_TAB

// Switch on (Ctrl+Enter), then run the TAB action once (its hotkey is T).
void ToggleOnAndRunTabAction(ProgramHarness& h) {
  // Window event 0 reads the hotkeys from this file, so it must exist before Run. KEY4 "=T" is
  // what makes the second key press below find a hotkey.
  h.fake().PutFile(h.SettingsPath(), SECTION "\r\n" KEY2 "=Q\r\n" KEY4 "=T\r\n");
  h.Run([](FakePlatform& f) {
    // Modifier 1 and key 13 are the pair the program registers, seen in the trace as (65552,
    // 65568, 1, 13). PressKeys returns false when no registered hotkey has the pair.
    EXPECT_TRUE(f.PressKeys(1, 13));
    EXPECT_TRUE(f.PressKeys(0, 'T'));
  });
}

// Each expected piece is found in a later line than the one before.
TEST(Trace, ShortRunWritesOneLinePerCallInOrder) {
  // Must be made before the harness: it sets KCORE_TRACE, from which the runtime learns the file
  // name.
  TraceFile trace;
  {
    ProgramHarness h;
    ASSERT_TRUE(h.runtime().Tracing());
    ToggleOnAndRunTabAction(h);
  }
  const std::vector<std::string> expected = {
      "prepared image: ",
      "start image at code+0x",
      "slot 6 allocate(8) -> 0x",
      "slot 12 selector 3(0x",
      "slot 11 load window(0x52010001) -> 0 from code+0x",
      "  event unit 0x6010000 event 0()",
      "    slot 2 library 1 command 0x28(65552, 65568, 1, 13) -> 1 from code+0x",
      "    slot 3 kcore 0x8c8(\"C:\\Tarvolin\\set.ini\", \"\xb8\xc4\xbc\xfc\", \"" KEY2
      "\", omitted) -> 0x",
      "  event unit 0x1601000c event 0(1, 0)",
      "    slot 3 kcore 0x6bc(omitted, \"C:\\Tarvolin\\on.mp3\") -> 1 from code+0x",
      "  event unit 0x1601000c event 0(2, 0)",
      "slot 1 dll 0 MapVirtualKeyA(",
      "slot 1 dll 2 CreateWaitableTimerA(0, 0, 0) -> 0x7000, 12 bytes of parameters",
      "slot 1 dll 3 SetWaitableTimer(0x7000, 0x",
      "slot 1 dll 4 MsgWaitForMultipleObjects(1, 0x",
      "slot 1 dll 5 CloseHandle(0x7000) -> 1, 4 bytes of parameters",
      "slot 10 message loop(0) -> 0 from code+0x",
      "  exit routine at code+0x",
      "    slot 8 release(0x",
      "slot 9 end program(0) -> 0 from code+0x",
  };
  const std::vector<std::string> lines = trace.Lines();
  // Other lines may stand between the expected ones. A service call's line carries its result and
  // so is written on return: "message loop(0) -> 0" follows the events delivered inside it, while
  // an event's own line comes before the calls it causes.
  size_t at = 0;
  for (const std::string& piece : expected) {
    while (at < lines.size() && lines[at].find(piece) == std::string::npos) ++at;
    ASSERT_LT(at, lines.size()) << "not found in order: " << piece;
    // Steps past the matched line, so that one line cannot satisfy two pieces.
    ++at;
  }
  for (const std::string& line : lines) EXPECT_FALSE(line.empty());
}

TEST(Trace, WindowsCallLineShowsItsParametersAndTheirSize) {
  TraceFile trace;
  {
    ProgramHarness h;
    ToggleOnAndRunTabAction(h);
  }
  bool seen = false;
  for (const std::string& line : trace.Lines()) {
    if (line.find("SetWaitableTimer(") == std::string::npos) continue;
    seen = true;
    // Six parameters of 4 bytes each make 24: the timer, the address of the due time, and the four
    // zeros matched here.
    EXPECT_NE(line.find(", 0, 0, 0, 0) -> 1, 24 bytes of parameters"), std::string::npos) << line;
  }
  // Without this the test would pass on a trace that has no such line at all.
  EXPECT_TRUE(seen);
}

TEST(Trace, SecondRunAppends) {
  TraceFile trace;
  size_t first = 0;
  {
    ProgramHarness h;
    h.Run();
    first = trace.Lines().size();
  }
  {
    ProgramHarness h;
    h.Run();
  }
  // Both runs do the same work and write equally many lines; a file started afresh by the second
  // run would hold only `first` of them.
  EXPECT_EQ(trace.Lines().size(), 2 * first);
}

TEST(Trace, NothingIsWrittenWithoutTheVariable) {
  TraceFile trace;          // a file name ...
  // Has to stand between the two objects: after TraceFile, which sets the variable, and before the
  // harness, whose runtime looks at it.
  unsetenv("KCORE_TRACE");  // ... that no runtime is told about
  ProgramHarness h;
  EXPECT_FALSE(h.runtime().Tracing());
  ToggleOnAndRunTabAction(h);
  EXPECT_FALSE(trace.Exists());
}

}  // namespace
}  // namespace tv::harness
