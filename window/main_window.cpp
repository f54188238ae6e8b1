// MainWindow: the window entry and its 17 units, in stacking order (topmost
// first), as the image stores them in its form segment. Names and captions
// are GBK; each is written as hex escapes with its text in the comment above.
#include "window/main_window.h"

#include "window/form_format.h"

namespace tv::window {
namespace {

using form::Unit;

constexpr uint32_t kShown = form::kFlagVisible;
// Used by the edit boxes and the button; the labels, picture boxes and group box take kShown.
constexpr uint32_t kShownFocus = form::kFlagVisible | form::kFlagTakesFocus;

// Lets the constant unit table name a picture whose bytes arrive only at run time; PictureOf does
// the lookup.
enum class Art { kNone, kProgramIcon, kNetPicture, kShovelPicture };

struct Geometry {
  int32_t left, top, width, height;
};

// One table line per unit, turned into a Unit by MakeUnit. The kind decides which of the later
// columns count: FillBlock ignores the align value in button, picture and group rows, though the
// table fills it in.
struct UnitRow {
  uint32_t id;
  uint32_t kind;
  Geometry at;
  uint32_t flags;
  uint32_t align;       // labels and edit boxes
  Art art;              // picture boxes
  const char* name;     // GBK
  // Label and button rows must give a caption, because FillBlock assigns the pointer to the unit's
  // string without a null test.
  const char* caption;  // GBK, labels and the button; nullptr = none
};

// "Zembra专用Tarvolin（2014-04-12）", 32 bytes with the full-width brackets.
constexpr char kWindowCaption[] =
    "\x5a\x65\x6d\x62\x72\x61\xd7\xa8\xd3\xc3\x54\x61\x72\x76\x6f\x6c"
    "\x69\x6e\xa3\xa8\x32\x30\x31\x34\x2d\x30\x34\x2d\x31\x32\xa3\xa9";
constexpr Geometry kWindowAt = {50, 50, 309, 339};

// clang-format off
const UnitRow kUnits[] = {
    // 1: 编辑框_忽悠_原键
    {0x16013774, form::kKindEdit, {240, 160, 50, 50}, kShownFocus, form::kAlignCenter, Art::kNone,
     "\xb1\xe0\xbc\xad\xbf\xf2\x5f\xba\xf6\xd3\xc6\x5f\xd4\xad\xbc\xfc",
     nullptr},
    // 2: 标签_忽悠_原键, caption "原键"
    {0x16013773, form::kKindLabel, {180, 160, 50, 50}, kShown, form::kAlignCenter, Art::kNone,
     "\xb1\xea\xc7\xa9\x5f\xba\xf6\xd3\xc6\x5f\xd4\xad\xbc\xfc",
     "\xd4\xad\xbc\xfc"},
    // 3: 编辑框_大地之缚_原键
    {0x16013772, form::kKindEdit, {240, 90, 50, 50}, kShownFocus, form::kAlignCenter, Art::kNone,
     "\xb1\xe0\xbc\xad\xbf\xf2\x5f\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf\x5f\xd4\xad\xbc\xfc",
     nullptr},
    // 4: 标签_大地之缚_原键, caption "原键"
    {0x16013770, form::kKindLabel, {180, 89, 50, 50}, kShown, form::kAlignCenter, Art::kNone,
     "\xb1\xea\xc7\xa9\x5f\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf\x5f\xd4\xad\xbc\xfc",
     "\xd4\xad\xbc\xfc"},
    // 5: 按钮_托盘, caption "托盘"
    {0x1601000d, form::kKindButton, {208, 248, 88, 45}, kShownFocus, form::kAlignCenter, Art::kNone,
     "\xb0\xb4\xc5\xa5\x5f\xcd\xd0\xc5\xcc",
     "\xcd\xd0\xc5\xcc"},
    // 6: 标签_状态, caption "状态：关闭"
    {0x1601000c, form::kKindLabel, {16, 248, 88, 45}, kShown, form::kAlignCenter, Art::kNone,
     "\xb1\xea\xc7\xa9\x5f\xd7\xb4\xcc\xac",
     "\xd7\xb4\xcc\xac\xa3\xba\xb9\xd8\xb1\xd5"},
    // 7: 编辑框_忽悠_一键
    {0x1601000b, form::kKindEdit, {120, 160, 50, 50}, kShownFocus, form::kAlignCenter, Art::kNone,
     "\xb1\xe0\xbc\xad\xbf\xf2\x5f\xba\xf6\xd3\xc6\x5f\xd2\xbb\xbc\xfc",
     nullptr},
    // 8: 编辑框_大地之缚_TAB
    {0x1601000a, form::kKindEdit, {120, 90, 50, 50}, kShownFocus, form::kAlignCenter, Art::kNone,
     "\xb1\xe0\xbc\xad\xbf\xf2\x5f\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf\x5f\x54\x41\x42",
     nullptr},
    // 9: 标签_忽悠_一键, caption "一键"
    {0x16010009, form::kKindLabel, {65, 160, 50, 50}, kShown, form::kAlignCenter, Art::kNone,
     "\xb1\xea\xc7\xa9\x5f\xba\xf6\xd3\xc6\x5f\xd2\xbb\xbc\xfc",
     "\xd2\xbb\xbc\xfc"},
    // 10: 标签_大地之缚_TAB, caption "TAB"
    {0x16010008, form::kKindLabel, {65, 90, 50, 50}, kShown, form::kAlignCenter, Art::kNone,
     "\xb1\xea\xc7\xa9\x5f\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf\x5f\x54\x41\x42",
     "\x54\x41\x42"},
    // 11: 标签_选择所有单位, caption "选择所有单位（DOTA2中键位）"
    {0x16010007, form::kKindLabel, {72, 20, 160, 50}, kShown, form::kAlignLeft, Art::kNone,
     "\xb1\xea\xc7\xa9\x5f\xd1\xa1\xd4\xf1\xcb\xf9\xd3\xd0\xb5\xa5\xce\xbb",
     "\xd1\xa1\xd4\xf1\xcb\xf9\xd3\xd0\xb5\xa5\xce\xbb\xa3\xa8\x44\x4f\x54\x41\x32\xd6\xd0\xbc\xfc\xce\xbb\xa3\xa9"},
    // 12: 编辑框_选择所有单位
    {0x16010006, form::kKindEdit, {240, 20, 50, 50}, kShownFocus, form::kAlignCenter, Art::kNone,
     "\xb1\xe0\xbc\xad\xbf\xf2\x5f\xd1\xa1\xd4\xf1\xcb\xf9\xd3\xd0\xb5\xa5\xce\xbb",
     nullptr},
    // 13: 图片框_选择所有单位
    {0x16010005, form::kKindPicture, {12, 20, 50, 50}, kShown, form::kAlignCenter, Art::kProgramIcon,
     "\xcd\xbc\xc6\xac\xbf\xf2\x5f\xd1\xa1\xd4\xf1\xcb\xf9\xd3\xd0\xb5\xa5\xce\xbb",
     nullptr},
    // 14: 图片框_忽悠
    {0x16010004, form::kKindPicture, {12, 160, 50, 50}, kShown, form::kAlignCenter, Art::kShovelPicture,
     "\xcd\xbc\xc6\xac\xbf\xf2\x5f\xba\xf6\xd3\xc6",
     nullptr},
    // 15: 图片框_大地之缚
    {0x16010002, form::kKindPicture, {12, 90, 50, 50}, kShown, form::kAlignCenter, Art::kNetPicture,
     "\xcd\xbc\xc6\xac\xbf\xf2\x5f\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf",
     nullptr},
    // 16: 分组框_改键
    {0x1601378a, form::kKindGroup, {3, 8, 295, 224}, kShown, form::kAlignCenter, Art::kNone,
     "\xb7\xd6\xd7\xe9\xbf\xf2\x5f\xb8\xc4\xbc\xfc",
     nullptr},
    // 17: 标签_版权_改键, caption "Tarvolin 改键工具"
    {0x160153eb, form::kKindLabel, {156, 295, 144, 16}, kShown, form::kAlignLeft, Art::kNone,
     "\xb1\xea\xc7\xa9\x5f\xb0\xe6\xc8\xa8\x5f\xb8\xc4\xbc\xfc",
     "\x54\x61\x72\x76\x6f\x6c\x69\x6e\x20\xb8\xc4\xbc\xfc\xb9\xa4\xbe\xdf"},
};
// clang-format on

struct BindingRow {
  // Matched against Unit::id by AddBindings, so it can name the window entry as well as a control.
  uint32_t unit;
  uint32_t event;
  // A name rather than an offset: the offset is known only through the function passed to
  // BuildMainWindow.
  const char* routine;
};

// Event bindings in stored order.
const BindingRow kBindings[] = {
    {form::kWindowAsUnitId, 0, "SetUpMainWindow"}, {form::kWindowAsUnitId, 9, "RestoreFromTray"},
    {form::kWindowAsUnitId, 2, "SaveKeySettings"}, {kUnitTrayButton, 0, "HideToTray"},
    {kUnitStatusLabel, 0, "DispatchHotkey"},
};

// The key fields' font: character height 35, normal weight, GB2312 character
// set, the default face.
std::vector<uint8_t> KeyFieldFont() {
  // Fields not set here keep the defaults of FontInfo.
  form::FontInfo font;
  // The sign matters: in a LOGFONT a negative height selects by character height, while a positive
  // one is matched against the cell height, which includes internal leading and gives smaller
  // letters.
  font.height = -35;
  font.weight = 400;
  font.charSet = 134;
  return form::EncodeLogFont(font);
}

// Returns a reference, so the empty fallback is static and outlives the call. The other results
// are valid only as long as the MainWindowArt passed in.
const std::vector<uint8_t>& PictureOf(Art art, const MainWindowArt& pictures) {
  static const std::vector<uint8_t> kNoPicture;
  switch (art) {
    case Art::kProgramIcon:
      return pictures.programIcon;
    case Art::kNetPicture:
      return pictures.netPicture;
    case Art::kShovelPicture:
      return pictures.shovelPicture;
    // Leaves the switch for the shared empty result, which the writer stores as a picture of
    // length 0.
    case Art::kNone:
      break;
  }
  return kNoPicture;
}

// Kind block contents: only the fields the unit's kind stores.
void FillBlock(const UnitRow& row, const MainWindowArt& art, Unit* u) {
  // Fields that a kind does not set keep the defaults of Unit. A new kind in the table needs a
  // case here, or its block data stays at those defaults, and the block layout for that kind has
  // to ask for the same fields.
  switch (row.kind) {
    case form::kKindLabel:
      u->textColor = form::layout::kBlack;
      u->backColor = form::layout::kDefaultColor;
      u->align = row.align;
      u->caption = row.caption;
      return;
    case form::kKindEdit:
      u->textColor = form::layout::kBlack;
      u->backColor = form::layout::kWhite;
      // A key field holds a single character.
      u->maxLength = 1;
      u->align = row.align;
      u->font = KeyFieldFont();
      return;
    case form::kKindPicture:
      u->backColor = form::layout::kDefaultColor;
      u->picture = PictureOf(row.art, art);
      return;
    case form::kKindButton:
      u->caption = row.caption;
      return;
    case form::kKindGroup:
      // Makes WriteBlock in the form writer return at once, so the group box's record has no kind
      // block at all.
      u->emptyBlock = true;
      return;
  }
}

// Copies the common columns and leaves the kind-specific ones to FillBlock. Parent and children
// keep their defaults, and events are added later by AddBindings, once all units exist.
Unit MakeUnit(const UnitRow& row, const MainWindowArt& art) {
  Unit u;
  u.id = row.id;
  u.kind = row.kind;
  u.name = row.name;
  u.left = row.at.left;
  u.top = row.at.top;
  u.width = row.at.width;
  u.height = row.at.height;
  u.flags = row.flags;
  FillBlock(row, art, &u);
  return u;
}

// The window is stored as a unit of its own under a reserved id. It has no row in kUnits because
// it combines a picture with a caption, which no control kind in FillBlock does. Its name is left
// unset.
Unit MakeWindowEntry(const MainWindowArt& art) {
  Unit u;
  u.id = form::kWindowAsUnitId;
  u.kind = form::kKindWindow;
  u.left = kWindowAt.left;
  u.top = kWindowAt.top;
  u.width = kWindowAt.width;
  u.height = kWindowAt.height;
  u.flags = kShown;
  u.backColor = form::layout::kDefaultColor;
  u.picture = art.programIcon;
  u.caption = kWindowCaption;
  return u;
}

// The outer loop runs over the bindings, so each unit receives its events in table order: the
// window gets 0, 9, 2, not a sorted list. Swapping the loops would keep that order too, but would
// change the order in which handlerOffset is called.
void AddBindings(const HandlerOffsetFn& handlerOffset, form::WindowForm* form) {
  for (const BindingRow& b : kBindings) {
    for (Unit& u : form->units) {
      // A binding whose unit id is not in the form adds nothing and reports nothing, so a changed
      // id must be changed in both tables.
      if (u.id == b.unit) u.events.push_back({b.event, handlerOffset(b.routine)});
    }
  }
}

}  // namespace

// Calls handlerOffset while building, so the routines' offsets must be known by then.
form::WindowForm BuildMainWindow(const MainWindowArt& art, const HandlerOffsetFn& handlerOffset) {
  form::WindowForm form;
  form.windowId = kMainWindowId;
  // The window entry goes first and the 17 rows follow in table order, giving 18 units. The form
  // writer keeps this order in its id list, its offsets and its records, so moving a row in kUnits
  // changes the stacking.
  form.units.push_back(MakeWindowEntry(art));
  for (const UnitRow& row : kUnits) form.units.push_back(MakeUnit(row, art));
  // Must run after the last push_back, because it searches the finished list for each binding's
  // unit.
  AddBindings(handlerOffset, &form);
  return form;
}

}  // namespace tv::window
