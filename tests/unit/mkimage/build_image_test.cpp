// The whole image from the fixture objects: it reads back with every check,
// its segments carry what the linking produced, the entry and the window's
// event bindings point at the right routines; and what only the whole image
// can reject (missing routines, unit ids the window does not hold).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "image/image.h"
#include "image/program_tables.h"
#include "window/form.h"

namespace {

using tv::image::ProgramImage;

// Builds an image from the good fixtures and reads the bytes back, so writer and reader have to
// agree. The segments that come back are compared mainly with built.linked, the linking result
// that BuildImage hands out beside the bytes.
TEST(BuildImageTest, ImageReadsBackWithItsSegmentsEntryAndHandlers) {
  tv::mkimage::BuiltImage built;
  std::vector<std::string> errors;
  ASSERT_TRUE(tv::mkimage::BuildImage(fx::GoodObjects(), fx::DummyArt(), &built, &errors))
      << fx::Joined(errors);
  const tv::mkimage::LinkedCode& linked = built.linked;

  ProgramImage read;
  tv::FormatError err;
  // The window's own id is appended to the unit ids, so the list given to ReadImage covers the
  // window as well as its units.
  std::vector<uint32_t> ids = built.form.UnitIds();
  ids.push_back(built.form.windowId);
  ASSERT_TRUE(
      tv::image::ReadImage(tv::ByteSpan{built.bytes.data(), built.bytes.size()}, &read, &err, &ids))
      << err.Message();
  EXPECT_EQ(read.length, built.bytes.size());
  EXPECT_EQ(read.entryCodeOffset, fx::RoutineOffset(linked, "StartImage"));
  EXPECT_EQ(read.seg(tv::image::kConst).stored, linked.constData);
  // The expectation here is a fixed run of 0x34 (52) zero bytes, not something taken from the
  // linking result.
  EXPECT_EQ(read.seg(tv::image::kHelp).stored, std::vector<uint8_t>(0x34, 0));
  EXPECT_EQ(read.seg(tv::image::kCode).stored, linked.code);
  EXPECT_EQ(read.seg(tv::image::kCode).table, linked.table);
  // Variables take up room only at run time: the segment states kVarSize as its size while its
  // stored bytes stay empty.
  EXPECT_EQ(read.seg(tv::image::kVar).runtimeSize, tv::image::kVarSize);
  EXPECT_TRUE(read.seg(tv::image::kVar).stored.empty());
  EXPECT_EQ(read.seg(tv::image::kReloc).stored, tv::image::WriteRelocGroups(linked.groups));
  ASSERT_EQ(read.dllCommands.size(), tv::image::kDllCommandCount);
  EXPECT_EQ(read.libraries.size(), tv::image::kLibraryCount);

  tv::form::WindowForm form;
  // The form is parsed again from the stored segment instead of being taken from built.form, so
  // the bindings checked below are the ones that reached the image.
  const std::vector<uint8_t>& formBytes = read.seg(tv::image::kForm).stored;
  ASSERT_TRUE(tv::form::ReadForm(tv::ByteSpan{formBytes.data(), formBytes.size()}, &form, &err))
      << err.Message();
  // A row is looked up by unit and event together, because event 0 alone occurs for the window,
  // the tray button and the status label.
  struct Binding {
    uint32_t unit, event;
    const char* routine;
  } bindings[] = {
      {tv::form::kWindowAsUnitId, 0, "SetUpMainWindow"},
      {tv::form::kWindowAsUnitId, 9, "RestoreFromTray"},
      {tv::form::kWindowAsUnitId, 2, "SaveKeySettings"},
      {tv::window::kUnitTrayButton, 0, "HideToTray"},
      {tv::window::kUnitStatusLabel, 0, "DispatchHotkey"},
  };
  for (const Binding& b : bindings) {
    const tv::form::Unit* unit = form.Find(b.unit);
    // Find and Binding return pointers; the ASSERTs end the test before a null one is
    // dereferenced.
    ASSERT_NE(unit, nullptr) << b.routine;
    const tv::form::EventBinding* binding = unit->Binding(b.event);
    ASSERT_NE(binding, nullptr) << b.routine;
    EXPECT_EQ(binding->handlerOffset, fx::RoutineOffset(linked, b.routine)) << b.routine;
  }
}

struct ImageRejectCase {
  const char* name;
  // Stems for fx::Object, kept in the order in which the objects are passed to BuildImage.
  std::vector<const char*> objects;
  std::vector<std::string> expected;  // texts of separate error lines
};

TEST(BuildImageTest, RejectsWhatOnlyTheWholeImageCanCheck) {
  const ImageRejectCase cases[] = {
      {"no event handlers",
       {"fx_entry_only"},
       {"routine 'SetUpMainWindow' (window event handler): not found",
        "routine 'RestoreFromTray' (window event handler): not found",
        "routine 'SaveKeySettings' (window event handler): not found",
        "routine 'HideToTray' (window event handler): not found",
        "routine 'DispatchHotkey' (window event handler): not found"}},
      {"unit id the window does not hold",
       {"fx_window", "fx_helpers", "fx_constants", "bad_unit_unknown"},
       {"bad_unit_unknown.o: .text+0x0000000",
        "R_386_32 '__tv_unit_16019999': the window definition has no window or unit"}},
  };
  for (const ImageRejectCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<tv::mkimage::ObjectFile> objects;
    for (const char* stem : c.objects) objects.push_back(fx::Object(stem));
    // Fresh outputs for each case, so neither errors nor bytes of an earlier case can satisfy the
    // checks.
    tv::mkimage::BuiltImage built;
    std::vector<std::string> errors;
    ASSERT_FALSE(tv::mkimage::BuildImage(objects, fx::DummyArt(), &built, &errors));
    for (const std::string& text : c.expected) {
      // Each text may sit in a different error line; the two texts of the unit id case are not
      // required to share one.
      EXPECT_TRUE(
          std::any_of(errors.begin(), errors.end(),
                      [&](const std::string& e) { return e.find(text) != std::string::npos; }))
          << text << "\n"
          << fx::Joined(errors);
    }
    // A refused build must leave no partial image behind.
    EXPECT_TRUE(built.bytes.empty());
  }
}

}  // namespace
