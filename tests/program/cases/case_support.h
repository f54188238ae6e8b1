// What the program-code cases add to the harness:
//  - the image's routines called directly, by the names the image writer's
//    map file gives their code offsets (ImageRoutines);
//  - the calls one session made, as readable lines in which addresses are
//    named by their first appearance (#1, #2, ... for blocks, T1, T2, ...
//    for timers, EmptyText and EmptyByteSet for the constants), either every
//    call (Transcript) or with each wait folded into one "wait N ms" line
//    (Outline);
//  - builders for the expected lines (Expected).
//
// Routines are called from inside a session, that is from the message loop
// on the program's own thread, as the runtime would call a handler.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/program/harness/program_harness.h"
#include "window/form.h"
#include "window/main_window.h"

namespace tv::harness {

// GBK texts of the program (readable text in the comments).
namespace gbk {
constexpr char kSection[] = "\xb8\xc4\xbc\xfc";  // 改键
constexpr char kSelectAllKey[] =
    "\xd1\xa1\xd4\xf1\xcb\xf9\xd3\xd0\xb5\xa5\xce\xbb";  // 选择所有单位
constexpr char kNetKey[] = "\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf\x5f\xd4\xad\xbc\xfc";  // 大地之缚_原键
constexpr char kShovelKey[] = "\xba\xf6\xd3\xc6\x5f\xd4\xad\xbc\xfc";               // 忽悠_原键
constexpr char kNetHotkey[] = "\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf\x5f\x54\x41\x42";  // 大地之缚_TAB
constexpr char kShovelHotkey[] = "\xba\xf6\xd3\xc6\x5f\xd2\xbb\xbc\xfc";           // 忽悠_一键
constexpr char kStatusOn[] = "\xd7\xb4\xcc\xac\xa3\xba\xbf\xaa\xc6\xf4";   // 状态：开启
constexpr char kStatusOff[] = "\xd7\xb4\xcc\xac\xa3\xba\xb9\xd8\xb1\xd5";  // 状态：关闭
}  // namespace gbk

// Unit ids the program names.
constexpr uint32_t kWindowUnit = form::kWindowAsUnitId;
constexpr uint32_t kSelectAllField = window::kUnitSelectAllField;
constexpr uint32_t kNetKeyField = window::kUnitNetKeyField;
constexpr uint32_t kShovelKeyField = window::kUnitShovelKeyField;
constexpr uint32_t kNetHotkeyField = window::kUnitNetHotkeyField;
constexpr uint32_t kShovelHotkeyField = window::kUnitShovelHotkeyField;
constexpr uint32_t kStatusLabel = window::kUnitStatusLabel;

// The five settings rows in table order: key, field.
struct SettingsRow {
  const char* key;
  uint32_t field;
};
extern const SettingsRow kSettingsRows[5];

// Var places of the globals the cases read or set.
enum VarPlace : int {
  kTabActionHotkeyId = 1,
  kOneKeyActionHotkeyId = 2,
  kToggleHotkeyId = 3,
  kActionReady = 4,
  kRemapEnabled = 5,
};

// The map file the image writer writes beside the image: one line per
// routine ("<hex code offset> T <name>") and per global ("<hex var
// offset> D <name>"); the cases use the routines.
class ImageMap {
 public:
  static const ImageMap& Built();  // the map of the image under test
  static ImageMap Parse(const std::string& text);
  std::optional<uint32_t> Routine(const std::string& name) const;

 private:
  std::map<std::string, uint32_t> routines_;
};

// An optional parameter of an image routine: (value, given-flag).
struct Opt {
  int32_t value = 0;
  uint32_t given = 0;
};
constexpr Opt kLeftOut{0, 0};
constexpr Opt Given(int32_t value) { return Opt{value, 1}; }

// The image's routines, called directly with the image's convention.
class ImageRoutines {
 public:
  explicit ImageRoutines(ProgramHarness& h) : h_(h) {}

  void Wait(int32_t amount, Opt unit = kLeftOut);
  void SendKey(uint32_t key, Opt mode, Opt extended);
  void SendMouseButton(Opt button, Opt operation, Opt hold);
  uint32_t MapKeyToLowerCharacter(uint32_t key);
  uint32_t IsKeyWithoutCharacter(uint32_t key);
  void RunTabAction();
  void RunOneKeyAction();
  void DispatchHotkey(uint32_t id, uint32_t second);
  uint32_t ConcatTexts(const std::vector<const char*>& texts);
  uint32_t GetTextLength(const char* text);
  uint32_t CountArrayElements(const uint32_t* array, uint32_t** first);
  int64_t TruncateToInt64(double value);

  // The code address of a routine by its map name (0 and a test failure
  // when the map lacks it).
  uint32_t Address(const char* name) const;

 private:
  ProgramHarness& h_;
};

// Reads and writes a global of the var area.
void SetVar(ProgramHarness& h, int place, uint32_t value);

// Runs the whole program with `body` as its message loop (window event 0
// has run by then) and gives the calls that `body` caused, in order.
std::vector<Call> RunSession(ProgramHarness& h, const std::function<void(FakePlatform&)>& body);

// The calls recorded while `body` runs (inside a session).
std::vector<Call> CallsDuring(FakePlatform& f, const std::function<void()>& body);

// Raises event 0 of 标签_状态 with (id, second) as a registered hotkey's
// press would, whether or not a hotkey with that id is registered.
bool RaiseHotkeyEvent(ProgramHarness& h, uint32_t id, uint32_t second = 0);

// Every call as a line, nested calls indented two blanks a level.
std::vector<std::string> Transcript(const std::vector<Call>& calls, const ProgramHarness& h);
// The same, but each WaitPumpingMessages call of the image is one line:
// "wait N ms" (N = due time / -10000), "wait due D" for other due times,
// "wait none" for an amount below 1; the calls that the wait's dispatch
// steps ran stay, indented under it.
std::vector<std::string> Outline(const std::vector<Call>& calls, const ProgramHarness& h);
// Only the input the program sent, its waits and the events it received.
std::vector<std::string> InputOutline(const std::vector<Call>& calls, const ProgramHarness& h);

// Lines as Transcript/Outline print them, for expected tables. Numbers
// below 10 print in decimal, others in hex, -1 for all bits set.
std::string Num(uint32_t v);
std::string Quote(const std::string& gbk);

// Hotkey ids the fake hands out unless told otherwise: the toggle at window
// event 0, then the two action hotkeys at each switch-on.
constexpr uint32_t kToggleId = 1, kTabId = 2, kOneKeyId = 3;

// The fields the action and dispatch cases start with: select-all "F", the
// game's keys "Q" and "W", the action hotkeys "1" and "2".
void SetFields(FakePlatform& f);
// The lines at the outermost level only.
std::vector<std::string> TopLevel(const std::vector<std::string>& lines);

// Builds expected lines; block and timer names count up as the transcript
// names them.
class Expected {
 public:
  // Lines added from now on sit `levels` nesting levels deep.
  Expected& Level(int levels) {
    level_ = levels;
    return *this;
  }
  int CurrentLevel() const { return level_; }
  Expected& Line(const std::string& line);
  Expected& Lines(const std::vector<std::string>& lines);
  // One WaitPumpingMessages of `ms` milliseconds whose timer fires with
  // nothing to dispatch (transcript form), or its outline line.
  Expected& WaitCalls(int64_t dueTime);
  Expected& Wait(int32_t ms);
  // A SendKey tap with the extended flag left out, outline form: the
  // character lookup, press, wait, release, wait.
  Expected& Tap(uint32_t key, uint32_t character, uint32_t scan, int32_t hold);
  // A left click with the hold left out, outline form.
  Expected& LeftClick();
  // KeyFieldCode of `field` holding `text` (code `code`), outline form.
  Expected& FieldCode(uint32_t field, const std::string& text, uint32_t code);
  // A block name for the next new block.
  std::string NewBlock();
  const std::vector<std::string>& lines() const { return lines_; }
  operator const std::vector<std::string>&() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  int blocks_ = 0;
  int timers_ = 0;
  int level_ = 0;
};

}  // namespace tv::harness
