// The writer against the reader: what is written reads back field for field
// and writes again to the same bytes, with every field at its byte position.
#include <gtest/gtest.h>

#include "tests/unit/form/form_test_util.h"
#include "window/form.h"
#include "window/main_window.h"

namespace tv::form::test {
namespace {

// ASSERT macros need a void function, so a failed read is recorded with EXPECT and the form is
// returned anyway, empty if the reader left it untouched. That is why the round trips below assert
// the unit count before indexing.
WindowForm ReadOk(const std::vector<uint8_t>& bytes) {
  WindowForm form;
  FormatError err;
  EXPECT_TRUE(ReadForm({bytes.data(), bytes.size()}, &form, &err)) << err.Message();
  return form;
}

std::vector<uint8_t> MainWindowBytes() {
  return WriteForm(window::BuildMainWindow(DummyArt(), FakeHandlerOffset));
}

TEST(FormRoundTrip, MainWindowReadsBackFieldForFieldAndRewritesIdentically) {
  const WindowForm built = window::BuildMainWindow(DummyArt(), FakeHandlerOffset);
  const std::vector<uint8_t> bytes = WriteForm(built);
  const WindowForm read = ReadOk(bytes);
  EXPECT_EQ(built.windowId, read.windowId);
  ASSERT_EQ(built.units.size(), read.units.size());
  for (size_t i = 0; i < built.units.size(); ++i) ExpectSameUnit(built.units[i], read.units[i]);
  // Comparing the rewritten bytes also covers stored values that ExpectSameUnit does not look at.
  EXPECT_EQ(bytes, WriteForm(read));
}

TEST(FormRoundTrip, SmallFormOfEveryKindReadsBack) {
  const WindowForm built = SmallForm();
  const std::vector<uint8_t> bytes = WriteForm(built);
  const WindowForm read = ReadOk(bytes);
  ASSERT_EQ(built.units.size(), read.units.size());
  for (size_t i = 0; i < built.units.size(); ++i) ExpectSameUnit(built.units[i], read.units[i]);
  EXPECT_EQ(bytes, WriteForm(read));
}

// The expected values are literals, not the format's constants, so a changed constant fails here.
// With 18 units the ids fill 36 to 107, the offsets start at 108 and the first record begins at
// 180.
TEST(FormLayout, HeaderHoldsFixedValuesCountsAndIdList) {
  const std::vector<uint8_t> b = MainWindowBytes();
  EXPECT_EQ(8u, Get32(b, 0));
  EXPECT_EQ(0x52010001u, Get32(b, 4));
  EXPECT_EQ(0x0A980C90u, Get32(b, 8));
  EXPECT_EQ(0x00290C88u, Get32(b, 12));
  EXPECT_EQ(0x1901000Eu, Get32(b, 16));
  EXPECT_EQ(0u, Get32(b, 20));
  EXPECT_EQ(0u, Get32(b, 24));
  EXPECT_EQ(18u, Get32(b, 28));
  EXPECT_EQ(b.size() - 36, Get32(b, 32));
  EXPECT_EQ(0x06010000u, Get32(b, 36));
  EXPECT_EQ(0u, Get32(b, 36 + 4 * 18));
  // Records chain back to back and the last one ends at the end.
  size_t at = 36 + 8 * 18;
  // Walks the records by their size fields alone and checks that the offset list leads to the same
  // places; the 4 is the size field, which the size does not count.
  for (size_t i = 0; i < 18; ++i) {
    EXPECT_EQ(at, RecordStart(b, i)) << "record " << i;
    at += 4 + Get32(b, at);
  }
  EXPECT_EQ(b.size(), at);
}

// Record size = 102 + name bytes + 1 + 4 * children + 8 * events + block.
TEST(FormLayout, RecordSizesFollowTheirFields) {
  const window::MainWindowArt art = DummyArt();
  const std::vector<uint8_t> b = MainWindowBytes();
  // The 102 covers the fixed fields before the kind block. For the label, 18 is a 17-byte name and
  // its NUL, 88 the fixed part of its block and 3 the caption, 211 in all. For the button, 10 is
  // name and NUL, 8 its one event, 28 the fixed block part and 4 the caption.
  struct Case {
    size_t index;
    uint32_t size;
  } cases[] = {
      {0, 102 + 1 + 3 * 8 + 100 + static_cast<uint32_t>(art.programIcon.size()) + 32},  // window
      {16, 114},                                                                        // group box
      {10, 102 + 18 + 88 + 3},                                             // label "TAB"
      {5, 102 + 10 + 8 + 28 + 4},                                          // button "托盘"
      {1, 102 + 17 + 142},                                                 // edit box
      {15, 102 + 16 + 32 + static_cast<uint32_t>(art.netPicture.size())},  // picture box
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.size, Get32(b, RecordStart(b, c.index))) << "record " << c.index;
}

// Compares consecutive 32-bit values starting at body offset at. A failure prints the offset
// within the kind block, so it can be matched against the block's layout directly.
void ExpectWords(const std::vector<uint8_t>& body, size_t at, const std::vector<uint32_t>& words) {
  for (size_t i = 0; i < words.size(); ++i)
    EXPECT_EQ(words[i], Get32(body, at + 4 * i)) << "block +" << at - Locate(body).block + 4 * i;
}

// Every kind block's stored values, at their offsets, in the MainWindow.
TEST(FormLayout, KindBlocksHoldTheirValuesAtTheirOffsets) {
  const window::MainWindowArt art = DummyArt();
  const Parts p = Split(MainWindowBytes());
  const uint32_t icon = static_cast<uint32_t>(art.programIcon.size());
  {
    SCOPED_TRACE("window");
    const std::vector<uint8_t>& b = p.bodies[0];
    const size_t k = Locate(b).block;
    // 22 values fill the first 88 bytes, the last being the icon length at +84. Everything after
    // it moves with the icon, hence the icon term in the offsets below.
    ExpectWords(b, k,
                {6, 2, 1, 0xFF000000, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, icon});
    ExpectWords(b, k + 88 + icon, {0, 32});
    ExpectWords(b, k + 96 + icon + 32, {0});
  }
  {
    SCOPED_TRACE("label 标签_选择所有单位, left-aligned");
    const std::vector<uint8_t>& b = p.bodies[11];
    const size_t k = Locate(b).block;
    // The value at +56 is the alignment, 0 for left, and the one at +76 is the caption length, 27.
    // Two more values follow the caption and end the record.
    ExpectWords(b, k,
                {2, 0,        8,        0,        0x808080, 0xFFFFFF, 0x808080, 0, 0xFF000000, 1,
                 0, 0x808080, 0xFFFFFF, 0x808080, 0,        1,        0,        0, 0,          27});
    ExpectWords(b, k + 80 + 27, {0, 0});
    EXPECT_EQ(k + 88 + 27, b.size());
    EXPECT_EQ(1u, Get32(p.bodies[6], Locate(p.bodies[6]).block + 56));  // 标签_状态, centred
  }
  {
    SCOPED_TRACE("edit box");
    const std::vector<uint8_t>& b = p.bodies[1];
    const size_t k = Locate(b).block;
    // Eleven values take 44 bytes and ten single bytes follow, so the next values start at +54,
    // off the 4-byte grid. The last of those, at +66, is the font length 60, which puts the font
    // at +70 and the closing values at +130.
    ExpectWords(b, k, {2, 1, 0, 0xFFFFFF, 1, 1, 0, 0, 1, 0, 0x2A});
    EXPECT_EQ(std::vector<uint8_t>(10, 0),
              std::vector<uint8_t>(b.begin() + k + 44, b.begin() + k + 54));
    ExpectWords(b, k + 54, {100, 0, 0, 60});
    ExpectWords(b, k + 70, {0xFFFFFFDD, 0, 0, 0, 400});  // lfHeight -35 ... lfWeight
    ExpectWords(b, k + 90, {0x86000000});                // lfCharSet 134 in the fourth byte
    ExpectWords(b, k + 130, {0, 0, 0});
    EXPECT_EQ(k + 142, b.size());
  }
  {
    SCOPED_TRACE("picture box");
    const std::vector<uint8_t>& b = p.bodies[15];
    const size_t k = Locate(b).block;
    const uint32_t pic = static_cast<uint32_t>(art.netPicture.size());
    ExpectWords(b, k, {2, 0, 0xFF000000, 1, 1, pic});
    ExpectWords(b, k + 24 + pic, {0, 0});
    EXPECT_EQ(k + 32 + pic, b.size());
  }
  {
    SCOPED_TRACE("button");
    const std::vector<uint8_t>& b = p.bodies[5];
    const size_t k = Locate(b).block;
    // The caption length at +24 is the last fixed value and the caption itself ends the record,
    // unlike the label, where fields follow the text.
    ExpectWords(b, k, {1, 0, 1, 1, 0, 0, 4});
    EXPECT_EQ(k + 28 + 4, b.size());
  }
}

TEST(FormLayout, WindowEntryHasOnlyANulNameAndA32ByteCaption) {
  const window::MainWindowArt art = DummyArt();
  const std::vector<uint8_t> b = MainWindowBytes();
  const std::vector<uint8_t> body = Split(b).bodies[0];
  EXPECT_EQ(0, body[24]);  // the name is the NUL alone
  const BodyPos pos = Locate(body);
  // After the icon comes one 32-bit value and then the caption length, so the length sits at 88 +
  // 4 past the block start plus the icon size.
  const size_t caption = pos.block + 92 + art.programIcon.size();
  EXPECT_EQ(art.programIcon.size(), Get32(body, pos.block + 84));
  EXPECT_EQ(32u, Get32(body, caption));
  EXPECT_EQ(caption + 4 + 32 + 4, body.size());
}

TEST(FormLayout, WindowEventsKeepStoredOrderAndOtherUnitsStoreCountZero) {
  const Parts p = Split(MainWindowBytes());
  const std::vector<uint8_t>& w = p.bodies[0];
  const size_t events = Locate(w).eventCount;
  ASSERT_EQ(3u, Get32(w, events));
  // Each binding is an event number followed by a handler offset. The order 0, 9, 2 is not
  // ascending, so a writer that sorted the events would fail here.
  const uint32_t want[3][2] = {{0, 0x1000}, {9, 0x2000}, {2, 0x3000}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(want[i][0], Get32(w, events + 4 + 8 * i));
    EXPECT_EQ(want[i][1], Get32(w, events + 8 + 8 * i));
  }
  for (size_t i = 1; i < p.ids.size(); ++i) {
    const bool bound = p.ids[i] == window::kUnitTrayButton || p.ids[i] == window::kUnitStatusLabel;
    const BodyPos pos = Locate(p.bodies[i]);
    EXPECT_EQ(bound ? 1u : 0u, Get32(p.bodies[i], pos.eventCount)) << "record " << i;
    EXPECT_EQ(pos.eventCount + 4 + (bound ? 8 : 0) + 20, pos.block);
  }
}

TEST(FormLayout, OddLengthCaptionPutsLaterFieldsOffTheGridAndTheyStillRead) {
  const std::vector<uint8_t> b = MainWindowBytes();
  const size_t tab = RecordStart(b, 10);  // 标签_大地之缚_TAB, 17-byte name
  const std::vector<uint8_t> body = Split(b).bodies[10];
  // The body is 211 bytes: the block starts at 120 and the caption length is at 196. The caption
  // therefore ends at 203, and the next record begins 215 bytes after this one, neither a multiple
  // of 4. The reads below show that record 11 still comes out right.
  const size_t caption = Locate(body).block + 76;
  EXPECT_EQ(3u, Get32(body, caption));
  EXPECT_EQ("TAB", std::string(body.begin() + caption + 4, body.begin() + caption + 7));
  // The 3-byte caption shifts everything after it against the 4-byte grid
  // of the record's own start.
  EXPECT_NE(0u, (caption + 4 + 3) % 4);
  EXPECT_NE(0u, (4 + body.size()) % 4);
  EXPECT_EQ(tab + 4 + body.size(), RecordStart(b, 11));
  const WindowForm read = ReadOk(b);
  EXPECT_EQ("TAB", read.units[10].caption);
  EXPECT_EQ(72, read.units[11].left);
  EXPECT_EQ(160, read.units[11].width);
  EXPECT_EQ(kAlignLeft, read.units[11].align);
}

TEST(FormLookup, FindBindingAndUnitIds) {
  const WindowForm form = ReadOk(MainWindowBytes());
  const Unit* window = form.Find(kWindowAsUnitId);
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(&form.units[0], window);
  EXPECT_EQ(nullptr, form.Find(0x16019999));
  // Binding looks up by event number, not by position: the window's events are 0, 9 and 2, so 9 is
  // found although it is stored second, and 1 gives null although a second entry exists.
  ASSERT_NE(nullptr, window->Binding(9));
  EXPECT_EQ(0x2000u, window->Binding(9)->handlerOffset);
  EXPECT_EQ(nullptr, window->Binding(1));  // unbound event: nothing runs
  const Unit* status = form.Find(window::kUnitStatusLabel);
  ASSERT_NE(nullptr, status);
  ASSERT_NE(nullptr, status->Binding(0));
  EXPECT_EQ(0x5000u, status->Binding(0)->handlerOffset);
  const std::vector<uint32_t> ids = form.UnitIds();
  ASSERT_EQ(18u, ids.size());
  EXPECT_EQ(kWindowAsUnitId, ids[0]);
  EXPECT_EQ(0x160153ebu, ids[17]);
}

// The bytes after the face name's NUL carry nothing.
TEST(FormFont, EditBlocksDifferingOnlyAfterTheFaceNameReadAsEqual) {
  const std::vector<uint8_t> clean = WriteForm(SmallForm());
  std::vector<uint8_t> noisy = clean;
  const size_t body = RecordStart(noisy, kSmallEdit) + 4;
  // Adds up the 4-byte size field, the block's place in the body, the font at +70 and the face
  // name at +28 within the font.
  const size_t face = body + Locate(Split(noisy).bodies[kSmallEdit]).block + 70 + 28;
  ASSERT_EQ(0, noisy[face]);
  // Starts at 1 to keep the NUL in the first byte, so the name stays empty. ExpectSameUnit below
  // compares the stored fonts too, so it passes only if reading drops these bytes.
  for (size_t i = 1; i < 32; ++i) noisy[face + i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_NE(clean, noisy);
  const Unit a = ReadOk(clean).units[kSmallEdit];
  const Unit b = ReadOk(noisy).units[kSmallEdit];
  ExpectSameUnit(a, b);
  FontInfo fa, fb;
  ASSERT_TRUE(DecodeLogFont(a.font, &fa));
  ASSERT_TRUE(DecodeLogFont(b.font, &fb));
  EXPECT_EQ("", fb.faceName);
  EXPECT_EQ(-35, fb.height);
  EXPECT_EQ(400, fb.weight);
  EXPECT_EQ(134, fb.charSet);
  EXPECT_EQ(fa.height, fb.height);
}

TEST(FormFont, DecodeLogFontTakesTheFaceNameToItsNul) {
  FontInfo in;
  in.height = -12, in.weight = 700, in.italic = 1, in.underline = 1, in.strikeOut = 1,
  in.charSet = 1;
  in.faceName = "SimSun";
  std::vector<uint8_t> bytes = EncodeLogFont(in);
  ASSERT_EQ(60u, bytes.size());
  // "SimSun" fills bytes 28 to 33 and its NUL is byte 34, so byte 35 lies beyond the name and must
  // not appear in the result.
  bytes[28 + 7] = 'x';  // after the NUL
  FontInfo out;
  ASSERT_TRUE(DecodeLogFont(bytes, &out));
  EXPECT_EQ(in.height, out.height);
  EXPECT_EQ(in.weight, out.weight);
  EXPECT_EQ(1, out.italic);
  EXPECT_EQ(1, out.underline);
  EXPECT_EQ(1, out.strikeOut);
  EXPECT_EQ(1, out.charSet);
  EXPECT_EQ("SimSun", out.faceName);
}

TEST(FormFont, DecodeLogFontRejectsWrongSizeAndUnendedFaceName) {
  FontInfo out;
  // The zero-filled inputs contain a NUL, so only their sizes, one below and one above 60, can
  // reject them. The last input has the right size and fails for its unended name alone.
  EXPECT_FALSE(DecodeLogFont(std::vector<uint8_t>(59, 0), &out));
  EXPECT_FALSE(DecodeLogFont(std::vector<uint8_t>(61, 0), &out));
  std::vector<uint8_t> unended(60, 0);
  for (size_t i = 28; i < 60; ++i) unended[i] = 'A';
  EXPECT_FALSE(DecodeLogFont(unended, &out));
}

// An empty kind block is allowed for every kind and gives its defaults; a
// CountedText of length 0 is the u32 alone.
TEST(FormEmptyBlocks, EmptyBlocksGiveKindDefaultsAndEmptyTextIsTheLengthAlone) {
  WindowForm form = SmallForm();
  // The units keep their caption, font and picture in memory, so the reads below show that
  // emptyBlock keeps the writer from storing them. The label was centred and comes back
  // left-aligned, and the edit box's maxLength of 1 comes back as 0.
  for (size_t i : {kSmallLabel, kSmallEdit, kSmallPicture}) form.units[i].emptyBlock = true;
  // A cleared caption is not an empty block: the button still stores its 28 fixed bytes, ending in
  // a length of 0.
  form.units[kSmallButton].caption.clear();
  const std::vector<uint8_t> bytes = WriteForm(form);
  const Parts p = Split(bytes);
  EXPECT_EQ(Locate(p.bodies[kSmallLabel]).block, p.bodies[kSmallLabel].size());
  EXPECT_EQ(Locate(p.bodies[kSmallButton]).block + 28, p.bodies[kSmallButton].size());
  const WindowForm read = ReadOk(bytes);
  const Unit& label = read.units[kSmallLabel];
  EXPECT_TRUE(label.emptyBlock);
  EXPECT_EQ("", label.caption);
  EXPECT_EQ(kAlignLeft, label.align);
  EXPECT_EQ(0xFF000000u, label.backColor);
  const Unit& edit = read.units[kSmallEdit];
  EXPECT_TRUE(edit.font.empty());
  EXPECT_EQ(0u, edit.maxLength);
  EXPECT_TRUE(read.units[kSmallPicture].picture.empty());
  EXPECT_FALSE(read.units[kSmallButton].emptyBlock);
  EXPECT_EQ("", read.units[kSmallButton].caption);
  EXPECT_EQ(bytes, WriteForm(read));
}

}  // namespace
}  // namespace tv::form::test
