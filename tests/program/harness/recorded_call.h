// What the program asked for, as the fake platform records it: one Call per
// service call (every slot but 1), per call of one of the eight Windows
// functions, per event raised and per run of the exit routine, in the order
// the calls began. Texts are copied when the call is made, so a record stays
// readable after the program has released them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tv::harness {

enum class CallKind {
  kFault,          // slot 0: ints {fault number}
  kWindowsApi,     // slot 1: number = DLL-command index, name = the function, ints = its parameters
  kLibrary,        // slot 2: library, number = command, args
  kKcore,          // slot 3: number = command, args
  kReadProperty,   // slot 4: ints {window, unit, property, fourth}
  kWriteProperty,  // slot 5: ints {window, unit, property, fourth, low, high}; text = the text
                   // written (property 8)
  kAllocate,       // slot 6: ints {size}; result = the block
  kRelease,        // slot 8: ints {address}; result = rt::ReleaseOutcome
  kEndProgram,     // slot 9: ints {argument}
  kMessageLoop,    // slot 10: ints {argument}
  kLoadWindow,     // slot 11: ints {window}
  kSelector,       // slot 12: number = selector, ints {routine}
  kEvent,          // unit, number = event, ints = its arguments; delivered
  kExitRoutine,    // the runtime runs the exit routine; result = its address
  kError,          // the runtime showed an error: text = the message
};

// One argument of a runtime command, with its text or byte set copied.
struct CallArg {
  uint32_t low = 0, high = 0, type = 0;
  std::optional<std::string> text;  // a text argument (nullopt for a null address)
  std::vector<uint8_t> bytes;       // a byte-set argument's bytes
};

struct Call {
  CallKind kind = CallKind::kFault;
  uint32_t number = 0;                    // command, selector, event, DLL-command index
  uint32_t library = 0;                   // kLibrary
  uint32_t unit = 0;                      // kEvent
  bool delivered = false;                 // kEvent: its handler ran
  std::string name;                       // kWindowsApi: the function's name
  std::vector<uint32_t> ints;             // stack inputs, Windows parameters, event arguments
  std::vector<CallArg> args;              // kLibrary, kKcore: the argument list
  std::optional<std::string> text;        // kWriteProperty of a text; kError message
  std::optional<std::string> resultText;  // a text result (kcore 0x104, 0x8c8; text property read)
  std::optional<std::vector<uint8_t>> resultBytes;  // a byte-set result (icon property read)
  int64_t wide = 0;                                 // SetWaitableTimer: the due time it was given
  uint32_t result = 0;
  int64_t time = 0;  // virtual clock when the call began, 100-ns units
  int depth = 0;     // how many recorded calls it runs inside

  // A readable form without addresses that change from run to run, e.g.
  //   kcore 0x8c8("C:\Tarvolin\set.ini", "...", "...", omitted) -> "x"
  //   sysutil 0x28(65552, 65568, 1, 13) -> 1
  //   keybd_event(0x41, 0x1e, 0, 0)
  //   write property(0x52010001, 0x1601000c, 8, -1, "...")
  //   event 0x1601000c 0(1, 0)
  std::string Describe() const;
};

// Calls of one kind, in order.
std::vector<Call> OnlyKind(const std::vector<Call>& calls, CallKind kind);
// Describe() of each call.
std::vector<std::string> Describe(const std::vector<Call>& calls);

}  // namespace tv::harness
