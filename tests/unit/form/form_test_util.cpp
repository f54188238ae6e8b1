/*
 * Builds sample window definitions for the form tests, and takes definitions apart and puts them
 * together byte by byte without calling the reader or writer. Split cuts out the record bodies
 * with the help of RecordStart, Locate finds the counts and the kind block inside a body, and
 * Assemble lays out edited bodies with matching sizes, offsets and byte count. Split and
 * RecordStart trust the header and lists they are given, so they need a valid definition.
 * ExpectSameUnit compares units field by field after a round trip.
 */
#include "tests/unit/form/form_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tv::form::test {

// size does not count the 6 header bytes, so DummyIco(1, 40) has 46. The values step by 7 and wrap
// at 256.
std::vector<uint8_t> DummyIco(uint8_t seed, size_t size) {
  std::vector<uint8_t> ico = {0, 0, 1, 0, 2, 0};
  for (size_t i = 0; i < size; ++i) ico.push_back(static_cast<uint8_t>(seed + i * 7));
  return ico;
}

window::MainWindowArt DummyArt() { return {DummyIco(1, 40), DummyIco(2, 33), DummyIco(3, 21)}; }

uint32_t FakeHandlerOffset(const char* routine) {
  static const struct {
    const char* name;
    uint32_t offset;
  } kOffsets[] = {{"SetUpMainWindow", 0x1000},
                  {"RestoreFromTray", 0x2000},
                  {"SaveKeySettings", 0x3000},
                  {"HideToTray", 0x4000},
                  {"DispatchHotkey", 0x5000}};
  for (const auto& o : kOffsets) {
    if (std::strcmp(o.name, routine) == 0) return o.offset;
  }
  return 0xDEAD;
}

// The units are pushed in the order of SmallIndex, which tests use to index both units and record
// bodies. A unit added or moved here needs the same change in that enum.
WindowForm SmallForm() {
  WindowForm f;
  f.windowId = 0x52010001;
  Unit w;
  w.id = kWindowAsUnitId;
  w.kind = kKindWindow;
  w.left = 50, w.top = 50, w.width = 309, w.height = 339;
  w.flags = 1;
  w.events = {{0, 0x100}, {9, 0x200}, {2, 0x300}};
  w.backColor = 0xFF000000;
  w.picture = DummyIco(9, 10);
  w.caption = "Small";
  f.units.push_back(w);

  Unit label;
  label.id = 0x16010008, label.kind = kKindLabel, label.name = "lbl";
  label.left = 65, label.top = 90, label.width = 50, label.height = 50, label.flags = 1;
  label.backColor = 0xFF000000, label.align = kAlignCenter, label.caption = "TAB";
  f.units.push_back(label);

  Unit edit;
  edit.id = 0x1601000a, edit.kind = kKindEdit, edit.name = "edit";
  edit.left = 120, edit.top = 90, edit.width = 50, edit.height = 50, edit.flags = 5;
  edit.backColor = 0x00FFFFFF, edit.maxLength = 1, edit.align = kAlignCenter;
  FontInfo font;
  font.height = -35, font.weight = 400, font.charSet = 134;
  edit.font = EncodeLogFont(font);
  f.units.push_back(edit);

  Unit pic;
  pic.id = 0x16010002, pic.kind = kKindPicture, pic.name = "pic";
  pic.left = 12, pic.top = 90, pic.width = 50, pic.height = 50, pic.flags = 1;
  pic.backColor = 0xFF000000, pic.picture = DummyIco(5, 17);
  f.units.push_back(pic);

  Unit button;
  button.id = 0x1601000d, button.kind = kKindButton, button.name = "btn";
  button.left = 208, button.top = 248, button.width = 88, button.height = 45, button.flags = 5;
  button.events = {{0, 0x400}};
  button.caption = "tray";
  f.units.push_back(button);

  Unit group;
  group.id = 0x1601378a, group.kind = kKindGroup, group.name = "frame";
  group.left = 3, group.top = 8, group.width = 295, group.height = 224, group.flags = 1;
  // A group box has no block fields, so this matches what reading it back gives.
  group.emptyBlock = true;
  f.units.push_back(group);
  return f;
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // Little-endian: the bytes 90 0C 98 0A give 0x0A980C90. The top byte is widened before the shift
  // because a value of 0x80 or more would not fit an int.
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (uint32_t{b.at(at + 3)} << 24);
}

// Overwrites four existing bytes and does not grow the vector; at() throws if they are not all
// there.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// Header offsets and fixed values written out here rather than taken from
// the format header, so a wrong constant there shows up as a mismatch.
std::vector<uint8_t> Parts::Assemble() const {
  const uint32_t n = static_cast<uint32_t>(ids.size());
  // Zero-filled, which leaves the header fields at 20 and 24 at 0. ids and bodies must have the
  // same length.
  std::vector<uint8_t> out(36 + 8 * size_t{n}, 0);
  Put32(out, 0, 8);
  Put32(out, 4, windowId);
  Put32(out, 8, 0x0A980C90);
  Put32(out, 12, 0x00290C88);
  Put32(out, 16, 0x1901000E);
  Put32(out, 28, n);
  uint32_t offset = 0;
  for (size_t i = 0; i < n; ++i) {
    Put32(out, 36 + 4 * i, ids[i]);
    Put32(out, 36 + 4 * (n + i), offset);
    // Offsets count from the end of the lists and include each 4-byte size field: bodies of 10 and
    // 20 bytes get offsets 0 and 14.
    offset += 4 + static_cast<uint32_t>(bodies[i].size());
  }
  for (const auto& body : bodies) {
    out.resize(out.size() + 4);
    Put32(out, out.size() - 4, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  Put32(out, 32, static_cast<uint32_t>(out.size() - 36));
  return out;
}

size_t RecordStart(const std::vector<uint8_t>& form, size_t i) {
  const uint32_t n = Get32(form, 28);
  return 36 + 8 * size_t{n} + Get32(form, 36 + 4 * (n + i));
}

Parts Split(const std::vector<uint8_t>& form) {
  Parts p;
  p.windowId = Get32(form, 4);
  const uint32_t n = Get32(form, 28);
  for (size_t i = 0; i < n; ++i) {
    p.ids.push_back(Get32(form, 36 + 4 * i));
    const size_t start = RecordStart(form, i);
    const uint32_t size = Get32(form, start);
    p.bodies.emplace_back(form.begin() + start + 4, form.begin() + start + 4 + size);
  }
  return p;
}

// For the name "lbl" the NUL is at 27, the child count at 57, the event count at 82 and the block
// at 106, given no children or events. A body without a NUL from byte 24 on makes at() throw.
BodyPos Locate(const std::vector<uint8_t>& body) {
  size_t nul = 24;
  while (body.at(nul) != 0) ++nul;
  BodyPos pos;
  pos.childCount = nul + 1 + 5 + 16 + 4 + 4;
  const size_t children = Get32(body, pos.childCount);
  pos.eventCount = pos.childCount + 4 + 4 * children + 4 + 9 + 4 + 4;
  const size_t events = Get32(body, pos.eventCount);
  pos.block = pos.eventCount + 4 + 8 * events + 20;
  return pos;
}

void ExpectSameUnit(const Unit& want, const Unit& got) {
  SCOPED_TRACE(testing::Message() << "unit 0x" << std::hex << want.id);
  EXPECT_EQ(want.id, got.id);
  EXPECT_EQ(want.kind, got.kind);
  EXPECT_EQ(want.name, got.name);
  EXPECT_EQ(want.left, got.left);
  EXPECT_EQ(want.top, got.top);
  EXPECT_EQ(want.width, got.width);
  EXPECT_EQ(want.height, got.height);
  EXPECT_EQ(want.parent, got.parent);
  EXPECT_EQ(want.children, got.children);
  EXPECT_EQ(want.flags, got.flags);
  // Guards the indexing below. A mismatch leaves this helper alone, so the remaining fields go
  // unchecked while the calling test continues.
  ASSERT_EQ(want.events.size(), got.events.size());
  for (size_t i = 0; i < want.events.size(); ++i) {
    EXPECT_EQ(want.events[i].event, got.events[i].event);
    EXPECT_EQ(want.events[i].handlerOffset, got.events[i].handlerOffset);
  }
  EXPECT_EQ(want.emptyBlock, got.emptyBlock);
  EXPECT_EQ(want.caption, got.caption);
  EXPECT_EQ(want.picture, got.picture);
  EXPECT_EQ(want.align, got.align);
  EXPECT_EQ(want.maxLength, got.maxLength);
  EXPECT_EQ(want.textColor, got.textColor);
  EXPECT_EQ(want.backColor, got.backColor);
  EXPECT_EQ(want.font, got.font);
}

}  // namespace tv::form::test
