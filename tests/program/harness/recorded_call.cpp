/*
 * Renders recorded calls as one-line texts that tests can compare or print. Call::Describe picks a
 * form by kind; helpers format numbers, texts and argument lists, and the Windows functions and
 * property accesses get their own forms because some of their values are addresses or depend on
 * the property. The other two functions filter and describe whole recordings, keeping their order.
 */
#include "tests/program/harness/recorded_call.h"

#include <cstdarg>
#include <cstdio>

#include "common/text.h"
#include "image/code/contract.h"

namespace tv::harness {
namespace {

// All bits set prints as -1, values below 10 as decimal and the rest as hex: 9 gives 9, 10 gives
// 0xa.
std::string Number(uint32_t v) {
  if (v == 0xFFFFFFFFu) return "-1";
  return v < 10 ? StringPrintf("%u", v) : StringPrintf("0x%x", v);
}

// A missing text prints as a bare null, which keeps it apart from an empty text.
std::string Quoted(const std::optional<std::string>& text) {
  return text ? QuotedText(*text) : "null";
}

std::string List(const std::vector<std::string>& items) {
  std::string out = "(";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + ")";
}

std::string Numbers(const std::vector<uint32_t>& values) {
  std::vector<std::string> items;
  for (uint32_t v : values) items.push_back(Number(v));
  return List(items);
}

// Integers print signed and in decimal here, unlike Number: 16 gives 16, not 0x10. An unlisted
// type shows its raw low and high dwords and the type code.
std::string Argument(const CallArg& a) {
  switch (a.type) {
    case kTypeOmitted:
      return "omitted";
    case kTypeInt:
      return StringPrintf("%d", static_cast<int32_t>(a.low));
    case kTypeText:
      return Quoted(a.text);
    case kTypeByteSet:
      return StringPrintf("bytes[%zu]", a.bytes.size());
    default:
      return StringPrintf("unit(0x%x, 0x%x, 0x%x)", a.low, a.high, a.type);
  }
}

std::string Arguments(const std::vector<CallArg>& args) {
  std::vector<std::string> items;
  for (const CallArg& a : args) items.push_back(Argument(a));
  return List(items);
}

std::string LibraryName(uint32_t library) {
  if (library == 1) return "sysutil";
  if (library == 2) return "misc";
  return StringPrintf("library %u", library);
}

std::string DescribeApi(const Call& c) {
  std::vector<std::string> items;
  for (uint32_t v : c.ints) items.push_back(Number(v));
  // The second parameter is a pointer, so its address is replaced by the due time kept in wide; a
  // relative time of one millisecond shows as due -10000.
  if (c.name == "SetWaitableTimer" && items.size() > 1)
    items[1] = StringPrintf("due %lld", static_cast<long long>(c.wide));
  // Here too the second parameter is a pointer, to the handle array; the low 32 bits of wide are
  // shown in brackets instead.
  if (c.name == "MsgWaitForMultipleObjects" && items.size() > 1)
    items[1] = "[" + Number(static_cast<uint32_t>(c.wide)) + "]";
  std::string out = c.name + List(items);
  // These two functions return void, so a result would be meaningless.
  if (c.name != "keybd_event" && c.name != "mouse_event") out += " -> " + Number(c.result);
  return out;
}

std::string DescribeRead(const Call& c) {
  std::string out = "read property" + Numbers(c.ints) + " -> ";
  // ints[2] is the property. For property 8 a zero result without a text means a null text and
  // prints null, where other properties would print 0.
  if (c.resultText || (c.ints.size() > 2 && c.ints[2] == 8 && c.result == 0))
    return out + Quoted(c.resultText);
  if (c.resultBytes) return out + StringPrintf("bytes[%zu]", c.resultBytes->size());
  // Property 20 also reads as null when its result is zero and no bytes were recorded.
  return out + (c.result == 0 && c.ints.size() > 2 && c.ints[2] == 20 ? "null" : Number(c.result));
}

std::string DescribeWrite(const Call& c) {
  std::vector<std::string> items;
  for (size_t i = 0; i < c.ints.size() && i < 4; ++i) items.push_back(Number(c.ints[i]));
  // For property 8 the low dword stands for the text, so the copied text replaces both value
  // dwords and the list has five items instead of six.
  if (c.ints.size() > 2 && c.ints[2] == 8) {
    items.push_back(Quoted(c.text));
  } else {
    for (size_t i = 4; i < c.ints.size(); ++i) items.push_back(Number(c.ints[i]));
  }
  return "write property" + List(items);
}

}  // namespace

std::string Call::Describe() const {
  switch (kind) {
    case CallKind::kFault:
      return "fault" + Numbers(ints);
    case CallKind::kWindowsApi:
      return DescribeApi(*this);
    case CallKind::kLibrary:
      return LibraryName(library) + StringPrintf(" 0x%x", number) + Arguments(args) + " -> " +
             Number(result);
    case CallKind::kKcore:
      // A copied text takes precedence over the numeric result, which would otherwise be just its
      // address.
      return StringPrintf("kcore 0x%x", number) + Arguments(args) + " -> " +
             (resultText ? Quoted(resultText) : Number(result));
    case CallKind::kReadProperty:
      return DescribeRead(*this);
    case CallKind::kWriteProperty:
      return DescribeWrite(*this);
    case CallKind::kAllocate:
      // Only the size is shown; the resulting block address is left out because it can differ
      // between runs.
      return "allocate" + Numbers(ints);
    case CallKind::kRelease:
      return "release" + Numbers(ints);
    case CallKind::kEndProgram:
      return "end program" + Numbers(ints);
    case CallKind::kMessageLoop:
      return "message loop" + Numbers(ints);
    case CallKind::kLoadWindow:
      return "load window" + Numbers(ints);
    case CallKind::kSelector:
      // The routine in ints is left out for the same reason.
      return StringPrintf("selector %u", number);
    case CallKind::kEvent:
      return StringPrintf("event 0x%x %u", unit, number) + Numbers(ints) +
             (delivered ? "" : " not delivered");
    case CallKind::kExitRoutine:
      return "exit routine";
    case CallKind::kError:
      return "error: " + text.value_or("");
  }
  // Reached only by a kind outside the enumerators above; with no default case, the compiler can
  // warn when a new one is not handled.
  return "?";
}

// The result holds copies, so it stays valid if the source recording later grows.
std::vector<Call> OnlyKind(const std::vector<Call>& calls, CallKind kind) {
  std::vector<Call> out;
  for (const Call& c : calls)
    if (c.kind == kind) out.push_back(c);
  return out;
}

std::vector<std::string> Describe(const std::vector<Call>& calls) {
  std::vector<std::string> out;
  for (const Call& c : calls) out.push_back(c.Describe());
  return out;
}

}  // namespace tv::harness
