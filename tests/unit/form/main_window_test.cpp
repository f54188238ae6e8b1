// The MainWindow definition against the window's published contents. Names
// and captions are written here in UTF-8 and converted to GBK with iconv, so
// the hex-escaped texts of the definition are checked by an independent
// encoder.
#include "window/main_window.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>

#include "tests/unit/form/form_test_util.h"
#include "window/form.h"

namespace tv::window {
namespace {

using form::Unit;

// Converts through iconv, which advances src and dst and lowers left and room as it goes. Twice
// the input plus 4 bytes is ample, because GBK needs at most two bytes a character. The unused
// tail is then cut off: "原键" is 6 bytes of UTF-8, gets 16 bytes of room, fills 4, leaves 12, and
// is resized to 4.
std::string Gbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  EXPECT_NE(reinterpret_cast<iconv_t>(-1), cd);
  std::string in = utf8, out(utf8.size() * 2 + 4, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t left = in.size(), room = out.size();
  EXPECT_NE(static_cast<size_t>(-1), iconv(cd, &src, &left, &dst, &room)) << utf8;
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

// Builds a new form on each call, so the tests share no state. The handler offsets compared
// further down (0x1000 to 0x5000) are the ones FakeHandlerOffset hands out.
form::WindowForm Built() {
  return BuildMainWindow(form::test::DummyArt(), form::test::FakeHandlerOffset);
}

struct UnitCase {
  uint32_t id;
  const char* name;
  uint32_t kind;
  int32_t left, top, width, height;
  const char* caption;  // nullptr: the kind stores none
  char align;           // 'c', 'l' or '-'
  uint32_t flags;
};

// In stored order, topmost first.
const UnitCase kUnits[] = {
    {0x16013774, "编辑框_忽悠_原键", form::kKindEdit, 240, 160, 50, 50, nullptr, 'c', 5},
    {0x16013773, "标签_忽悠_原键", form::kKindLabel, 180, 160, 50, 50, "原键", 'c', 1},
    {0x16013772, "编辑框_大地之缚_原键", form::kKindEdit, 240, 90, 50, 50, nullptr, 'c', 5},
    {0x16013770, "标签_大地之缚_原键", form::kKindLabel, 180, 89, 50, 50, "原键", 'c', 1},
    {0x1601000d, "按钮_托盘", form::kKindButton, 208, 248, 88, 45, "托盘", '-', 5},
    {0x1601000c, "标签_状态", form::kKindLabel, 16, 248, 88, 45, "状态：关闭", 'c', 1},
    {0x1601000b, "编辑框_忽悠_一键", form::kKindEdit, 120, 160, 50, 50, nullptr, 'c', 5},
    {0x1601000a, "编辑框_大地之缚_TAB", form::kKindEdit, 120, 90, 50, 50, nullptr, 'c', 5},
    {0x16010009, "标签_忽悠_一键", form::kKindLabel, 65, 160, 50, 50, "一键", 'c', 1},
    {0x16010008, "标签_大地之缚_TAB", form::kKindLabel, 65, 90, 50, 50, "TAB", 'c', 1},
    {0x16010007, "标签_选择所有单位", form::kKindLabel, 72, 20, 160, 50,
     "选择所有单位（DOTA2中键位）", 'l', 1},
    {0x16010006, "编辑框_选择所有单位", form::kKindEdit, 240, 20, 50, 50, nullptr, 'c', 5},
    {0x16010005, "图片框_选择所有单位", form::kKindPicture, 12, 20, 50, 50, nullptr, '-', 1},
    {0x16010004, "图片框_忽悠", form::kKindPicture, 12, 160, 50, 50, nullptr, '-', 1},
    {0x16010002, "图片框_大地之缚", form::kKindPicture, 12, 90, 50, 50, nullptr, '-', 1},
    {0x1601378a, "分组框_改键", form::kKindGroup, 3, 8, 295, 224, nullptr, '-', 1},
    {0x160153eb, "标签_版权_改键", form::kKindLabel, 156, 295, 144, 16, nullptr, 'l', 1},
};

TEST(MainWindow, UnitsInStackingOrderWithTheirNamesGeometryFlagsAndCaptions) {
  const form::WindowForm w = Built();
  // 17 rows of kUnits plus the window's own entry at index 0. The check is fatal because the loop
  // below indexes up to units[17].
  ASSERT_EQ(18u, w.units.size());
  for (size_t i = 0; i < std::size(kUnits); ++i) {
    const UnitCase& c = kUnits[i];
    // Skips the window entry, so row 0 is compared with units[1]. Rows are matched by position and
    // not by id, so a change of stacking order fails even if no unit itself changed.
    const Unit& u = w.units[i + 1];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.id, u.id);
    EXPECT_EQ(Gbk(c.name), u.name);
    EXPECT_EQ(c.kind, u.kind);
    EXPECT_EQ(c.left, u.left);
    EXPECT_EQ(c.top, u.top);
    EXPECT_EQ(c.width, u.width);
    EXPECT_EQ(c.height, u.height);
    EXPECT_EQ(c.flags, u.flags);
    // The unit list is flat: even the units drawn inside the group box's rectangle have no parent,
    // and the frame lists no children. Their left and top are therefore compared as stored, with
    // no frame offset added.
    EXPECT_EQ(0u, u.parent);
    EXPECT_TRUE(u.children.empty());
    if (c.caption) {
      EXPECT_EQ(Gbk(c.caption), u.caption);
    }
    if (c.align != '-') {
      EXPECT_EQ(c.align == 'c' ? form::kAlignCenter : form::kAlignLeft, u.align);
    }
  }
}

TEST(MainWindow, WindowEntryCaptionIconAndBindings) {
  const form::WindowForm w = Built();
  // The window is stored as the first unit under the special id kWindowAsUnitId. Its real id,
  // kMainWindowId, is kept in windowId.
  const Unit& win = w.units[0];
  EXPECT_EQ(kMainWindowId, w.windowId);
  EXPECT_EQ(form::kWindowAsUnitId, win.id);
  EXPECT_EQ(form::kKindWindow, win.kind);
  EXPECT_EQ("", win.name);
  EXPECT_EQ((std::vector<int32_t>{50, 50, 309, 339}),
            (std::vector<int32_t>{win.left, win.top, win.width, win.height}));
  EXPECT_EQ(1u, win.flags);
  EXPECT_EQ(Gbk("Zembra专用Tarvolin（2014-04-12）"), win.caption);
  // GBK length in bytes: 24 single-byte characters plus 4 double-byte ones (two ideographs and two
  // full-width brackets) give 24 + 8 = 32.
  EXPECT_EQ(32u, win.caption.size());
  EXPECT_EQ(form::test::DummyArt().programIcon, win.picture);
  EXPECT_EQ(0xFF000000u, win.backColor);
  // Fatal, because the next lines index three entries. The bindings are compared in stored order,
  // and their event numbers 0, 9 and 2 are not sorted.
  ASSERT_EQ(3u, win.events.size());
  EXPECT_EQ(0u, win.events[0].event);
  EXPECT_EQ(0x1000u, win.events[0].handlerOffset);  // SetUpMainWindow
  EXPECT_EQ(9u, win.events[1].event);
  EXPECT_EQ(0x2000u, win.events[1].handlerOffset);  // RestoreFromTray
  EXPECT_EQ(2u, win.events[2].event);
  EXPECT_EQ(0x3000u, win.events[2].handlerOffset);  // SaveKeySettings
}

TEST(MainWindow, OnlyTheTrayButtonAndTheStatusLabelBindEvent0) {
  const form::WindowForm w = Built();
  // Starts at 1 because the window entry has its own three bindings, checked in the test above.
  for (size_t i = 1; i < w.units.size(); ++i) {
    const Unit& u = w.units[i];
    if (u.id == kUnitTrayButton || u.id == kUnitStatusLabel) {
      ASSERT_EQ(1u, u.events.size());
      EXPECT_EQ(0u, u.events[0].event);
      // The two units must bind different handlers; swapping them would still leave one event 0 on
      // each, so the offset is what tells them apart.
      EXPECT_EQ(u.id == kUnitTrayButton ? 0x4000u : 0x5000u, u.events[0].handlerOffset);
    } else {
      EXPECT_TRUE(u.events.empty()) << std::hex << u.id;
    }
  }
}

TEST(MainWindow, KindBlocksOfEditBoxesLabelsPicturesAndTheFrame) {
  const form::WindowForm w = Built();
  const MainWindowArt art = form::test::DummyArt();
  for (const Unit& u : w.units) {
    SCOPED_TRACE(testing::Message() << std::hex << u.id);
    // Kinds not named in this chain, such as buttons and pictures, pass through the loop
    // unchecked; the pictures are compared by id after it.
    if (u.kind == form::kKindEdit) {
      EXPECT_EQ(0u, u.textColor);
      EXPECT_EQ(0x00FFFFFFu, u.backColor);
      // A key field takes a single character.
      EXPECT_EQ(1u, u.maxLength);
      form::FontInfo f;
      // Fatal, because the fields of f mean nothing if the font bytes could not be decoded.
      ASSERT_TRUE(form::DecodeLogFont(u.font, &f));
      // In a LOGFONT a negative height asks for a character height of 35 units, without the
      // internal leading a positive cell height would include.
      EXPECT_EQ(-35, f.height);
      EXPECT_EQ(400, f.weight);
      EXPECT_EQ(134, f.charSet);
      EXPECT_EQ("", f.faceName);
    } else if (u.kind == form::kKindLabel) {
      EXPECT_EQ(0u, u.textColor);
      EXPECT_EQ(0xFF000000u, u.backColor);
    } else if (u.kind == form::kKindGroup) {
      EXPECT_TRUE(u.emptyBlock);
      EXPECT_EQ("", u.caption);
    }
  }
  // The select-all row shows the program icon, the same picture as the window entry, so only the
  // other two rows have pictures of their own.
  EXPECT_EQ(art.programIcon, w.Find(0x16010005)->picture);
  EXPECT_EQ(art.shovelPicture, w.Find(0x16010004)->picture);
  EXPECT_EQ(art.netPicture, w.Find(0x16010002)->picture);
  EXPECT_EQ(w.units[0].picture, w.Find(0x16010005)->picture);
}

// The status label's stored caption is the switch-off text; the key fields
// are the edit boxes named after their settings keys.
TEST(MainWindow, NamedUnitsTheCodeUses) {
  const form::WindowForm w = Built();
  EXPECT_EQ(Gbk("状态：关闭"), w.Find(kUnitStatusLabel)->caption);
  EXPECT_EQ(form::kKindLabel, w.Find(kUnitStatusLabel)->kind);
  EXPECT_EQ(form::kKindButton, w.Find(kUnitTrayButton)->kind);
  // Pairs each edit box id that the code uses with its settings key. The unit's name must be the
  // prefix 编辑框_ followed by that key, so renaming a key or a box on one side only fails here.
  const struct {
    uint32_t id;
    const char* key;
  } fields[] = {{kUnitSelectAllField, "选择所有单位"},
                {kUnitNetKeyField, "大地之缚_原键"},
                {kUnitShovelKeyField, "忽悠_原键"},
                {kUnitNetHotkeyField, "大地之缚_TAB"},
                {kUnitShovelHotkeyField, "忽悠_一键"}};
  for (const auto& f : fields) {
    const Unit* u = w.Find(f.id);
    ASSERT_NE(nullptr, u) << f.key;
    EXPECT_EQ(Gbk(std::string("编辑框_") + f.key), u->name);
    EXPECT_EQ(form::kKindEdit, u->kind);
  }
  // insert() reports false in second for an id already present, so the first repeated id is
  // printed. The window's own entry takes part too.
  std::set<uint32_t> ids;
  for (const Unit& u : w.units) EXPECT_TRUE(ids.insert(u.id).second) << std::hex << u.id;
}

// The author line is one left-aligned line that fits 144 x 16: at most 24
// single-byte columns of 6 pixels (a double-byte character takes two).
TEST(MainWindow, AuthorLineIsOneShortLeftAlignedLine) {
  const form::WindowForm w = Built();
  const Unit* author = w.Find(0x160153eb);
  ASSERT_NE(nullptr, author);
  EXPECT_FALSE(author->caption.empty());
  // size() counts GBK bytes, and a double-byte character is two bytes and two columns wide, so
  // bytes times 6 is the width in pixels. The limit works out as 144 / 6 = 24 bytes.
  EXPECT_LE(author->caption.size() * 6, 144u);
  EXPECT_EQ(std::string::npos, author->caption.find_first_of("\r\n"));
  EXPECT_EQ(form::kAlignLeft, author->align);
}

TEST(MainWindow, AsksForExactlyTheFiveHandlers) {
  // A multiset keeps repeats, so asking twice for the same handler fails just as a missing or an
  // extra name does. The order of asking is left free.
  std::multiset<std::string> asked;
  BuildMainWindow(form::test::DummyArt(), [&asked](const char* routine) {
    asked.insert(routine);
    // The offset does not matter here, since only the requested names are compared.
    return 0u;
  });
  EXPECT_EQ((std::multiset<std::string>{"DispatchHotkey", "HideToTray", "RestoreFromTray",
                                        "SaveKeySettings", "SetUpMainWindow"}),
            asked);
}

}  // namespace
}  // namespace tv::window
