/*
 * Gives the program cases their two tools: calling the image's routines directly, and turning the
 * recorded platform calls into lines that can be compared with an expected list. A routine is
 * found by its name in the map file, its offset becomes a code address, and the call goes through
 * a typed function pointer. Recorded calls pass one by one through the describers, which share a
 * Namer that numbers blocks and timers as they turn up, so calls must be described in the order
 * they were made. The outline forms first fold each recognised wait into one line. The Expected
 * builders produce the same text with their own counters, so they must be called in the order the
 * program makes the calls.
 */
#include "tests/program/cases/case_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/text.h"
#include "image/code/contract.h"
#include "window/form.h"

namespace tv::harness {

const SettingsRow kSettingsRows[5] = {
    {gbk::kSelectAllKey, kSelectAllField},    {gbk::kNetKey, kNetKeyField},
    {gbk::kShovelKey, kShovelKeyField},       {gbk::kNetHotkey, kNetHotkeyField},
    {gbk::kShovelHotkey, kShovelHotkeyField},
};

namespace {

// With stdcall the callee removes the arguments from the stack, so each function type below must
// have exactly the parameter words that the routine pops.
#define TV_STDCALL __attribute__((stdcall))

std::string Joined(const std::vector<std::string>& items) {
  std::string out = "(";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + ")";
}

// Fn is a function pointer type. The cast goes through uintptr_t because an address is kept as a
// plain 32-bit number.
template <typename Fn>
Fn At(uint32_t address) {
  return reinterpret_cast<Fn>(static_cast<uintptr_t>(address));
}

}  // namespace

// ---- Map -------------------------------------------------------------------

ImageMap ImageMap::Parse(const std::string& text) {
  // Reads three blank-separated tokens per entry and stops at the first incomplete one. Only kind
  // "T" is stored, with its offset read as hex: "1a0 T SendKey" gives SendKey 0x1a0. A repeated
  // name keeps its last offset, and std::stoul throws on a "T" offset that is not a number.
  ImageMap map;
  std::istringstream in(text);
  std::string offset, kind, name;
  while (in >> offset >> kind >> name) {
    if (kind == "T") map.routines_[name] = static_cast<uint32_t>(std::stoul(offset, nullptr, 16));
  }
  return map;
}

const ImageMap& ImageMap::Built() {
  // The file is read once, on first use, and the map then serves every later lookup in the
  // process. If the file can't be opened the text is empty and so is the map, which shows up as a
  // failure for each routine looked up.
  static const ImageMap map = [] {
    std::ifstream in(TV_TEST_MAP);
    std::stringstream text;
    text << in.rdbuf();
    return Parse(text.str());
  }();
  return map;
}

std::optional<uint32_t> ImageMap::Routine(const std::string& name) const {
  const auto it = routines_.find(name);
  if (it == routines_.end()) return std::nullopt;
  return it->second;
}

// ---- Routines ----------------------------------------------------------------

uint32_t ImageRoutines::Address(const char* name) const {
  const std::optional<uint32_t> offset = ImageMap::Built().Routine(name);
  if (!offset) {
    // ADD_FAILURE marks the test as failed but doesn't stop it, so the callers must test for 0
    // before they jump to the address.
    ADD_FAILURE() << "the image map names no routine " << name << " (" << TV_TEST_MAP << ")";
    return 0;
  }
  return h_.CodeAddress(*offset);
}

void ImageRoutines::Wait(int32_t amount, Opt unit) {
  using Fn = void(TV_STDCALL*)(int32_t, int32_t, uint32_t);
  // An Opt goes to the image as two words, the value and then its given flag. The wrappers for
  // SendKey and SendMouseButton follow the same layout.
  if (uint32_t a = Address("WaitPumpingMessages")) At<Fn>(a)(amount, unit.value, unit.given);
}

void ImageRoutines::SendKey(uint32_t key, Opt mode, Opt extended) {
  using Fn = void(TV_STDCALL*)(uint32_t, int32_t, uint32_t, uint32_t, uint32_t);
  if (uint32_t a = Address("SendKey"))
    At<Fn>(a)(key, mode.value, mode.given, static_cast<uint32_t>(extended.value), extended.given);
}

void ImageRoutines::SendMouseButton(Opt button, Opt operation, Opt hold) {
  using Fn = void(TV_STDCALL*)(int32_t, uint32_t, int32_t, uint32_t, int32_t, uint32_t);
  if (uint32_t a = Address("SendMouseButton"))
    At<Fn>(a)(button.value, button.given, operation.value, operation.given, hold.value, hold.given);
}

uint32_t ImageRoutines::MapKeyToLowerCharacter(uint32_t key) {
  const uint32_t a = Address("MapKeyToLowerCharacter");
  // The 0 returned when the routine is missing can't be told from a real result of 0; the failure
  // that Address has recorded makes the difference.
  return a ? At<uint32_t(TV_STDCALL*)(uint32_t)>(a)(key) : 0;
}

uint32_t ImageRoutines::IsKeyWithoutCharacter(uint32_t key) {
  const uint32_t a = Address("IsKeyWithoutCharacter");
  return a ? At<uint32_t(TV_STDCALL*)(uint32_t)>(a)(key) : 0;
}

void ImageRoutines::RunTabAction() {
  if (uint32_t a = Address("RunTabAction")) At<void(TV_STDCALL*)()>(a)();
}

void ImageRoutines::RunOneKeyAction() {
  if (uint32_t a = Address("RunOneKeyAction")) At<void(TV_STDCALL*)()>(a)();
}

void ImageRoutines::DispatchHotkey(uint32_t id, uint32_t second) {
  if (uint32_t a = Address("DispatchHotkey"))
    At<void(TV_STDCALL*)(uint32_t, uint32_t)>(a)(id, second);
}

uint32_t ImageRoutines::ConcatTexts(const std::vector<const char*>& texts) {
  using Fn = uint32_t(TV_STDCALL*)(uint32_t, const char* const*);
  const uint32_t a = Address("ConcatTexts");
  // The count comes first, then a pointer to the array of text pointers. That array belongs to the
  // vector, so it is valid for the duration of the call.
  return a ? At<Fn>(a)(static_cast<uint32_t>(texts.size()), texts.data()) : 0;
}

uint32_t ImageRoutines::GetTextLength(const char* text) {
  const uint32_t a = Address("GetTextLength");
  return a ? At<uint32_t(TV_STDCALL*)(const char*)>(a)(text) : 0;
}

uint32_t ImageRoutines::CountArrayElements(const uint32_t* array, uint32_t** first) {
  using Fn = uint32_t(TV_STDCALL*)(const uint32_t*, uint32_t**);
  const uint32_t a = Address("CountArrayElements");
  return a ? At<Fn>(a)(array, first) : 0;
}

int64_t ImageRoutines::TruncateToInt64(double value) {
  const uint32_t a = Address("TruncateToInt64");
  // The double takes two words of the argument area, and the 64-bit result comes back in a
  // register pair, so both types must stay as written here.
  return a ? At<int64_t(TV_STDCALL*)(double)>(a)(value) : 0;
}

void SetVar(ProgramHarness& h, int place, uint32_t value) {
  // Places count from 1 and each takes 4 bytes: kActionReady, place 4, is at byte offset 12.
  std::memcpy(h.runtime().VarArea() + 4 * (place - 1), &value, 4);
}

std::vector<Call> RunSession(ProgramHarness& h, const std::function<void(FakePlatform&)>& body) {
  std::vector<Call> slice;
  h.Run([&](FakePlatform& f) {
    // An index is kept instead of an iterator because the list of calls grows while the body runs.
    const size_t from = f.calls().size();
    body(f);
    // The copy is made inside the session, so calls that the program makes after its message loop
    // returns are left out.
    slice.assign(f.calls().begin() + static_cast<std::ptrdiff_t>(from), f.calls().end());
  });
  return slice;
}

std::vector<Call> CallsDuring(FakePlatform& f, const std::function<void()>& body) {
  const size_t from = f.calls().size();
  body();
  return std::vector<Call>(f.calls().begin() + static_cast<std::ptrdiff_t>(from), f.calls().end());
}

bool RaiseHotkeyEvent(ProgramHarness& h, uint32_t id, uint32_t second) {
  // The array lives on this stack frame, which is enough for the duration of RaiseEvent.
  const uint32_t args[2] = {id, second};
  return h.runtime().RaiseEvent(kStatusLabel, 0, args, 2, rt::EventSource::kHotkey);
}

// ---- Lines -------------------------------------------------------------------

std::string Num(uint32_t v) {
  // Must come before the general case, which would print 0xffffffff. Otherwise 9 prints as "9" and
  // 10 as "0xa".
  if (v == 0xFFFFFFFFu) return "-1";
  return v < 10 ? StringPrintf("%u", v) : StringPrintf("0x%x", v);
}

std::string Quote(const std::string& gbk) { return QuotedText(gbk); }

void SetFields(FakePlatform& f) {
  f.SetUnitText(kSelectAllField, "F");
  f.SetUnitText(kNetKeyField, "Q");
  f.SetUnitText(kShovelKeyField, "W");
  f.SetUnitText(kNetHotkeyField, "1");
  f.SetUnitText(kShovelHotkeyField, "2");
}

// Relies on nested lines starting with a blank, which the two-blank indentation per level gives
// them. Empty lines count as outermost.
std::vector<std::string> TopLevel(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    if (line.empty() || line[0] != ' ') out.push_back(line);
  return out;
}

namespace {

// Names the addresses and handles of one transcript as they first appear.
class Namer {
 public:
  explicit Namer(const ProgramHarness& h) : h_(h) {
    const auto& constSeg = const_cast<ProgramHarness&>(h).runtime().image().seg(image::kConst);
    constBegin_ = Addr(const_cast<ProgramHarness&>(h).runtime().ConstBase());
    // The end is one past the last stored byte of the constant segment; Constant uses the pair as
    // its range check.
    constEnd_ = constBegin_ + static_cast<uint32_t>(constSeg.stored.size());
  }

  std::string NewBlock(uint32_t address) {
    // An address that is handed out again after a release gets a fresh number that replaces the
    // old one, so names follow the order of allocation and not the address.
    return blocks_[address] = "#" + std::to_string(++blockCount_);
  }
  std::string NewTimer(uint32_t handle) {
    // A failed creation uses up no timer number.
    if (handle == 0) return "0";
    return timers_[handle] = "T" + std::to_string(++timerCount_);
  }
  std::string Timer(uint32_t handle) const {
    const auto it = timers_.find(handle);
    return it != timers_.end() ? it->second : Num(handle);
  }
  // A block, a constant, or the plain number.
  std::string Address(uint32_t address) const {
    if (std::optional<std::string> c = Constant(address)) return *c;
    const auto it = blocks_.find(address);
    // The question mark makes an address that was not seen as a new block stand out, as in
    // "?0x12f0".
    return it != blocks_.end() ? it->second : "?" + Num(address);
  }
  std::optional<std::string> Constant(uint32_t address) const {
    if (address == 0) return std::string("null");
    if (address == h_.EmptyTextAddress()) return std::string("EmptyText");
    // Both words must lie inside the constant segment before they are read; other addresses may
    // not be readable at all. The empty byte set is recognised by its content, the words 1 and 0.
    if (address >= constBegin_ && address + 8 <= constEnd_) {
      const uint32_t* words = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(address));
      if (words[0] == 1 && words[1] == 0) return std::string("EmptyByteSet");
    }
    return std::nullopt;
  }

 private:
  static uint32_t Addr(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  }
  const ProgramHarness& h_;
  uint32_t constBegin_ = 0, constEnd_ = 0;
  std::map<uint32_t, std::string> blocks_, timers_;
  int blockCount_ = 0, timerCount_ = 0;
};

std::string Argument(const CallArg& a, const Namer& names) {
  switch (a.type) {
    case kTypeOmitted:
      return "omitted";
    case kTypeInt:
      return StringPrintf("%d", static_cast<int32_t>(a.low));
    case kTypeText: {
      if (a.low == 0) return "null";
      const std::optional<std::string> c = names.Constant(a.low);
      // Only the EmptyText constant is shown by name. Text at another address is quoted even if it
      // is empty, so a case can tell the shared constant from an empty copy.
      return c && *c == "EmptyText" ? *c : Quote(a.text.value_or(""));
    }
    case kTypeByteSet: {
      const std::optional<std::string> c = names.Constant(a.low);
      return c ? *c : StringPrintf("bytes[%zu]", a.bytes.size());
    }
    default:
      return StringPrintf("unit(%s, %s, %s)", Num(a.low).c_str(), Num(a.high).c_str(),
                          Num(a.type).c_str());
  }
}

std::string Arguments(const std::vector<CallArg>& args, const Namer& names) {
  std::vector<std::string> items;
  for (const CallArg& a : args) items.push_back(Argument(a, names));
  return Joined(items);
}

std::string NewValue(const Call& c, Namer& names, bool bytes) {
  // A null result takes no block number. Otherwise the call has the side effect of numbering the
  // block, so it must run exactly once per recorded result.
  if (c.result == 0) return "null";
  const std::string shown =
      bytes ? StringPrintf("bytes[%zu]", c.resultBytes ? c.resultBytes->size() : 0)
            : Quote(c.resultText.value_or(""));
  return shown + " " + names.NewBlock(c.result);
}

std::string DescribeApi(const Call& c, Namer& names) {
  const std::vector<uint32_t>& p = c.ints;
  std::vector<std::string> items;
  // Handled apart because its result is a handle that must get its name here, before later calls
  // refer to it.
  if (c.name == "CreateWaitableTimerA") {
    for (uint32_t v : p) items.push_back(Num(v));
    return c.name + Joined(items) + " -> " + names.NewTimer(c.result);
  }
  // The size checks protect the indexing below; a call with another number of arguments falls
  // through to the plain list. The wide field holds the 64-bit due time, printed next to the block
  // it was read from.
  if (c.name == "SetWaitableTimer" && p.size() == 6) {
    items = {names.Timer(p[0]), names.Address(p[1]) + " = " + std::to_string(c.wide),
             Num(p[2]),         Num(p[3]),
             Num(p[4]),         Num(p[5])};
  } else if (c.name == "MsgWaitForMultipleObjects" && p.size() == 5) {
    // For this call the wide field carries the handle that was waited on, so the list can show the
    // timer's name in place of the array's address.
    const std::string list =
        p[0] == 0 ? "[]" : "[" + names.Timer(static_cast<uint32_t>(c.wide)) + "]";
    items = {Num(p[0]), list, Num(p[2]), Num(p[3]), Num(p[4])};
  } else if (c.name == "CloseHandle" && p.size() == 1) {
    items = {names.Timer(p[0])};
  } else {
    for (uint32_t v : p) items.push_back(Num(v));
  }
  std::string out = c.name + Joined(items);
  // These two Windows functions return nothing, so no result is printed for them.
  if (c.name != "keybd_event" && c.name != "mouse_event") out += " -> " + Num(c.result);
  return out;
}

std::string DescribeKcore(const Call& c, Namer& names) {
  const std::string head = StringPrintf("kcore 0x%x", c.number) + Arguments(c.args, names) + " -> ";
  // These two commands return a newly allocated text, which is shown with its content and a block
  // name; the rest return a plain number.
  if (c.number == kCmdProgramDir || c.number == kCmdReadSetting)
    return head + NewValue(c, names, false);
  return head + Num(c.result);
}

std::string DescribeRead(const Call& c, Namer& names) {
  std::vector<std::string> items;
  for (uint32_t v : c.ints) items.push_back(Num(v));
  // The third number is the property id, and it decides how the result reads: text and icon reads
  // return new blocks, others a plain number.
  const uint32_t property = c.ints.size() > 2 ? c.ints[2] : 0;
  std::string value = Num(c.result);
  if (property == form::kTextProperty) value = NewValue(c, names, false);
  if (property == form::kIconProperty) value = NewValue(c, names, true);
  return "read property" + Joined(items) + " -> " + value;
}

std::string DescribeWrite(const Call& c, const Namer& names) {
  std::vector<std::string> items;
  // The first four numbers identify the target. What follows is the value: a text property shows
  // the constant's name or the quoted text, since the raw address would differ between runs.
  for (size_t i = 0; i < c.ints.size() && i < 4; ++i) items.push_back(Num(c.ints[i]));
  const bool text = c.ints.size() > 4 && c.ints[2] == form::kTextProperty;
  if (text) {
    const std::optional<std::string> constant = names.Constant(c.ints[4]);
    items.push_back(constant ? *constant : Quote(c.text.value_or("")));
  } else {
    for (size_t i = 4; i < c.ints.size(); ++i) items.push_back(Num(c.ints[i]));
  }
  return "write property" + Joined(items);
}

// May number a block or timer, so call it once per call and in recorded order. The at() lookups
// throw if an allocation or release was recorded without its number.
std::string Describe(const Call& c, Namer& names) {
  switch (c.kind) {
    case CallKind::kWindowsApi:
      return DescribeApi(c, names);
    case CallKind::kLibrary: {
      const std::string lib = c.library == 1   ? "sysutil"
                              : c.library == 2 ? "misc"
                                               : StringPrintf("library %u", c.library);
      return lib + StringPrintf(" 0x%x", c.number) + Arguments(c.args, names) + " -> " +
             Num(c.result);
    }
    case CallKind::kKcore:
      return DescribeKcore(c, names);
    case CallKind::kReadProperty:
      return DescribeRead(c, names);
    case CallKind::kWriteProperty:
      return DescribeWrite(c, names);
    case CallKind::kAllocate:
      return "allocate(" + std::to_string(c.ints.at(0)) + ") -> " + names.NewBlock(c.result);
    case CallKind::kRelease:
      return "release(" + names.Address(c.ints.at(0)) + ")";
    default:
      return c.Describe();
  }
}

bool IsApi(const Call& c, const char* name) {
  return c.kind == CallKind::kWindowsApi && c.name == name;
}

// Folds the image's waits: a wait begins with its 8-byte due-time block and
// ends with that block's release at the same depth.
class Outliner {
 public:
  Outliner(const std::vector<Call>& calls, const ProgramHarness& h,
           std::function<bool(const Call&)> keep)
      : calls_(calls), names_(h), keep_(std::move(keep)) {
    // A slice may start inside a nested call, so the smallest depth is the left margin: depths 3,
    // 2, 3 give base 2 and indents of 2, 0 and 2 blanks.
    base_ = calls.empty() ? 0 : calls.front().depth;
    for (const Call& c : calls) base_ = std::min(base_, c.depth);
  }

  std::vector<std::string> Run() {
    // The lines collect in a member, so an Outliner is good for one run.
    Range(0, calls_.size());
    return lines_;
  }

 private:
  // The index of the release that ends a wait starting at `i`, or 0.
  size_t WaitEnd(size_t i) const {
    // 0 can stand for "no wait" because a real end lies after `i` and is at least 1.
    const Call& c = calls_[i];
    if (c.kind != CallKind::kAllocate || c.ints.at(0) != 8) return 0;
    // Skips whatever ran nested under the allocation to find the next call made at its own level.
    size_t next = i + 1;
    while (next < calls_.size() && calls_[next].depth > c.depth) ++next;
    if (next == calls_.size()) return 0;
    const Call& n = calls_[next];
    const bool released = n.kind == CallKind::kRelease && n.ints.at(0) == c.result;
    // An 8-byte block alone is no proof of a wait. It must be followed by its own release, as when
    // there is nothing to wait for, or by the creation of a timer.
    if (!released && !IsApi(n, "CreateWaitableTimerA")) return 0;
    // Stops once the depth falls below the allocation's, so every call between the two ends is at
    // least as deep as the start. Range depends on this.
    for (size_t k = next; k < calls_.size() && calls_[k].depth >= c.depth; ++k)
      if (calls_[k].depth == c.depth && calls_[k].kind == CallKind::kRelease &&
          calls_[k].ints.at(0) == c.result)
        return k;
    return 0;
  }

  std::string WaitLine(size_t begin, size_t end) const {
    for (size_t k = begin; k < end; ++k) {
      const Call& c = calls_[k];
      // Waits nested under this one arm their own timers at greater depth; those must not be taken
      // for this one's.
      if (c.depth != calls_[begin].depth || !IsApi(c, "SetWaitableTimer")) continue;
      // Due times count in units of 100 ns and are negative when relative, so 10000 units make a
      // millisecond: -500000 prints as "wait 50 ms". A remainder is shown as the raw due time
      // instead of being rounded.
      if (c.wide % -10000 == 0) return "wait " + std::to_string(c.wide / -10000) + " ms";
      return "wait due " + std::to_string(c.wide);
    }
    bool timer = false;
    for (size_t k = begin; k < end; ++k) timer = timer || IsApi(calls_[k], "CreateWaitableTimerA");
    return timer ? "wait without an armed timer" : "wait none";
  }

  void Emit(const Call& c, const std::string& line) {
    lines_.push_back(std::string(2 * static_cast<size_t>(c.depth - base_), ' ') + line);
  }

  void Range(size_t begin, size_t end) {
    for (size_t i = begin; i < end;) {
      const size_t waitEnd = WaitEnd(i);
      // A wait that doesn't finish inside the range is treated as ordinary calls.
      if (waitEnd == 0 || waitEnd >= end) {
        // An empty filter keeps everything. Describe runs only for calls that are printed, so
        // folded or dropped allocations use up no block numbers, and the Expected counters must
        // match that.
        if (!keep_ || keep_(calls_[i])) Emit(calls_[i], Describe(calls_[i], names_));
        ++i;
        continue;
      }
      // Wait lines bypass the filter, which is how they reach InputOutline.
      Emit(calls_[i], WaitLine(i, waitEnd));
      const int depth = calls_[i].depth;
      for (size_t j = i + 1; j < waitEnd;) {
        // Calls at the wait's own level are its mechanics and are already summed up by the wait
        // line.
        if (calls_[j].depth == depth) {
          ++j;
          continue;
        }
        size_t run = j;
        while (run < waitEnd && calls_[run].depth > depth) ++run;
        // Each stretch of deeper calls is outlined on its own, so waits nested inside it fold too.
        // The stretch holds at least one call, since nothing here is shallower than the wait;
        // otherwise this loop would not advance.
        Range(j, run);
        j = run;
      }
      i = waitEnd + 1;
    }
  }

  const std::vector<Call>& calls_;
  Namer names_;
  std::function<bool(const Call&)> keep_;
  int base_ = 0;
  std::vector<std::string> lines_;
};

}  // namespace

std::vector<std::string> Transcript(const std::vector<Call>& calls, const ProgramHarness& h) {
  // One Namer serves the whole list, so a release shows the name that its allocation received.
  // Numbering starts afresh with each transcript.
  Namer names(h);
  int base = calls.empty() ? 0 : calls.front().depth;
  for (const Call& c : calls) base = std::min(base, c.depth);
  std::vector<std::string> lines;
  for (const Call& c : calls)
    lines.push_back(std::string(2 * static_cast<size_t>(c.depth - base), ' ') + Describe(c, names));
  return lines;
}

std::vector<std::string> Outline(const std::vector<Call>& calls, const ProgramHarness& h) {
  return Outliner(calls, h, nullptr).Run();
}

std::vector<std::string> InputOutline(const std::vector<Call>& calls, const ProgramHarness& h) {
  return Outliner(calls, h,
                  [](const Call& c) {
                    // Allocations, reads, writes and kcore calls are dropped. Waits need no entry
                    // here.
                    return IsApi(c, "keybd_event") || IsApi(c, "mouse_event") ||
                           c.kind == CallKind::kLibrary || c.kind == CallKind::kEvent;
                  })
      .Run();
}

// ---- Expected -----------------------------------------------------------------

Expected& Expected::Line(const std::string& line) {
  // The level in force when a line is added sets its indent; changing it later doesn't move
  // earlier lines.
  lines_.push_back(std::string(2 * static_cast<size_t>(level_), ' ') + line);
  return *this;
}

Expected& Expected::Lines(const std::vector<std::string>& lines) {
  // Blanks already at the start of a line stay and add to the current level.
  for (const std::string& line : lines) Line(line);
  return *this;
}

// Also advances the count used by WaitCalls and FieldCode, so take a name only where the
// transcript shows a new block.
std::string Expected::NewBlock() { return "#" + std::to_string(++blocks_); }

Expected& Expected::WaitCalls(int64_t dueTime) {
  // Takes one block and one timer number. The argument is the raw due time, not milliseconds: 50
  // ms is -500000.
  const std::string block = NewBlock();
  const std::string timer = "T" + std::to_string(++timers_);
  return Lines({"allocate(8) -> " + block, "CreateWaitableTimerA(0, 0, 0) -> " + timer,
                "SetWaitableTimer(" + timer + ", " + block + " = " + std::to_string(dueTime) +
                    ", 0, 0, 0, 0) -> 1",
                "MsgWaitForMultipleObjects(1, [" + timer + "], 0, -1, 0xff) -> 0",
                "CloseHandle(" + timer + ") -> 1", "release(" + block + ")"});
}

Expected& Expected::Wait(int32_t ms) {
  // Uses no block or timer number, because the outline folds the wait's allocation away.
  return Line(ms < 1 ? "wait none" : "wait " + std::to_string(ms) + " ms");
}

Expected& Expected::Tap(uint32_t key, uint32_t character, uint32_t scan, int32_t hold) {
  // Flag 1 marks an extended key and is expected when the key has no character; flag 2 marks the
  // release. A key with a character thus goes down with 0 and up with 2, one without with 1 and 3.
  const uint32_t press = character == 0 ? 1 : 0;
  const std::string down =
      "keybd_event(" + Num(key & 0xFF) + ", " + Num(scan & 0xFF) + ", " + Num(press) + ", 0)";
  const std::string up =
      "keybd_event(" + Num(key & 0xFF) + ", " + Num(scan & 0xFF) + ", " + Num(press | 2) + ", 0)";
  // The lookups show the whole key number, while the key events show only its low byte. The scan
  // code is looked up again before the release, and the hold time follows both the press and the
  // release.
  Line("MapVirtualKeyA(" + Num(key) + ", 2) -> " + Num(character));
  Line("MapVirtualKeyA(" + Num(key) + ", 0) -> " + Num(scan)).Line(down).Wait(hold);
  return Line("MapVirtualKeyA(" + Num(key) + ", 0) -> " + Num(scan)).Line(up).Wait(hold);
}

Expected& Expected::LeftClick() {
  // 2 presses and 4 releases the left button, with 50 ms between them and no wait after the
  // release.
  return Line("mouse_event(2, 0, 0, 0, 0)").Wait(50).Line("mouse_event(4, 0, 0, 0, 0)");
}

Expected& Expected::FieldCode(uint32_t field, const std::string& text, uint32_t code) {
  // The name is taken before the lines are added because the read and the release must show the
  // same block.
  const std::string block = NewBlock();
  Line("read property(0x52010001, " + Num(field) + ", 8, -1) -> " + Quote(text) + " " + block);
  Line("kcore 0x144(" + Quote(text) + ", omitted) -> " + Num(code));
  return Line("release(" + block + ")");
}

}  // namespace tv::harness
