// Plain names: how the writer matches the routines, globals and reserved
// symbols of C++ program code.
#include "tools/mkimage/symbol_names.h"

#include <gtest/gtest.h>

namespace {

using tv::mkimage::ParseReserved;
using tv::mkimage::PlainName;
using tv::mkimage::ReservedKind;

// Mangled and plain spellings must end in the same bare name: namespaces, template arguments and
// parameter types are dropped, so overloads of a routine become indistinguishable here. Text that
// does not demangle, such as "_Z" or ".LC0", comes back unchanged rather than empty.
TEST(SymbolNamesTest, PlainNameDropsQualificationAndParameters) {
  struct Case {
    const char* raw;
    const char* plain;
  } cases[] = {
      {"StartImage", "StartImage"},                          // extern "C"
      {"_Z10StartImagev", "StartImage"},                     // StartImage()
      {"_ZN2tv17TabActionHotkeyIdE", "TabActionHotkeyId"},   // tv::TabActionHotkeyId
      {"_ZN2tv4code14DispatchHotkeyEii", "DispatchHotkey"},  // tv::code::DispatchHotkey(int, int)
      {"_ZN12_GLOBAL__N_16HelperEPFvvE", "Helper"},  // (anonymous namespace)::Helper(void (*)())
      {"_ZN2tv5ValueIiE3getEv", "get"},              // tv::Value<int>::get()
      {"_Z", "_Z"},                                  // not a valid mangled name
      {".LC0", ".LC0"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainName(c.raw), c.plain) << c.raw;
}

// The argument is whatever follows the matched prefix, and the slot prefix has no underscore
// before its number, so "__tv_slot12" yields "12". An unknown "__tv_" name is no error: it gives
// kNone with an empty argument, just like an ordinary routine name.
TEST(SymbolNamesTest, ReservedPrefixesSplitIntoKindAndArgument) {
  struct Case {
    const char* name;
    ReservedKind kind;
    const char* argument;
  } cases[] = {
      {"__tv_unit_52010001", ReservedKind::kUnitId, "52010001"},
      {"__tv_dll_keybd_event", ReservedKind::kDllCommand, "keybd_event"},
      {"__tv_lib_misc", ReservedKind::kLibrary, "misc"},
      {"__tv_type_0001000a", ReservedKind::kTypeCode, "0001000a"},
      {"__tv_slot12", ReservedKind::kServiceSlot, "12"},
      {"__tv_other", ReservedKind::kNone, ""},
      {"MissingRoutine", ReservedKind::kNone, ""},
  };
  for (const Case& c : cases) {
    tv::mkimage::ReservedSymbol r = ParseReserved(c.name);
    EXPECT_EQ(r.kind, c.kind) << c.name;
    EXPECT_EQ(r.argument, c.argument) << c.name;
  }
}

// The refused inputs differ from a good one in a single respect: an upper-case digit, seven
// digits, nine digits, a letter beyond f, and no text. What v holds after a refusal is not
// checked.
TEST(SymbolNamesTest, Hex8TakesExactlyEightLowerCaseDigits) {
  uint32_t v = 0;
  EXPECT_TRUE(tv::mkimage::ParseHex8("1601000c", &v));
  EXPECT_EQ(v, 0x1601000cu);
  for (const char* bad : {"1601000C", "1601000", "1601000c0", "1601000g", ""}) {
    EXPECT_FALSE(tv::mkimage::ParseHex8(bad, &v)) << bad;
  }
}

}  // namespace
