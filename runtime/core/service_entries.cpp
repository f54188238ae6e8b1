// The service entry points that the ServiceTable holds (see
// service_entries.h for the register convention of each slot).
#include "runtime/core/service_entries.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "runtime/core/runtime.h"

// Entered straight from image code: cdecl, and the stack realigned on entry.
#define TV_SERVICE __attribute__((cdecl, force_align_arg_pointer))

// Assembly names of C symbols: mingw's PE objects put '_' before them, ELF
// objects nothing.
#define TV_STR2(x) #x
#define TV_STR(x) TV_STR2(x)
#define TV_SYM(name) TV_STR(__USER_LABEL_PREFIX__) #name

extern "C" {
void tv_slot1_entry();
void tv_slot1_return();
void tv_slot2_entry();
void tv_slot3_entry();
void tv_slot12_entry();
TV_SERVICE uint32_t tv_dll_lookup(uint32_t index, uint32_t* entrySp);
TV_SERVICE uint32_t tv_dll_returned(const uint32_t* saved);
TV_SERVICE uint32_t tv_library_command(uint32_t library, uint32_t command, const uint32_t* entrySp);
TV_SERVICE uint32_t tv_kcore_command(uint32_t command, const uint32_t* entrySp);
TV_SERVICE uint32_t tv_selector_service(uint32_t selector, const uint32_t* entrySp);
}

// entrySp is the caller's stack pointer at the stub: entrySp[0] is the return
// address, entrySp[1] the first stack input.
//
// Slot 1 looks the function up (and, when tracing, swaps the return address
// for tv_slot1_return), puts the stack back as the caller left it and jumps:
// the Windows function sees the caller's return address and parameters and
// removes the parameters itself. tv_slot1_return runs after a traced call
// with the stack as the function left it, keeps EAX:EDX, and goes back to the
// caller's own return address.
asm(".text\n"
    ".globl " TV_SYM(tv_slot1_entry) "\n"
    TV_SYM(tv_slot1_entry) ":\n"
    "  movl %esp, %ecx\n"
    "  pushl %ecx\n"
    "  pushl %eax\n"
    "  call " TV_SYM(tv_dll_lookup) "\n"
    "  addl $8, %esp\n"
    "  jmp *%eax\n"
    ".globl " TV_SYM(tv_slot1_return) "\n"
    TV_SYM(tv_slot1_return) ":\n"
    "  pushl %edx\n"
    "  pushl %eax\n"
    "  movl %esp, %ecx\n"
    "  pushl %ecx\n"
    "  call " TV_SYM(tv_dll_returned) "\n"
    "  addl $4, %esp\n"
    "  movl %eax, %ecx\n"
    "  popl %eax\n"
    "  popl %edx\n"
    "  jmp *%ecx\n"
    ".globl " TV_SYM(tv_slot2_entry) "\n"
    TV_SYM(tv_slot2_entry) ":\n"
    "  movl %esp, %ecx\n"
    "  pushl %ecx\n"
    "  pushl %edx\n"
    "  pushl %eax\n"
    "  call " TV_SYM(tv_library_command) "\n"
    "  addl $12, %esp\n"
    "  ret\n"
    ".globl " TV_SYM(tv_slot3_entry) "\n"
    TV_SYM(tv_slot3_entry) ":\n"
    "  movl %esp, %ecx\n"
    "  pushl %ecx\n"
    "  pushl %eax\n"
    "  call " TV_SYM(tv_kcore_command) "\n"
    "  addl $8, %esp\n"
    "  ret\n"
    ".globl " TV_SYM(tv_slot12_entry) "\n"
    TV_SYM(tv_slot12_entry) ":\n"
    "  movl %esp, %ecx\n"
    "  pushl %ecx\n"
    "  pushl %eax\n"
    "  call " TV_SYM(tv_selector_service) "\n"
    "  addl $8, %esp\n"
    "  ret\n");

namespace tv::rt {
namespace {

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

template <typename Fn>
uint32_t EntryAddress(Fn* fn) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fn));
}

// A traced Windows call in flight: what tv_slot1_return needs to log it and to
// go back. Calls nest (a Windows function may run handlers that call slot 1).
struct PendingDllCall {
  uint32_t returnAddress;
  uint32_t index;
  const uint32_t* entrySp;
  uint32_t args[8];  // the words above the return address, as the call began
};
constexpr int kMaxPendingDllCalls = 64;
PendingDllCall g_pending[kMaxPendingDllCalls];
int g_pendingCount = 0;

[[noreturn]] void Fatal(Runtime* runtime, const std::string& message) {
  if (runtime != nullptr) {
    runtime->Trace("fatal: %s", message.c_str());
    runtime->platform()->ShowFatalError(message);
  }
  std::abort();
}

ServiceCall MakeCall(uint32_t slot, uint32_t caller, std::initializer_list<uint32_t> inputs) {
  ServiceCall call;
  call.slot = slot;
  call.caller = caller;
  for (uint32_t v : inputs) call.inputs[call.inputCount++] = v;
  return call;
}

ArgList ListAt(const uint32_t* entrySp) {
  ArgList list;
  list.count = entrySp[1];
  list.triples = reinterpret_cast<const ArgTriple*>(entrySp + 2);
  return list;
}

}  // namespace

#define TV_CALLER() Address(__builtin_return_address(0))

struct ServiceEntries {
  static Runtime& Current() {
    Runtime* runtime = Runtime::Current();
    if (runtime == nullptr) Fatal(nullptr, "a service was called with no runtime");
    return *runtime;
  }

  // Reports the call to the observer, runs it, then traces it with its result.
  template <typename Work>
  static uint32_t Serve(ServiceCall& call, Work work) {
    Runtime& rt = Current();
    rt.NotifyEntered(call);
    ++rt.callDepth_;
    call.result = work(rt);
    --rt.callDepth_;
    rt.NotifyReturned(call);
    rt.TraceCall(call);
    return call.result;
  }

  static TV_SERVICE uint32_t Fault(uint32_t fault) {
    ServiceCall call = MakeCall(kSlotFault, TV_CALLER(), {fault});
    return Serve(call, [&](Runtime& rt) { return rt.platform_->ReportFault(fault); });
  }

  static TV_SERVICE uint32_t ReadProperty(uint32_t window, uint32_t unit, uint32_t property,
                                          uint32_t fourth) {
    ServiceCall call = MakeCall(kSlotReadProperty, TV_CALLER(), {window, unit, property, fourth});
    return Serve(call,
                 [&](Runtime& rt) { return rt.platform_->ReadProperty(window, unit, property); });
  }

  static TV_SERVICE uint32_t WriteProperty(uint32_t window, uint32_t unit, uint32_t property,
                                           uint32_t fourth, uint32_t low, uint32_t high) {
    ServiceCall call =
        MakeCall(kSlotWriteProperty, TV_CALLER(), {window, unit, property, fourth, low, high});
    return Serve(call, [&](Runtime& rt) {
      rt.platform_->WriteProperty(window, unit, property, low, high);
      return 0u;
    });
  }

  static TV_SERVICE uint32_t Allocate(uint32_t size) {
    ServiceCall call = MakeCall(kSlotAllocate, TV_CALLER(), {size});
    return Serve(call, [&](Runtime& rt) { return Address(rt.Allocate(size)); });
  }

  static TV_SERVICE uint32_t Release(uint32_t address) {
    ServiceCall call = MakeCall(kSlotRelease, TV_CALLER(), {address});
    return Serve(call, [&](Runtime& rt) {
      return static_cast<uint32_t>(rt.ReleaseBlock(reinterpret_cast<void*>(address)));
    });
  }

  static TV_SERVICE uint32_t EndProgram(uint32_t zero) {
    ServiceCall call = MakeCall(kSlotEndProgram, TV_CALLER(), {zero});
    return Serve(call, [&](Runtime& rt) {
      rt.EndProgram();
      return 0u;
    });
  }

  // Events reach the image only from inside the message loop or a wait's
  // dispatch step, so window event 0 of a window that slot 11 made is the
  // first thing the loop delivers. Once the program has ended (the start
  // window could not be loaded) the loop does not run.
  static TV_SERVICE uint32_t MessageLoop(uint32_t zero) {
    ServiceCall call = MakeCall(kSlotMessageLoop, TV_CALLER(), {zero});
    return Serve(call, [&](Runtime& rt) {
      if (rt.windowEventPending_) {
        rt.windowEventPending_ = false;
        rt.RaiseEvent(form::kWindowAsUnitId, kWindowEventCreated, nullptr, 0);
      }
      if (!rt.Ended()) rt.platform_->RunMessageLoop();
      return 0u;
    });
  }

  static TV_SERVICE uint32_t LoadWindow(uint32_t window) {
    ServiceCall call = MakeCall(kSlotLoadWindow, TV_CALLER(), {window});
    return Serve(call, [&](Runtime& rt) {
      if (window == rt.form_.windowId) {
        rt.windowEventPending_ = rt.platform_->LoadWindow(rt.form_);
        return 0u;
      }
      char message[160];
      std::snprintf(message, sizeof message,
                    "The program asks for window 0x%x; its window definition holds window 0x%x.",
                    window, rt.form_.windowId);
      rt.Trace("%s  %s", rt.Indent().c_str(), message);
      rt.platform_->ShowLoadError(message);
      rt.EndProgram();
      return 0u;
    });
  }

  // No stub of the image leads to slot 7.
  static TV_SERVICE uint32_t Unused() {
    Fatal(Runtime::Current(), "The program called service slot 7, which has no service.");
  }

  static uint32_t LibraryCommand(uint32_t library, uint32_t command, const uint32_t* entrySp) {
    ServiceCall call = MakeCall(kSlotLibCommand, entrySp[0], {});
    call.side = library;
    call.command = command;
    call.args = ListAt(entrySp);
    return Serve(call, [&](Runtime& rt) {
      return rt.platform_->LibraryCommand(library, command, call.args);
    });
  }

  static uint32_t KcoreCommand(uint32_t command, const uint32_t* entrySp) {
    ServiceCall call = MakeCall(kSlotKcoreCommand, entrySp[0], {});
    call.side = command;
    call.args = ListAt(entrySp);
    return Serve(call, [&](Runtime& rt) { return rt.KcoreCommand(command, call.args); });
  }

  // Selector 3 registers the exit routine (an address inside the code);
  // other selectors have no service here and are only traced.
  static uint32_t Selector(uint32_t selector, const uint32_t* entrySp) {
    const uint32_t routine = entrySp[1];
    ServiceCall call = MakeCall(kSlotSelector, entrySp[0], {routine});
    call.side = selector;
    return Serve(call, [&](Runtime& rt) {
      if (selector == kSelectorExitRoutine && rt.InsideCode(routine))
        rt.exitRoutine_ = routine;
      else
        rt.Trace("%s  selector %u with 0x%x ignored", rt.Indent().c_str(), selector, routine);
      return 0u;
    });
  }

  static uint32_t DllLookup(uint32_t index, uint32_t* entrySp) {
    Runtime* rt = Runtime::Current();
    if (rt == nullptr || index >= rt->dllFunctions_.size())
      Fatal(rt, "The program called DLL command " + std::to_string(index) +
                    ", which it does not declare.");
    void* function = rt->dllFunctions_[index];
    if (!rt->Tracing() || g_pendingCount == kMaxPendingDllCalls) return Address(function);
    PendingDllCall& pending = g_pending[g_pendingCount++];
    pending.returnAddress = entrySp[0];
    pending.index = index;
    pending.entrySp = entrySp;
    std::memcpy(pending.args, entrySp + 1, sizeof pending.args);
    entrySp[0] = EntryAddress(&tv_slot1_return);
    return Address(function);
  }

  // saved[0] and saved[1] hold EAX and EDX; the stack as the function left
  // it begins right above them.
  static uint32_t DllReturned(const uint32_t* saved) {
    Runtime* rt = Runtime::Current();
    if (g_pendingCount == 0) Fatal(rt, "a Windows call returned that the runtime did not make");
    const PendingDllCall pending = g_pending[--g_pendingCount];
    const uint32_t popped = Address(saved + 2) - Address(pending.entrySp) - 4;
    if (rt != nullptr) rt->TraceDllCall(pending.index, pending.args, popped, saved[0]);
    return pending.returnAddress;
  }
};

uint32_t ServiceEntryPoint(uint32_t slot) {
  switch (slot) {
    case kSlotFault:
      return EntryAddress(&ServiceEntries::Fault);
    case kSlotDllCommand:
      return EntryAddress(&tv_slot1_entry);
    case kSlotLibCommand:
      return EntryAddress(&tv_slot2_entry);
    case kSlotKcoreCommand:
      return EntryAddress(&tv_slot3_entry);
    case kSlotReadProperty:
      return EntryAddress(&ServiceEntries::ReadProperty);
    case kSlotWriteProperty:
      return EntryAddress(&ServiceEntries::WriteProperty);
    case kSlotAllocate:
      return EntryAddress(&ServiceEntries::Allocate);
    case kSlotRelease:
      return EntryAddress(&ServiceEntries::Release);
    case kSlotEndProgram:
      return EntryAddress(&ServiceEntries::EndProgram);
    case kSlotMessageLoop:
      return EntryAddress(&ServiceEntries::MessageLoop);
    case kSlotLoadWindow:
      return EntryAddress(&ServiceEntries::LoadWindow);
    case kSlotSelector:
      return EntryAddress(&tv_slot12_entry);
    default:
      return EntryAddress(&ServiceEntries::Unused);
  }
}

}  // namespace tv::rt

extern "C" {
TV_SERVICE uint32_t tv_dll_lookup(uint32_t index, uint32_t* entrySp) {
  return tv::rt::ServiceEntries::DllLookup(index, entrySp);
}
TV_SERVICE uint32_t tv_dll_returned(const uint32_t* saved) {
  return tv::rt::ServiceEntries::DllReturned(saved);
}
TV_SERVICE uint32_t tv_library_command(uint32_t library, uint32_t command,
                                       const uint32_t* entrySp) {
  return tv::rt::ServiceEntries::LibraryCommand(library, command, entrySp);
}
TV_SERVICE uint32_t tv_kcore_command(uint32_t command, const uint32_t* entrySp) {
  return tv::rt::ServiceEntries::KcoreCommand(command, entrySp);
}
TV_SERVICE uint32_t tv_selector_service(uint32_t selector, const uint32_t* entrySp) {
  return tv::rt::ServiceEntries::Selector(selector, entrySp);
}
}
