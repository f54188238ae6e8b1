/*
 * Reduces compiler symbol names to the bare names the image writer matches on, and splits reserved
 * names into a kind and the text after the prefix. PlainName chains the steps: demangle, cut the
 * parameter list, cut the qualification. ParseReserved expects its result, and ParseHex8 reads
 * fixed-width hex text.
 */
#include "tools/mkimage/symbol_names.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

#include "image/code/contract.h"

namespace tv::mkimage {
namespace {

// Removes a trailing parameter list "(...)" (with nested parentheses).
std::string StripParameters(const std::string& name) {
  // A name that does not end in a parenthesis, such as "f() const", is returned whole.
  if (name.empty() || name.back() != ')') return name;
  int depth = 0;
  // Scans from the end to find the parenthesis that opens the last list: for "f(void (*)(int))"
  // the depth returns to 0 only at the first "(", which leaves "f".
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] == ')') ++depth;
    if (name[i] == '(' && --depth == 0) return name.substr(0, i);
  }
  return name;
}

// Removes namespace and class qualification outside template arguments.
std::string StripQualification(const std::string& name) {
  int angle = 0;
  for (size_t i = name.size(); i-- > 1;) {
    if (name[i] == '>') ++angle;
    if (name[i] == '<') --angle;
    // Stops at the last "::" outside angle brackets, so "ns::Get<a::B>" gives "Get<a::B>".
    if (angle == 0 && name[i] == ':' && name[i - 1] == ':') return name.substr(i + 1);
  }
  return name;
}

}  // namespace

std::string DemangledName(const std::string& raw) {
  if (raw.compare(0, 2, "_Z") != 0) return raw;
  int status = 0;
  char* text = abi::__cxa_demangle(raw.c_str(), nullptr, nullptr, &status);
  // Text that cannot be demangled is kept raw, so a name is still there for lookups and messages.
  if (status != 0 || text == nullptr) return raw;
  std::string result(text);
  // The demangler allocates its result with malloc, so it is copied and then freed here.
  std::free(text);
  return result;
}

std::string PlainName(const std::string& raw) {
  // Parameters must go first: in "f(ns::T)" the last "::" lies inside the list, and cutting there
  // would leave "T)".
  return StripQualification(StripParameters(DemangledName(raw)));
}

ReservedSymbol ParseReserved(const std::string& plainName) {
  struct Prefix {
    const char* text;
    ReservedKind kind;
  };
  static const Prefix kPrefixes[] = {
      {TV_UNIT_PREFIX, ReservedKind::kUnitId},      {TV_DLL_PREFIX, ReservedKind::kDllCommand},
      {TV_LIB_PREFIX, ReservedKind::kLibrary},      {TV_TYPE_PREFIX, ReservedKind::kTypeCode},
      {TV_SLOT_PREFIX, ReservedKind::kServiceSlot},
  };
  for (const Prefix& p : kPrefixes) {
    size_t n = std::strlen(p.text);
    if (plainName.compare(0, n, p.text) == 0) return {p.kind, plainName.substr(n)};
  }
  return {};
}

bool ParseHex8(const std::string& text, uint32_t* out) {
  // Exactly eight digits fill 32 bits, so the shifts below lose nothing. "0000001f" gives 31;
  // capital letters are refused, and *out is written only on success.
  if (text.size() != 8) return false;
  uint32_t value = 0;
  for (char c : text) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
    value = value << 4 | digit;
  }
  *out = value;
  return true;
}

}  // namespace tv::mkimage
