/*
 * Plays Windows and the runtime's platform entirely in memory, with a simulated clock, scripted
 * messages, timers, hotkeys, unit texts and files. Attach links it to the runtime and must come
 * before any event is raised or text is made. Service calls arrive through Entered and Returned,
 * while the Windows functions record themselves with Record and Finish; both share one call list
 * and one stack of open calls, which gives each call its depth. Waits, pauses and AdvanceBy move
 * the clock, and due messages run in Dispatch, reached from the program's dispatch command or from
 * AdvanceBy.
 */
#include "tests/program/harness/fake_platform.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/program_tables.h"
#include "window/main_window.h"

namespace tv::harness {
namespace {

// Set by the latest fake constructed or attached. When that one is destroyed this becomes null; an
// earlier fake does not come back by itself.
FakePlatform* g_active = nullptr;

// A program that waits this often without the clock moving or a message
// running would wait for ever on Windows; the test run ends instead.
constexpr int kMaxWaitsWithoutProgress = 100000;

// Keeps the low 32 bits, so the result leads back to the object only if its address fits in them.
uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Copies up to the terminating zero, so the result outlives the block. Address 0 is not handled
// here; callers test for it first.
std::string TextAt(uint32_t address) {
  return std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)));
}

// The header's length counts the bytes that follow the header. The header is copied out with
// memcpy, which makes no demand on the block's alignment.
std::vector<uint8_t> ByteSetAt(uint32_t address) {
  const auto* block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
  ByteSetHeader header;
  std::memcpy(&header, block, sizeof header);
  return std::vector<uint8_t>(block + sizeof header, block + sizeof header + header.length);
}

// Set-1 scan codes of a US keyboard for the keys tests use.
const std::map<uint32_t, uint32_t>& DefaultScanCodes() {
  static const std::map<uint32_t, uint32_t> codes = [] {
    std::map<uint32_t, uint32_t> m;
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const uint32_t starts[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r)
      for (uint32_t i = 0; rows[r][i] != '\0'; ++i)
        m[static_cast<uint8_t>(rows[r][i])] = starts[r] + i;
    // '1' gives 2 and '9' gives 10. Zero sits to the right of 9 on the keyboard, so it gets 0x0B
    // and needs its own line.
    for (uint32_t d = 1; d <= 9; ++d) m['0' + d] = 1 + d;
    m['0'] = 0x0B;
    m[0x08] = 0x0E;  // Backspace
    m[0x09] = 0x0F;  // Tab
    m[0x0D] = 0x1C;  // Enter
    m[0x10] = 0x2A;  // Shift
    m[0x11] = 0x1D;  // Ctrl
    m[0x12] = 0x38;  // Alt
    m[0x1B] = 0x01;  // Esc
    m[0x20] = 0x39;  // Space
    m[0x25] = 0x4B;  // Left
    m[0x26] = 0x48;  // Up
    m[0x27] = 0x4D;  // Right
    m[0x28] = 0x50;  // Down
    return m;
  }();
  return codes;
}

// MAPVK_VK_TO_CHAR of a US keyboard as Windows and Wine give it, for the keys
// tests use: letters (upper-case), digits, Tab 9, Enter 13, Space 32. Keys
// not listed (modifiers, arrows, F-keys) have no character.
const std::map<uint32_t, uint32_t>& DefaultCharacters() {
  static const std::map<uint32_t, uint32_t> characters = [] {
    std::map<uint32_t, uint32_t> m;
    for (uint32_t c = 'A'; c <= 'Z'; ++c) m[c] = c;
    for (uint32_t c = '0'; c <= '9'; ++c) m[c] = c;
    for (uint32_t c : {0x09u, 0x0Du, 0x20u}) m[c] = c;  // Tab, Enter, Space
    return m;
  }();
  return characters;
}

// The result is used as an index into the same name table by RecordApi, so callers must pass names
// the table holds.
uint32_t DllIndex(const char* name) {
  for (uint32_t i = 0; i < image::kDllCommandCount; ++i)
    if (std::strcmp(image::kDllCommandNames[i], name) == 0) return i;
  return 0xFFFFFFFFu;
}

}  // namespace

FakePlatform::FakePlatform()
    : characters_(DefaultCharacters()),
      scanCodes_(DefaultScanCodes()),
      apis_(FakeWindowsFunctions()) {
  g_active = this;
}

FakePlatform::~FakePlatform() {
  // A newer fake may have taken over, and its registration must survive the end of this one.
  if (g_active == this) g_active = nullptr;
}

FakePlatform* FakePlatform::Active() { return g_active; }

void FakePlatform::Attach(rt::Runtime* runtime) {
  runtime_ = runtime;
  runtime_->SetObserver(this);
  g_active = this;
}

// ---- Recording ----------------------------------------------------------------

size_t FakePlatform::Record(Call call) {
  call.time = now_;
  // Counted before this call joins the stack, so a call made straight from the image has depth 0
  // and the exit routine inside end of program has depth 1.
  call.depth = static_cast<int>(open_.size());
  calls_.push_back(call);
  open_.push_back(calls_.size() - 1);
  // The hook sees the call on entry, before it has a result.
  if (hook_) hook_(call);
  return calls_.size() - 1;
}

size_t FakePlatform::RecordApi(uint32_t index, std::vector<uint32_t> params) {
  Call call;
  call.kind = CallKind::kWindowsApi;
  call.number = index;
  call.name = image::kDllCommandNames[index];
  call.ints = std::move(params);
  return Record(call);
}

// Ends what Record began. Until then the call counts as open and every call recorded meanwhile is
// one level deeper.
void FakePlatform::Finish(size_t index, uint32_t result) {
  calls_[index].result = result;
  if (!open_.empty() && open_.back() == index) open_.pop_back();
}

Call FakePlatform::FromService(const rt::ServiceCall& sc) const {
  Call c;
  c.ints.assign(sc.inputs, sc.inputs + sc.inputCount);
  // Events and the exit routine are told apart by kind and leave early; the rest are classified by
  // slot.
  if (sc.kind == rt::ServiceCall::Kind::kEvent) {
    c.kind = CallKind::kEvent;
    c.unit = sc.unit;
    c.number = sc.event;
    c.delivered = sc.delivered;
    return c;
  }
  if (sc.kind == rt::ServiceCall::Kind::kExitRoutine) {
    c.kind = CallKind::kExitRoutine;
    c.result = sc.result;
    return c;
  }
  // By slot; slot 1 never comes here (the fakes record the Windows calls)
  // and slot 7 has no service.
  static const CallKind kinds[] = {
      CallKind::kFault,      CallKind::kWindowsApi,   CallKind::kLibrary,
      CallKind::kKcore,      CallKind::kReadProperty, CallKind::kWriteProperty,
      CallKind::kAllocate,   CallKind::kError,        CallKind::kRelease,
      CallKind::kEndProgram, CallKind::kMessageLoop,  CallKind::kLoadWindow,
      CallKind::kSelector};
  c.kind = kinds[sc.slot];
  // For a library command `side` is the library and `command` the number. For other slots `side`
  // itself is the number, such as 0x8c8 for kcore.
  c.number = sc.slot == kSlotLibCommand ? sc.command : sc.side;
  c.library = sc.slot == kSlotLibCommand ? sc.side : 0;
  for (uint32_t i = 0; i < sc.args.count; ++i) {
    const ArgTriple& t = sc.args.triples[i];
    CallArg a{t.low, t.high, t.type, std::nullopt, {}};
    // Texts and byte sets are copied on entry, since the program may change or release their
    // blocks after the call.
    if (t.type == kTypeText && t.low != 0) a.text = TextAt(t.low);
    if (t.type == kTypeByteSet && t.low != 0) a.bytes = ByteSetAt(t.low);
    c.args.push_back(a);
  }
  if (sc.slot == kSlotWriteProperty && sc.inputs[2] == form::kTextProperty && sc.inputs[4] != 0)
    c.text = TextAt(sc.inputs[4]);
  return c;
}

void FakePlatform::Entered(const rt::ServiceCall& call) { Record(FromService(call)); }

void FakePlatform::Returned(const rt::ServiceCall& call) {
  // Takes the innermost open call as the one returning, so entries and returns must nest strictly.
  if (open_.empty()) return;
  Call& c = calls_[open_.back()];
  open_.pop_back();
  c.result = call.result;
  c.delivered = call.delivered;
  if (call.result == 0) return;
  // Only for these two commands is the result read as a text address. Others return plain numbers,
  // such as 1 for playing a sound, which must not be followed as pointers.
  if (c.kind == CallKind::kKcore && (c.number == kCmdProgramDir || c.number == kCmdReadSetting))
    c.resultText = TextAt(call.result);
  if (c.kind == CallKind::kReadProperty && c.ints[2] == form::kTextProperty)
    c.resultText = TextAt(call.result);
  if (c.kind == CallKind::kReadProperty && c.ints[2] == form::kIconProperty)
    c.resultBytes = ByteSetAt(call.result);
}

// ---- Session and scripted messages ------------------------------------------

void FakePlatform::At(int64_t time, std::function<void()> message) {
  messages_.push_back(Message{time, messageOrder_++, std::move(message)});
}

// Picks the earliest message; among equal times the one added first wins. The pointer is valid
// only until messages_ changes.
const FakePlatform::Message* FakePlatform::NextMessage() const {
  const Message* next = nullptr;
  for (const Message& m : messages_)
    if (next == nullptr || m.time < next->time || (m.time == next->time && m.order < next->order))
      next = &m;
  return next;
}

void FakePlatform::Dispatch() {
  // Looks for the next message afresh each time round, because a message may add others or move
  // the clock.
  for (const Message* next = NextMessage(); next != nullptr && next->time <= now_;
       next = NextMessage()) {
    // Copied out and erased before it runs: erasing destroys the stored function, and a Dispatch
    // nested inside the message must not find it again.
    const std::function<void()> run = next->run;
    messages_.erase(messages_.begin() + (next - messages_.data()));
    waitsWithoutProgress_ = 0;
    run();
  }
}

void FakePlatform::AdvanceBy(int64_t ticks) {
  // The clock jumps in one step. With now_ at 0 and a message set for 10, AdvanceBy(30) runs that
  // message with the clock at 30.
  now_ += ticks;
  Dispatch();
}

// Goes through the registration: an unknown id gives false, and the event goes to the unit whose
// handle was registered.
bool FakePlatform::PressHotkey(uint32_t id) {
  const auto it = hotkeys_.find(id);
  if (it == hotkeys_.end()) return false;
  const uint32_t args[2] = {id, hotkeySecond_};
  return runtime_->RaiseEvent(UnitOfHandle(it->second.unitHandle), 0, args, 2,
                              rt::EventSource::kHotkey);
}

bool FakePlatform::RaiseHotkeyEvent(uint32_t id) {
  const uint32_t args[2] = {id, hotkeySecond_};
  // No registration is looked up, so an event can be raised even for an id that is not registered.
  return runtime_->RaiseEvent(window::kUnitStatusLabel, 0, args, 2, rt::EventSource::kHotkey);
}

void FakePlatform::AtHotkey(int64_t time, uint32_t id) {
  At(time, [this, id] { RaiseHotkeyEvent(id); });
}

void FakePlatform::AtWindowEvent(int64_t time, uint32_t event, std::vector<uint32_t> args) {
  // The arguments are captured by value, since the message runs after this method has returned.
  At(time, [this, event, args] { RaiseWindowEvent(event, args); });
}

bool FakePlatform::PressKeys(uint32_t modifier, uint32_t key) {
  for (const auto& [id, hotkey] : hotkeys_)
    if (hotkey.modifier == modifier && hotkey.key == key) return PressHotkey(id);
  return false;
}

bool FakePlatform::RaiseWindowEvent(uint32_t event, std::vector<uint32_t> args) {
  return runtime_->RaiseEvent(form::kWindowAsUnitId, event, args.data(),
                              static_cast<uint32_t>(args.size()));
}

bool FakePlatform::ClickTrayButton() {
  return runtime_->RaiseEvent(window::kUnitTrayButton, 0, nullptr, 0);
}

// ---- The Windows functions ----------------------------------------------------

uint32_t FakePlatform::MapVirtualKey(uint32_t code, uint32_t mapType) {
  const size_t index = RecordApi(DllIndex("MapVirtualKeyA"), {code, mapType});
  // For 'E', map type 0 gives 0x12 and type 2 gives 0x45. Another type, or a key missing from the
  // table, gives 0.
  const std::map<uint32_t, uint32_t>* table = mapType == 2   ? &characters_
                                              : mapType == 0 ? &scanCodes_
                                                             : nullptr;
  uint32_t result = 0;
  if (table != nullptr) {
    const auto it = table->find(code);
    if (it != table->end()) result = it->second;
  }
  Finish(index, result);
  return result;
}

// keybd_event reads only the low byte of its two BYTE parameters.
void FakePlatform::KeybdEvent(uint32_t vk, uint32_t scan, uint32_t flags, uint32_t extra) {
  Finish(RecordApi(DllIndex("keybd_event"), {vk & 0xFF, scan & 0xFF, flags, extra}), 0);
}

uint32_t FakePlatform::CreateWaitableTimer(uint32_t attributes, uint32_t manualReset,
                                           uint32_t name) {
  const size_t index = RecordApi(DllIndex("CreateWaitableTimerA"), {attributes, manualReset, name});
  uint32_t handle = 0;
  // Each scripted failure is used up by one call and gives handle 0 without creating a timer.
  if (failTimerCreations_ > 0) {
    --failTimerCreations_;
  } else {
    handle = nextTimer_;
    // Numbers only go up, so a new timer does not get the handle of a closed one.
    nextTimer_ += 4;
    timers_[handle] = Timer();
  }
  Finish(index, handle);
  return handle;
}

// A negative due time counts from now, a positive one is a point in time.
uint32_t FakePlatform::SetWaitableTimer(uint32_t timer, const void* dueTime, uint32_t period,
                                        uint32_t routine, uint32_t argument, uint32_t resume) {
  int64_t due = 0;
  std::memcpy(&due, dueTime, sizeof due);
  dueTimes_.push_back(due);
  Call call;
  call.kind = CallKind::kWindowsApi;
  call.number = DllIndex("SetWaitableTimer");
  call.name = "SetWaitableTimer";
  call.ints = {timer, Address(dueTime), period, routine, argument, resume};
  call.wide = due;
  const size_t index = Record(call);
  const auto it = timers_.find(timer);
  if (it != timers_.end()) {
    it->second.armed = true;
    // With now_ at 1000, a due time of -500 becomes 1000 + 500 = 1500.
    it->second.due = due < 0 ? now_ - due : due;
  }
  Finish(index, it != timers_.end() ? 1 : 0);
  return it != timers_.end() ? 1 : 0;
}

// The timer, when due, wins (a signalled object comes before input); a
// scripted message due before the timer wakes the wait with count; the clock
// jumps to whichever comes first. A finite time-out (milliseconds) that ends
// before both moves the clock to its end and gives WAIT_TIMEOUT.
uint32_t FakePlatform::MsgWaitForMultipleObjects(uint32_t count, const uint32_t* handles,
                                                 uint32_t waitAll, uint32_t timeout,
                                                 uint32_t wakeMask) {
  // Only the first handle is looked at; with a count of 0 there is no timer to find.
  const uint32_t handle = count != 0 ? handles[0] : 0;
  Call call;
  call.kind = CallKind::kWindowsApi;
  call.number = DllIndex("MsgWaitForMultipleObjects");
  call.name = "MsgWaitForMultipleObjects";
  call.ints = {count, Address(handles), waitAll, timeout, wakeMask};
  call.wide = handle;
  const size_t index = Record(call);
  CheckProgress();
  uint32_t result = kWaitFailed;
  const auto timer = timers_.find(handle);
  const bool armed = timer != timers_.end() && timer->second.armed;
  const Message* next = NextMessage();
  // 0xFFFFFFFF is INFINITE. The deadline is still computed below but then plays no part.
  const bool timed = timeout != 0xFFFFFFFFu;
  const int64_t deadline = now_ + static_cast<int64_t>(timeout) * kTicksPerMillisecond;
  // Scripted failures come before everything else and leave clock, timer and messages as they
  // were.
  if (failWaits_ > 0) {
    --failWaits_;
  } else if (armed && timer->second.due <= now_) {
    timer->second.armed = false;
    result = 0;
  } else if (next != nullptr && (!armed || next->time < timer->second.due) &&
             (!timed || next->time < deadline)) {
    // For a timer due at 50, a message at 49 wakes the wait with the clock at 49, while one at 50
    // loses to the timer. The maximum keeps the clock from going back for an overdue message. The
    // message itself stays queued until Dispatch.
    now_ = std::max(now_, next->time);
    result = count;
  } else if (armed && (!timed || timer->second.due <= deadline)) {
    now_ = timer->second.due;
    // Each arming satisfies one wait; the program must set the timer again before it can end
    // another.
    timer->second.armed = false;
    result = 0;
  } else if (timed) {
    now_ = deadline;
    waitsWithoutProgress_ = 0;
    result = kWaitTimeout;
  } else {
    // Nothing could ever end this wait. It returns the failure value instead of blocking, and the
    // count lets a test notice.
    ++stuckWaits_;
  }
  Finish(index, result);
  return result;
}

void FakePlatform::CheckProgress() {
  // The count rises with each wait and returns to zero when a message runs or a finite time-out
  // ends. Wait 100001 in such a row ends the process.
  if (++waitsWithoutProgress_ <= kMaxWaitsWithoutProgress) return;
  std::fprintf(stderr, "fake platform: %d waits without progress; the program would hang\n",
               kMaxWaitsWithoutProgress);
  std::abort();
}

uint32_t FakePlatform::CloseHandle(uint32_t handle) {
  const size_t index = RecordApi(DllIndex("CloseHandle"), {handle});
  // Timers are the only handles known here, so closing one twice gives 0 the second time.
  const uint32_t result = timers_.erase(handle) != 0 ? 1 : 0;
  Finish(index, result);
  return result;
}

void FakePlatform::MouseEvent(uint32_t flags, uint32_t dx, uint32_t dy, uint32_t data,
                              uint32_t extra) {
  Finish(RecordApi(DllIndex("mouse_event"), {flags, dx, dy, data, extra}), 0);
}

uint32_t FakePlatform::GetDoubleClickTime() {
  Finish(RecordApi(DllIndex("GetDoubleClickTime"), {}), doubleClickTime_);
  return doubleClickTime_;
}

// ---- Platform -------------------------------------------------------------------

void* FakePlatform::AllocateExecutable(size_t size) {
  void* p =
      mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure with MAP_FAILED, which is not null, so it is translated for the caller.
  return p == MAP_FAILED ? nullptr : p;
}

void FakePlatform::FreeExecutable(void* p, size_t size) { munmap(p, size); }

void* FakePlatform::ResolveApi(const std::string& name) {
  const auto it = apis_.find(name);
  return it == apis_.end() ? nullptr : it->second;
}

uint32_t FakePlatform::KcoreCommand(uint32_t command, const rt::ArgList& args) {
  switch (command) {
    case kCmdProgramDir:
      return programDirNull_ ? 0 : runtime_->NewText(programDir_);
    case kCmdDispatch:
      // A message that woke a wait runs only here, when the program asks for dispatch after the
      // wait returns.
      Dispatch();
      return 0;
    case kCmdUnitHandle:
      // The unit number travels in the high half of the first argument, not in the low one.
      return args.count != 0 ? HandleOf(args.triples[0].high) : 0;
    case kCmdPlaySound:
      return 1;
    case kCmdTrayIcon:
      return 1;
    default:
      return 0;
  }
}

uint32_t FakePlatform::LibraryCommand(uint32_t library, uint32_t command, const rt::ArgList& args) {
  if (library == image::kLibSysutil && command == kCmdRegisterHotkey) {
    // The counter moves on even when a queued id replaces its value. A queued id that is already
    // registered overwrites the older entry.
    uint32_t id = nextHotkeyId_++;
    if (!queuedIds_.empty()) {
      id = queuedIds_.front();
      queuedIds_.pop_front();
    }
    hotkeys_[id] = Hotkey{id, args.Int(0), args.Int(1), args.Int(2), args.Int(3)};
    return id;
  }
  if (library == image::kLibSysutil && command == kCmdRemoveHotkey) {
    return hotkeys_.erase(args.Int(1)) != 0 ? 1 : 0;
  }
  if (library == image::kLibMisc && command == kCmdMiscPause) {
    // Moves the clock without dispatching: messages that fall due during the pause wait for the
    // next Dispatch.
    now_ += static_cast<int64_t>(args.Int(0)) * kTicksPerMillisecond;
    return 0;
  }
  return 0;
}

// Hands out a handle on first request and the same one afterwards. Steps of 0x10 keep them
// distinct, as with 65552 and 65568.
uint32_t FakePlatform::HandleOf(uint32_t unit) {
  const auto it = handles_.find(unit);
  if (it != handles_.end()) return it->second;
  handles_[unit] = nextHandle_;
  nextHandle_ += 0x10;
  return handles_[unit];
}

uint32_t FakePlatform::UnitOfHandle(uint32_t handle) const {
  for (const auto& [unit, h] : handles_)
    if (h == handle) return unit;
  return 0;
}

uint32_t FakePlatform::ReadProperty(uint32_t, uint32_t unit, uint32_t property) {
  switch (property) {
    case form::kTextProperty: {
      const UnitState& state = units_[unit];
      // A null read leaves the stored text alone, so UnitText still shows it.
      return state.readsNull ? 0 : runtime_->NewText(state.text);
    }
    case form::kVisibleProperty:
      return Visible(unit) ? 1 : 0;
    case form::kIconProperty: {
      // The icon comes from the form's own unit data, not from the state kept in units_.
      const form::Unit* u = runtime_->form().Find(unit);
      if (iconReadsNull_ || u == nullptr) return 0;
      return runtime_->NewByteSet(u->picture.data(), static_cast<uint32_t>(u->picture.size()));
    }
    default:
      return 0;
  }
}

void FakePlatform::WriteProperty(uint32_t, uint32_t unit, uint32_t property, uint32_t low,
                                 uint32_t) {
  if (property == form::kTextProperty) units_[unit].text = low != 0 ? TextAt(low) : "";
  if (property == form::kVisibleProperty) units_[unit].visible = low != 0;
}

std::string FakePlatform::UnitText(uint32_t unit) const {
  // Looks up without inserting. A new entry would make LoadWindow believe the unit already has a
  // text.
  const auto it = units_.find(unit);
  return it == units_.end() ? std::string() : it->second.text;
}

bool FakePlatform::Visible(uint32_t unit) const {
  const auto it = units_.find(unit);
  return it != units_.end() && it->second.visible;
}

bool FakePlatform::LoadWindow(const form::WindowForm& form) {
  for (const form::Unit& unit : form.units) {
    // A text given to the unit before the window loads wins over the caption from the form;
    // visibility below is taken from the form regardless.
    if (units_.count(unit.id) == 0) units_[unit.id].text = unit.caption;
    units_[unit.id].visible = (unit.flags & form::kFlagVisible) != 0;
  }
  const auto* var = reinterpret_cast<const uint32_t*>(runtime_->VarArea());
  // A copy of the variable area as 32-bit words, taken at this moment because the program changes
  // the area later.
  varAtLoadWindow_.assign(var, var + runtime_->image().seg(image::kVar).runtimeSize / 4);
  windowLoaded_ = true;
  return true;
}

void FakePlatform::RunMessageLoop() {
  // The session is the whole loop: the program leaves its message loop as soon as the session
  // returns, or at once if there is none.
  if (session_) session_(*this);
}

void FakePlatform::EndProgram() { programEnded_ = true; }

uint32_t FakePlatform::ReportFault(uint32_t) { return 0; }

void FakePlatform::ShowLoadError(const std::string& message) {
  Call call;
  call.kind = CallKind::kError;
  call.text = message;
  Finish(Record(call), 0);
}

void FakePlatform::ShowFatalError(const std::string& message) {
  // Also printed, so the message shows even in a test that never looks at the recorded calls.
  std::fprintf(stderr, "fatal: %s\n", message.c_str());
  ShowLoadError(message);
}

bool FakePlatform::ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  const auto it = files_.find(path);
  // An unreadable file stays in files_, so the program cannot read it while FileText still can.
  if (unreadable_.count(path) != 0 || it == files_.end()) return false;
  out->assign(it->second.begin(), it->second.end());
  return true;
}

bool FakePlatform::ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Fails before touching the entry, so the old contents stay whole.
  if (failWrites_) return false;
  files_[path].assign(bytes.begin(), bytes.end());
  return true;
}

bool FakePlatform::FileExists(const std::string& path) {
  return files_.count(path) != 0 || unreadable_.count(path) != 0;
}

std::string FakePlatform::FileText(const std::string& path) const {
  const auto it = files_.find(path);
  // A missing file and an empty one look the same here.
  return it == files_.end() ? std::string() : it->second;
}

}  // namespace tv::harness
