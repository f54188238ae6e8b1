// Symbol names as the image writer matches them.
//
// The program code is C++, so its routines and globals carry mangled names
// (tv::TabActionHotkeyId is _ZN2tv17TabActionHotkeyIdE). The writer matches
// the names of the handler routines, the entry and the globals table by the
// plain name: demangled, without namespace qualification and without the
// parameter list. Reserved symbols (identifiers and service slots) are
// matched by their plain name as well, so extern "C" is not required.
#pragma once

#include <cstdint>
#include <string>

namespace tv::mkimage {

// The demangled name (the raw name when it is not a mangled C++ name).
std::string DemangledName(const std::string& raw);

// The demangled name without qualification and parameter list.
std::string PlainName(const std::string& raw);

// What a reserved symbol asks for.
enum class ReservedKind { kNone, kUnitId, kDllCommand, kLibrary, kTypeCode, kServiceSlot };

struct ReservedSymbol {
  ReservedKind kind = ReservedKind::kNone;
  std::string argument;  // the part after the prefix
};

// Splits a plain name into its reserved prefix and argument; kind kNone when
// the name carries no reserved prefix.
ReservedSymbol ParseReserved(const std::string& plainName);

// Parses exactly eight lower-case hexadecimal digits.
bool ParseHex8(const std::string& text, uint32_t* out);

}  // namespace tv::mkimage
