// A Platform for the program-code tests: the real image runs in the runtime
// core on 32-bit Linux, and everything it asks of the system lands here, is
// recorded as a Call and answered from scripted state:
//  - the eight Windows functions, as stdcall fakes (fake_windows.cpp), with a
//    virtual clock in 100-ns units behind the waitable timer and the wait;
//  - scripted messages: functions that run at a virtual time inside kcore
//    0x350 (the dispatch step of the wait) or from the session;
//  - a scripted keyboard layout for MapVirtualKeyA;
//  - unit texts and visibility, the window icon, hotkeys, the tray icon,
//    sounds, the run directory, an in-memory file system.
// RunMessageLoop runs the test's session and returns (the core has raised
// window event 0 right before).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/core/platform.h"
#include "runtime/core/runtime.h"
#include "tests/program/harness/recorded_call.h"

namespace tv::harness {

class FakePlatform;

// The stdcall fakes of the eight Windows functions, by name.
std::map<std::string, void*> FakeWindowsFunctions();

using Session = std::function<void(FakePlatform&)>;

constexpr int64_t kTicksPerMillisecond = 10000;  // 100-ns units
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
constexpr uint32_t kWaitTimeout = 0x102;

// A hotkey registered through sysutil 0x28.
struct Hotkey {
  uint32_t id = 0;
  uint32_t windowHandle = 0, unitHandle = 0;
  uint32_t modifier = 0, key = 0;
};

class FakePlatform : public rt::Platform, public rt::ServiceObserver {
 public:
  FakePlatform();
  ~FakePlatform() override;

  // Connects the runtime that serves the image (and observes its calls).
  void Attach(rt::Runtime* runtime);
  rt::Runtime& runtime() const { return *runtime_; }
  // The fake that the Windows functions serve.
  static FakePlatform* Active();

  // ---- What the program asked for ----------------------------------------
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> CallsOf(CallKind kind) const { return OnlyKind(calls_, kind); }
  // Runs after each Call is recorded (at its start), inside the call.
  void OnCall(std::function<void(const Call&)> hook) { hook_ = std::move(hook); }

  // ---- Session and scripted messages ---------------------------------------
  void SetSession(Session session) { session_ = std::move(session); }
  // Runs `message` inside the first dispatch step (kcore 0x350) at or after
  // virtual time `time`, or when the session calls Dispatch().
  void At(int64_t time, std::function<void()> message);
  // Runs every scripted message due by now, in time order.
  void Dispatch();
  // Moves the clock on by `ticks`, then dispatches.
  void AdvanceBy(int64_t ticks);
  size_t PendingMessages() const { return messages_.size(); }

  // Raise events the way the Win32 platform does. A press reaches the
  // feedback unit of a registered hotkey with (id, second value).
  bool PressHotkey(uint32_t id);
  bool PressKeys(uint32_t modifier, uint32_t key);  // the hotkey registered for them
  // Event 0 of 标签_状态 with (id, second value), registered or not.
  bool RaiseHotkeyEvent(uint32_t id);
  void AtHotkey(int64_t time, uint32_t id);  // RaiseHotkeyEvent at `time`
  void AtWindowEvent(int64_t time, uint32_t event, std::vector<uint32_t> args = {});
  bool RaiseWindowEvent(uint32_t event, std::vector<uint32_t> args = {});
  bool ClickTrayButton();
  void SetHotkeySecondValue(uint32_t v) { hotkeySecond_ = v; }

  // ---- Virtual clock and Windows functions ----------------------------------
  int64_t Now() const { return now_; }
  void AdvanceClock(int64_t ticks) { now_ += ticks; }
  const std::vector<int64_t>& RequestedDueTimes() const { return dueTimes_; }
  void FailTimerCreations(int count) { failTimerCreations_ = count; }
  void FailWaits(int count) { failWaits_ = count; }
  void SetKeyCharacter(uint32_t vk, uint32_t character) { characters_[vk] = character; }
  void SetKeyScanCode(uint32_t vk, uint32_t scan) { scanCodes_[vk] = scan; }
  void SetDoubleClickTime(uint32_t ms) { doubleClickTime_ = ms; }
  // Serves `name` with `function` from now on (set before Prepare).
  void ReplaceApi(const std::string& name, void* function) { apis_[name] = function; }
  size_t OpenTimers() const { return timers_.size(); }
  // Waits that nothing could end (no armed timer, no scripted message): the
  // fake answers them with kWaitFailed.
  int StuckWaits() const { return stuckWaits_; }

  // ---- Units, window, files -------------------------------------------------
  void SetUnitText(uint32_t unit, const std::string& gbk) { units_[unit].text = gbk; }
  std::string UnitText(uint32_t unit) const;
  void SetTextReadsNull(uint32_t unit, bool null) { units_[unit].readsNull = null; }
  bool Visible(uint32_t unit) const;
  void SetIconReadsNull(bool null) { iconReadsNull_ = null; }
  void SetProgramDir(const std::string& gbk) {
    programDir_ = gbk;
    programDirNull_ = false;
  }
  void SetProgramDirNull() { programDirNull_ = true; }
  const std::string& ProgramDir() const { return programDir_; }
  uint32_t HandleOf(uint32_t unit);
  uint32_t UnitOfHandle(uint32_t handle) const;
  void QueueHotkeyIds(std::vector<uint32_t> ids) {
    queuedIds_.insert(queuedIds_.end(), ids.begin(), ids.end());
  }
  const std::map<uint32_t, Hotkey>& Hotkeys() const { return hotkeys_; }
  bool WindowLoaded() const { return windowLoaded_; }
  // The var area (one dword per place) as it was when slot 11 was called.
  const std::vector<uint32_t>& VarAtLoadWindow() const { return varAtLoadWindow_; }
  bool ProgramEnded() const { return programEnded_; }

  void PutFile(const std::string& path, const std::string& bytes) { files_[path] = bytes; }
  bool HasFile(const std::string& path) const { return files_.count(path) != 0; }
  std::string FileText(const std::string& path) const;
  void MakeUnreadable(const std::string& path) { unreadable_.insert(path); }
  void FailFileWrites(bool fail) { failWrites_ = fail; }

  // ---- Platform ---------------------------------------------------------------
  void* AllocateExecutable(size_t size) override;
  void FreeExecutable(void* p, size_t size) override;
  void* ResolveApi(const std::string& name) override;
  uint32_t KcoreCommand(uint32_t command, const rt::ArgList& args) override;
  uint32_t LibraryCommand(uint32_t library, uint32_t command, const rt::ArgList& args) override;
  uint32_t ReadProperty(uint32_t window, uint32_t unit, uint32_t property) override;
  void WriteProperty(uint32_t window, uint32_t unit, uint32_t property, uint32_t low,
                     uint32_t high) override;
  bool LoadWindow(const form::WindowForm& form) override;
  void RunMessageLoop() override;
  void EndProgram() override;
  uint32_t ReportFault(uint32_t fault) override;
  void ShowLoadError(const std::string& message) override;
  void ShowFatalError(const std::string& message) override;
  bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) override;
  bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes) override;
  bool FileExists(const std::string& path) override;

  // ---- ServiceObserver ----------------------------------------------------------
  void Entered(const rt::ServiceCall& call) override;
  void Returned(const rt::ServiceCall& call) override;

  // ---- The Windows functions (called by the stdcall fakes) -----------------
  uint32_t MapVirtualKey(uint32_t code, uint32_t mapType);
  void KeybdEvent(uint32_t vk, uint32_t scan, uint32_t flags, uint32_t extra);
  uint32_t CreateWaitableTimer(uint32_t attributes, uint32_t manualReset, uint32_t name);
  uint32_t SetWaitableTimer(uint32_t timer, const void* dueTime, uint32_t period, uint32_t routine,
                            uint32_t argument, uint32_t resume);
  uint32_t MsgWaitForMultipleObjects(uint32_t count, const uint32_t* handles, uint32_t waitAll,
                                     uint32_t timeout, uint32_t wakeMask);
  uint32_t CloseHandle(uint32_t handle);
  void MouseEvent(uint32_t flags, uint32_t dx, uint32_t dy, uint32_t data, uint32_t extra);
  uint32_t GetDoubleClickTime();

 private:
  struct UnitState {
    std::string text;
    bool readsNull = false;
    bool visible = true;
  };
  struct Timer {
    bool armed = false;
    int64_t due = 0;
  };
  struct Message {
    int64_t time;
    uint64_t order;
    std::function<void()> run;
  };

  size_t Record(Call call);
  size_t RecordApi(uint32_t index, std::vector<uint32_t> params);
  void Finish(size_t index, uint32_t result);
  void CheckProgress();
  const Message* NextMessage() const;
  Call FromService(const rt::ServiceCall& call) const;

  rt::Runtime* runtime_ = nullptr;
  std::vector<Call> calls_;
  std::vector<size_t> open_;  // calls begun and not yet returned, innermost last
  std::function<void(const Call&)> hook_;
  Session session_;
  std::vector<Message> messages_;
  uint64_t messageOrder_ = 0;
  int64_t now_ = 0;
  std::vector<int64_t> dueTimes_;
  std::map<uint32_t, Timer> timers_;
  uint32_t nextTimer_ = 0x7000;
  int failTimerCreations_ = 0;
  int failWaits_ = 0;
  int waitsWithoutProgress_ = 0;
  int stuckWaits_ = 0;
  std::map<uint32_t, uint32_t> characters_, scanCodes_;
  uint32_t doubleClickTime_ = 500;
  std::map<std::string, void*> apis_;
  std::map<uint32_t, UnitState> units_;
  bool iconReadsNull_ = false;
  std::string programDir_ = "C:\\Tarvolin";
  bool programDirNull_ = false;
  std::map<uint32_t, uint32_t> handles_;  // unit -> handle
  uint32_t nextHandle_ = 0x10010;
  std::deque<uint32_t> queuedIds_;
  uint32_t nextHotkeyId_ = 1;
  std::map<uint32_t, Hotkey> hotkeys_;
  uint32_t hotkeySecond_ = 0;
  bool windowLoaded_ = false;
  bool programEnded_ = false;
  std::vector<uint32_t> varAtLoadWindow_;
  std::map<std::string, std::string> files_;
  std::set<std::string> unreadable_;
  bool failWrites_ = false;
};

}  // namespace tv::harness
