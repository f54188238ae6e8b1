// The trace file: when KCORE_TRACE names a file, one line per service call
// (written when it returns, with its result), per Windows call through slot
// 1, per event and per run of the exit routine (written when they begin).
// Lines are indented by how deeply the calls nest, and flushed one by one so
// that a trace survives a crash.
//
//   slot 6 allocate(8) -> 0x9f2c1a0 from code+0x1b3
//   slot 3 kcore 0x8c8("C:\dir\set.ini", "...", "...", omitted) -> 0x9f2c2b0 "q" from code+0x2a0
//   slot 1 dll 3 SetWaitableTimer(0x10, 0x9f2c1a0, 0, 0, 0, 0) -> 0x1, 24 bytes of parameters
//   event unit 0x1601000c event 0(5, 0)
//   exit routine at code+0x812
#include <cstdarg>
#include <cstring>

#include "common/text.h"
#include "runtime/core/runtime.h"

namespace tv::rt {
namespace {

// Small values in decimal, others in hex.
std::string Number(uint32_t v) { return v < 10 ? StringPrintf("%u", v) : StringPrintf("0x%x", v); }

// A GBK text in quotes (QuotedText), or null.
std::string Quoted(uint32_t address) {
  if (address == 0) return "null";
  return QuotedText(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)));
}

std::string ByteSetText(uint32_t address) {
  if (address == 0) return "null";
  ByteSetHeader header;
  std::memcpy(&header, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
              sizeof header);
  return StringPrintf("bytes[%u]", header.length);
}

std::string Argument(const ArgTriple& t) {
  switch (t.type) {
    case kTypeOmitted:
      return t.low == 0 && t.high == 0 ? "omitted" : StringPrintf("?(0x%x, 0x%x)", t.low, t.high);
    case kTypeInt:
      return StringPrintf("%d", static_cast<int32_t>(t.low));
    case kTypeText:
      return Quoted(t.low);
    case kTypeByteSet:
      return ByteSetText(t.low);
    default:
      return StringPrintf("unit(0x%x, 0x%x, type 0x%x)", t.low, t.high, t.type);
  }
}

std::string Arguments(const ArgList& args) {
  std::string out = "(";
  for (uint32_t i = 0; i < args.count; ++i) out += (i ? ", " : "") + Argument(args.triples[i]);
  return out + ")";
}

std::string Inputs(const ServiceCall& call) {
  std::string out = "(";
  for (uint32_t i = 0; i < call.inputCount; ++i) out += (i ? ", " : "") + Number(call.inputs[i]);
  return out + ")";
}

const char* SlotName(uint32_t slot) {
  static const char* const kNames[] = {
      "fault",          "dll",         "library", "kcore",   "read property",
      "write property", "allocate",    "unused",  "release", "end program",
      "message loop",   "load window", "selector"};
  return slot < sizeof kNames / sizeof kNames[0] ? kNames[slot] : "?";
}

std::string Result(const ServiceCall& call) {
  const uint32_t r = call.result;
  switch (call.slot) {
    case kSlotRelease:
      return r == kReleased    ? "released"
             : r == kLeftAlone ? "left alone"
                               : "refused: no live block";
    case kSlotKcoreCommand:
      if (r != 0 && (call.side == kCmdProgramDir || call.side == kCmdReadSetting))
        return Number(r) + " " + Quoted(r);
      return Number(r);
    case kSlotReadProperty:
      if (r != 0 && call.inputs[2] == form::kTextProperty) return Number(r) + " " + Quoted(r);
      if (r != 0 && call.inputs[2] == form::kIconProperty) return Number(r) + " " + ByteSetText(r);
      return Number(r);
    default:
      return Number(r);
  }
}

// "slot N name[ side values](inputs or arguments) -> result".
std::string ServiceLine(const ServiceCall& call) {
  std::string line = StringPrintf("slot %u %s", call.slot, SlotName(call.slot));
  switch (call.slot) {
    case kSlotLibCommand:
      line += StringPrintf(" %u command 0x%x", call.side, call.command) + Arguments(call.args);
      break;
    case kSlotKcoreCommand:
      line += StringPrintf(" 0x%x", call.side) + Arguments(call.args);
      break;
    case kSlotSelector:
      line += StringPrintf(" %u", call.side) + Inputs(call);
      break;
    default:
      line += Inputs(call);
      break;
  }
  return line + " -> " + Result(call);
}

}  // namespace

void Runtime::Trace(const char* format, ...) {
  if (trace_ == nullptr) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(trace_, format, ap);
  va_end(ap);
  std::fputc('\n', trace_);
  std::fflush(trace_);
}

void Runtime::TraceNote(const std::string& note) {
  Trace("%s  %s", Indent().c_str(), note.c_str());
}

std::string Runtime::Indent() const {
  return std::string(2 * static_cast<size_t>(callDepth_), ' ');
}

void Runtime::TraceCall(const ServiceCall& call, const char* note) {
  if (trace_ == nullptr) return;
  const uint32_t codeBase = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(CodeBase()));
  std::string line;
  switch (call.kind) {
    case ServiceCall::Kind::kEvent:
      line = StringPrintf("event unit 0x%x event %u", call.unit, call.event) + Inputs(call);
      break;
    case ServiceCall::Kind::kExitRoutine:
      line = StringPrintf("exit routine at code+0x%x", call.result - codeBase);
      break;
    case ServiceCall::Kind::kService:
      line = ServiceLine(call);
      if (InsideCode(call.caller)) line += StringPrintf(" from code+0x%x", call.caller - codeBase);
      break;
  }
  if (note != nullptr) line += std::string(": ") + note;
  Trace("%s%s", Indent().c_str(), line.c_str());
}

void Runtime::TraceDllCall(uint32_t index, const uint32_t* args, uint32_t popped, uint32_t result) {
  std::string line = StringPrintf("slot 1 dll %u %s(", index, DllName(index).c_str());
  const uint32_t shown = popped % 4 == 0 && popped <= 32 ? popped / 4 : 0;
  for (uint32_t i = 0; i < shown; ++i) line += (i ? ", " : "") + Number(args[i]);
  line += ") -> " + Number(result) +
          StringPrintf(", %d bytes of parameters", static_cast<int32_t>(popped));
  Trace("%s%s", Indent().c_str(), line.c_str());
}

}  // namespace tv::rt
