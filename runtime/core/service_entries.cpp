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
void tv_slot2_entry();
void tv_slot3_entry();
void tv_slot12_entry();
TV_SERVICE uint64_t tv_dll_lookup(uint32_t index, const uint32_t* entrySp);
TV_SERVICE void tv_dll_returned(uint32_t popped, uint32_t result);
TV_SERVICE uint32_t tv_library_command(uint32_t library, uint32_t command, const uint32_t* entrySp);
TV_SERVICE uint32_t tv_kcore_command(uint32_t command, const uint32_t* entrySp);
TV_SERVICE uint32_t tv_selector_service(uint32_t selector, const uint32_t* entrySp);
}

// entrySp is the caller's stack pointer at the stub: entrySp[0] is the return
// address, entrySp[1] the first stack input.
//
// Slot 1 looks the function up, puts the stack back as the caller left it
// and, untraced, jumps: the Windows function sees the caller's return address
// and parameters and removes the parameters itself.
//
// Traced, the stub calls the function from a frame of its own below the
// caller's stack, with a copy of the caller's first TV_SLOT1_COPIED_WORDS
// stack words as its parameters, so that it can log the call once it returns. The
// function removes what it removes from the copy; the stub then moves the
// caller's stack pointer on by exactly as many bytes and goes back with
// EAX:EDX as the function left them. It never writes at or above the
// caller's stack pointer, so a function that removes more bytes than it was
// given leaves the caller's saved registers alone, as it does untraced.
// EBP anchors the frame: the function keeps it, whatever it removes.
// The traced frame below the saved EBP: three scratch words (EAX, EDX, the
// caller's stack pointer after the call), then the copied words.
#define TV_SLOT1_COPIED_WORDS 16
#define TV_SLOT1_FRAME_BYTES 76
static_assert(TV_SLOT1_FRAME_BYTES == 4 * (3 + TV_SLOT1_COPIED_WORDS), "the traced frame");
asm(".text\n"
    ".globl " TV_SYM(tv_slot1_entry) "\n"
    TV_SYM(tv_slot1_entry) ":\n"
    "  movl %esp, %ecx\n"
    "  pushl %ecx\n"
    "  pushl %eax\n"
    "  call " TV_SYM(tv_dll_lookup) "\n"  // EAX = the function, EDX = 1 when traced
    "  addl $8, %esp\n"
    "  testl %edx, %edx\n"
    "  jnz 1f\n"
    "  jmp *%eax\n"
    "1:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"  // [ebp] caller's EBP, [ebp+4] return address, [ebp+8] inputs
    "  subl $" TV_STR(TV_SLOT1_FRAME_BYTES) ", %esp\n"
    "  movl $" TV_STR(TV_SLOT1_COPIED_WORDS) ", %ecx\n"
    "2:\n"
    "  movl 4(%ebp,%ecx,4), %edx\n"  // word ecx-1 of the caller's inputs
    "  movl %edx, -4(%esp,%ecx,4)\n"
    "  decl %ecx\n"
    "  jnz 2b\n"
    "  call *%eax\n"
    "  movl %esp, %ecx\n"
    "  leal -" TV_STR(TV_SLOT1_FRAME_BYTES) "(%ebp), %esp\n"
    "  subl %esp, %ecx\n"  // the bytes of parameters the function removed
    "  movl %eax, -4(%ebp)\n"
    "  movl %edx, -8(%ebp)\n"
    "  leal 8(%ebp,%ecx), %edx\n"  // the caller's stack pointer after the call
    "  movl %edx, -12(%ebp)\n"
    "  pushl %eax\n"
    "  pushl %ecx\n"
    "  call " TV_SYM(tv_dll_returned) "\n"
    "  movl 4(%ebp), %ecx\n"
    "  movl -4(%ebp), %eax\n"
    "  movl -8(%ebp), %edx\n"
    "  leal -12(%ebp), %esp\n"
    "  movl (%ebp), %ebp\n"
    "  popl %esp\n"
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

// A traced Windows call in flight: what its log line needs once it returns.
// Calls nest (a Windows function may run handlers that call slot 1).
struct PendingDllCall {
  uint32_t index;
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

  // The function's address; bit 32 set when the call is to be traced (the
  // stub then calls it and reports back through DllReturned).
  static uint64_t DllLookup(uint32_t index, const uint32_t* entrySp) {
    Runtime* rt = Runtime::Current();
    if (rt == nullptr || index >= rt->dllFunctions_.size())
      Fatal(rt, "The program called DLL command " + std::to_string(index) +
                    ", which it does not declare.");
    const uint64_t function = Address(rt->dllFunctions_[index]);
    if (!rt->Tracing() || g_pendingCount == kMaxPendingDllCalls) return function;
    PendingDllCall& pending = g_pending[g_pendingCount++];
    pending.index = index;
    std::memcpy(pending.args, entrySp + 1, sizeof pending.args);
    return function | uint64_t{1} << 32;
  }

  // A traced call has returned, having removed `popped` bytes of parameters.
  static void DllReturned(uint32_t popped, uint32_t result) {
    Runtime* rt = Runtime::Current();
    if (g_pendingCount == 0) Fatal(rt, "a Windows call returned that the runtime did not make");
    const PendingDllCall pending = g_pending[--g_pendingCount];
    if (rt != nullptr) rt->TraceDllCall(pending.index, pending.args, popped, result);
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
TV_SERVICE uint64_t tv_dll_lookup(uint32_t index, const uint32_t* entrySp) {
  return tv::rt::ServiceEntries::DllLookup(index, entrySp);
}
TV_SERVICE void tv_dll_returned(uint32_t popped, uint32_t result) {
  tv::rt::ServiceEntries::DllReturned(popped, result);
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
