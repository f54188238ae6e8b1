// Inputs the image writer refuses. Each case adds one bad fixture object to
// the two good ones; the build must fail, and every expected error line must
// name the object, the relocation type or section and the symbol.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

// One bad object and the errors it must cause. An inner list describes a single line, so texts
// that must occur together belong in the same list.
struct RejectCase {
  const char* name;
  const char* object;  // the bad fixture
  // Each entry: texts that one single error line must all contain.
  std::vector<std::vector<std::string>> lines;
};

// Several cases share one object: it is linked anew for each, and each case looks only for its own
// lines, so further errors from the same object do no harm. Where the offset would depend on the
// generated code, the text stops at ".text+0x".
const RejectCase kCases[] = {
    {"initialised data",
     "bad_data",
     {{"bad_data.o: section .data.Counter", "initialised writable data"},
      {"bad_data.o: .text+0x", "R_386_32 'Counter'", "section .data.Counter"}}},
    {"jump table",
     "bad_jump_table",
     {{"bad_jump_table.o: .rodata+0x00000000", "R_386_32 '.text'", "jump tables"},
      {"bad_jump_table.o: .rodata+0x00000020", "R_386_32 '.text'", "jump tables"},
      {"bad_jump_table.o: .text+0x", "R_386_32 '.rodata+0x0'", "no data object",
       "(routine 'PickText')"}}},
    // What the compiler makes on its own, and a constant the list does not
    // name: each error names the item and the routine that refers to it.
    {"switch value table",
     "bad_made_constants",
     {{"bad_made_constants.o: .text+0x", "routine 'PickFlags' refers to 'CSWTCH.",
       "not one of the image's const items"}}},
    {"floating-point literal",
     "bad_made_constants",
     {{"bad_made_constants.o: .text+0x", "routine 'ScalesValue' refers to a constant of ",
       "not one of the image's const items"}}},
    {"string literal",
     "bad_made_constants",
     {{"bad_made_constants.o: .text+0x", "routine 'PassesLiteral' refers to the text \"made here\"",
       "not one of the image's const items"}}},
    {"named constant not in the list",
     "bad_made_constants",
     {{"bad_made_constants.o: .text+0x",
       "routine 'PassesStrayText' refers to '(anonymous namespace)::kStrayText' (6 bytes: 73 74 "
       "72 61 79 00)",
       "not one of the image's const items"}}},
    {"listed items out of their order",
     "bad_listed_items",
     {{"bad_listed_items.o: .text+0x", "R_386_32 'SettingsSection'",
       "routine 'PassesSectionLate' refers to const item 'SettingsSection' first after "
       "'OffSoundSuffix', but the image's const items list it before"}}},
    {"second definition of a listed item",
     "bad_listed_items",
     {{"bad_listed_items.o: .text+0x", "routine 'PassesOwnTipText'",
       "a second constant named 'TrayTipText'"}}},
    // Only the external definition at global scope is the listed item.
    {"routine's own static named as a listed item",
     "bad_namesakes",
     {{"bad_namesakes.o: .text+0x",
       "routine 'PassesOwnEmptyText' refers to 'PassesOwnEmptyText()::EmptyText' (1 bytes: 00), "
       "which is not one of the image's const items: a second constant named 'EmptyText', "
       "local to its file"}}},
    {"file's own constant named as a listed item nothing else uses",
     "bad_namesakes",
     {{"bad_namesakes.o: .text+0x",
       "routine 'PassesFileStatusText' refers to 'StatusOnText' (3 bytes: bf aa 00), which is "
       "not one of the image's const items: a second constant named 'StatusOnText'"}}},
    {"undefined ordinary routine",
     "bad_undefined",
     {{"bad_undefined.o: .text+0x", "R_386_PC32 'MissingRoutine()'", "undefined symbol"}}},
    {"service slot without a stub",
     "bad_reserved",
     {{"bad_reserved.o: .text+0x", "R_386_PC32 '__tv_slot7'", "no service stub"}}},
    {"unknown DLL command", "bad_reserved", {{"R_386_32 '__tv_dll_Unknown'", "not a DLL command"}}},
    {"kcore as a library index",
     "bad_reserved",
     {{"R_386_32 '__tv_lib_kcore'", "own service slot"}}},
    {"unit id not in lower-case hex",
     "bad_reserved",
     {{"R_386_32 '__tv_unit_5201000A'", "8 lower-case hexadecimal digits"}}},
    {"type code of no unit kind",
     "bad_reserved",
     {{"R_386_32 '__tv_type_00010063'", "not the type code of a unit kind"}}},
    {"service slot taken as an address",
     "bad_reserved",
     {{"R_386_32 '__tv_slot8'", "never taken as an address"}}},
    {"global not in the table",
     "bad_globals",
     {{"bad_globals.o: .text+0x", "R_386_32 'NotAGlobal'", "not in the globals table"}}},
    {"global wider than its place",
     "bad_globals",
     {{"R_386_32 'tv::ActionReady'", "larger than 4 bytes"}}},
    {"reference into the middle of a text",
     "bad_middle",
     {{"bad_middle.o: .text+0x", "R_386_32 '.LC0+0x6'", "middle of the text \"hello world\"",
       "(routine 'PassesTextTail')"}}},
    {"reference into the middle of a data object",
     "bad_middle",
     {{"R_386_32 '.rodata.", "+0x4'", "middle of the data object '(anonymous namespace)::kPair'"}}},
};

// True when the line contains every part, in whatever order; an empty list of parts matches any
// line.
bool LineHasAll(const std::string& line, const std::vector<std::string>& parts) {
  for (const std::string& p : parts) {
    if (line.find(p) == std::string::npos) return false;
  }
  return true;
}

TEST(RejectTest, EachBadInputFailsWithNamedErrors) {
  for (const RejectCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<tv::mkimage::ObjectFile> objects = fx::GoodObjects();
    // The bad object goes last, behind a set that links without errors by itself, so the failure
    // comes from adding it.
    objects.push_back(fx::Object(c.object));
    tv::mkimage::LinkedCode linked;
    std::vector<std::string> errors;
    // An ASSERT, because an accepted object leaves no errors worth searching.
    ASSERT_FALSE(tv::mkimage::LinkCode(objects, &linked, &errors));
    for (const std::vector<std::string>& parts : c.lines) {
      // One line has to hold all the parts; spread over two lines they do not count.
      bool found = std::any_of(errors.begin(), errors.end(),
                               [&](const std::string& e) { return LineHasAll(e, parts); });
      EXPECT_TRUE(found) << "expected a line with: " << parts.front() << "\n" << fx::Joined(errors);
    }
    // Only the bad object is blamed.
    const std::string blamed = std::string(c.object) + ".o: ";
    // The prefix is tested at position 0, for example "bad_data.o: ". An error that starts with
    // the name of a good object fails the case even if the expected lines are there.
    for (const std::string& e : errors) EXPECT_EQ(e.rfind(blamed, 0), 0u) << e;
  }
}

// A namesake is refused also where the code uses no other constant of its
// name, so nothing else would stand for the listed item.
TEST(RejectTest, NamesakeIsNoListedItemWhenTheRealOneIsUnused) {
  // Uses fx_entry_only in place of the good objects, so the namesakes meet none of the constants
  // that those bring along.
  tv::mkimage::LinkedCode linked;
  std::vector<std::string> errors;
  ASSERT_FALSE(
      tv::mkimage::LinkCode(fx::Objects({"fx_entry_only", "bad_namesakes"}), &linked, &errors));
  for (const char* routine : {"PassesOwnEmptyText", "PassesFileStatusText"}) {
    // Naming the routine ties the refusal to one reference; an error about the other routine
    // cannot stand in for it.
    const std::string refused = std::string("routine '") + routine + "' refers to '";
    const bool found = std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
      return LineHasAll(
          e, {"bad_namesakes.o: .text+0x", refused, "which is not one of the image's const items"});
    });
    EXPECT_TRUE(found) << refused << "\n" << fx::Joined(errors);
  }
}

TEST(RejectTest, ErrorsComeSortedAndTheSameOnEveryRun) {
  // Good and bad objects are mixed, and the names are not in alphabetical order: bad_reserved
  // comes before bad_data. Errors merely listed in input order would therefore fail the sorting
  // check.
  std::vector<tv::mkimage::ObjectFile> objects =
      fx::Objects({"bad_reserved", "fx_window", "bad_middle", "fx_helpers", "bad_data",
                   "fx_constants", "bad_made_constants"});
  tv::mkimage::LinkedCode linked;
  std::vector<std::string> first, second;
  ASSERT_FALSE(tv::mkimage::LinkCode(objects, &linked, &first));
  // The second run gets the same linked object again, so whatever the first run left in it must
  // not change the messages.
  ASSERT_FALSE(tv::mkimage::LinkCode(objects, &linked, &second));
  EXPECT_TRUE(std::is_sorted(first.begin(), first.end())) << fx::Joined(first);
  // Compares texts and order alike, so an order that varies from run to run, such as one based on
  // addresses, would be caught.
  EXPECT_EQ(first, second);
  // Linking has to go on after the first problem and gather the rest, across sections and objects.
  EXPECT_GE(first.size(), 10u) << "every error, not only the first";
}

TEST(RejectTest, RoutineDefinedInTwoObjectsIsAnError) {
  tv::mkimage::LinkedCode linked;
  std::vector<std::string> errors;
  // The first three objects are the good set, which already has a StartImage; fx_entry_only brings
  // the second.
  ASSERT_FALSE(tv::mkimage::LinkCode(
      fx::Objects({"fx_window", "fx_helpers", "fx_constants", "fx_entry_only"}), &linked, &errors));
  // The object name, the routine and the reason must share one line, and the object named is the
  // later of the two that define the routine.
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
    return LineHasAll(e, {"fx_entry_only.o", "'StartImage()'", "defined twice"});
  })) << fx::Joined(errors);
}

}  // namespace
