// The window definition byte layout: one definition shared by the writer, the
// reader, the runtime and the tests.
//
// A WindowForm is a 36-byte header, the id list (n u32 UnitIds), the record
// offset list (n u32, counted from the first record's first byte) and the n
// UnitRecords back to back. Integers are little-endian and nothing is aligned
// or padded: after a name or a text every later field may lie off the 4-byte
// grid. Texts are GBK; every stored length counts bytes.
//
// A UnitRecord is a u32 size (bytes after it), fixed-width fields around the
// unit's name, child list and event table, and the kind block: everything
// from the end of the record's last fixed field to the record's end. Kind
// blocks are described below as tables of BlockFields that the writer and the
// reader both walk, so each block's layout exists once.
//
// Values marked "fixed" (the header's, record fields 10 and the zero fields,
// each block's leading value and its other role-less fields) are written as
// given; the reader skips them without looking at them. Besides the layout
// the reader holds a definition to these rules: entry 0 is the window
// (0x06010000, kind window) and no other entry is a window; ids are unique;
// an event number is bound at most once per unit; a non-empty kind block
// holds exactly its kind's fields (no bytes after the last one); a font is
// empty or a LOGFONTA whose face name ends inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "window/form.h"

namespace tv::form::layout {

// ---- WindowForm header (offsets from the form segment's first byte) -------
constexpr uint32_t kHdrFixed0 = 0;    // u32 fixed
constexpr uint32_t kHdrWindowId = 4;  // u32 window UnitId
constexpr uint32_t kHdrFixed8 = 8;    // u32 fixed
constexpr uint32_t kHdrFixed12 = 12;  // u32 fixed
constexpr uint32_t kHdrFixed16 = 16;  // u32 fixed (shaped like an id)
constexpr uint32_t kHdrZeros = 20;    // 8 zero bytes
constexpr uint32_t kHdrZerosSize = 8;
constexpr uint32_t kHdrUnitCount = 28;  // u32 n, window entry included
constexpr uint32_t kHdrByteCount = 32;  // u32 R: bytes after this field
constexpr uint32_t kHeaderSize = 36;    // the id list starts here

constexpr uint32_t kFixed0Value = 8;
constexpr uint32_t kFixed8Value = 0x0A980C90;
constexpr uint32_t kFixed12Value = 0x00290C88;
constexpr uint32_t kFixed16Value = 0x1901000E;

static_assert(kHdrZeros + kHdrZerosSize == kHdrUnitCount, "header fields are contiguous");
static_assert(kHdrByteCount + 4 == kHeaderSize, "R counts everything after its field");

// Each unit takes one u32 in the id list and one in the offset list.
constexpr uint32_t kListEntrySize = 4;
constexpr uint32_t kListBytesPerUnit = 2 * kListEntrySize;

// ---- UnitRecord, fields in stored order -----------------------------------
constexpr uint32_t kRecSizeField = 4;   // 1: u32 record bytes after this field
constexpr uint32_t kRecKind = 4;        // 2: u32 kind TypeCode
constexpr uint32_t kRecZeros3 = 20;     // 3: zero bytes
                                        // 4: name, GBK, NUL-terminated
constexpr uint32_t kRecZeros5 = 5;      // 5: zero bytes
constexpr uint32_t kRecGeometry = 16;   // 6: i32 left, top, width, height
constexpr uint32_t kRecZeros7 = 4;      // 7: zero bytes
constexpr uint32_t kRecParent = 4;      // 8: u32 parent UnitId, 0 = the window
constexpr uint32_t kRecCount = 4;       // 9 and 14: u32 entry count
constexpr uint32_t kRecChildEntry = 4;  // 9: u32 child UnitId per entry
constexpr uint32_t kRecFixed10 = 4;     // 10: u32 fixed
constexpr uint32_t kRecZeros11 = 9;     // 11: zero bytes
constexpr uint32_t kRecFlags = 4;       // 12: u32 UnitFlags
constexpr uint32_t kRecZeros13 = 4;     // 13: zero bytes
constexpr uint32_t kRecEventEntry = 8;  // 14: u32 event number, u32 handler code offset
constexpr uint32_t kRecZeros15 = 20;    // 15: zero bytes; the kind block follows

constexpr uint32_t kFixed10Value = 4;

// Record bytes after the size field that do not depend on the name, the
// child and event counts or the kind block.
constexpr uint32_t kRecFixedBytes = 102;
static_assert(kRecKind + kRecZeros3 + kRecZeros5 + kRecGeometry + kRecZeros7 + kRecParent +
                      kRecCount + kRecFixed10 + kRecZeros11 + kRecFlags + kRecZeros13 + kRecCount +
                      kRecZeros15 ==
                  kRecFixedBytes,
              "the record's fixed-width fields add up to 102");

// ---- Kind blocks ------------------------------------------------------------
// A block is a sequence of fields; offsets count from the block's first byte.
// Length-prefixed items (caption, picture, font) are a u32 byte length and
// then that many bytes; a caption is GBK with no NUL after it.
enum class Item : uint8_t {
  kFixed,      // u32 fixed value (BlockField::value)
  kZeros,      // BlockField::value zero bytes
  kTextColor,  // COLORREF 0x00BBGGRR
  kBackColor,  // COLORREF; kDefaultColor = the kind's default colour
  kMaxLength,  // u32 maximum length of an edit box's text, 0 = no limit
  kAlign,      // u32 horizontal alignment: 0 left, 1 centred
  kCaption,    // u32 length + GBK text
  kPicture,    // u32 length + an ICO file
  kFont,       // u32 length + a LOGFONTA (kLogFontSize), or length 0 = default font
};

struct BlockField {
  Item item;
  uint32_t value;  // kFixed: the value; kZeros: the byte count
};

struct BlockLayout {
  bool known;                // false for a kind TypeCode this format lacks
  const BlockField* fields;  // count fields in stored order
  size_t count;
};

constexpr uint32_t kLengthPrefix = 4;           // u32 before a caption, picture or font
constexpr uint32_t kDefaultColor = 0xFF000000;  // the kind's default colour
constexpr uint32_t kGrey = 0x00808080;
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;

// Bytes a field takes besides the bytes its length prefix counts.
constexpr uint32_t FixedSize(const BlockField& f) { return f.item == Item::kZeros ? f.value : 4; }
// Block length without the bytes of its captions, pictures and fonts.
template <size_t N>
constexpr uint32_t FixedLength(const BlockField (&fields)[N]) {
  uint32_t n = 0;
  for (size_t i = 0; i < N; ++i) n += FixedSize(fields[i]);
  return n;
}
// Offset of the first field of an item, valid up to the first
// length-prefixed item (later offsets move with the stored lengths).
template <size_t N>
constexpr uint32_t OffsetOf(const BlockField (&fields)[N], Item item) {
  uint32_t at = 0;
  for (size_t i = 0; i < N && fields[i].item != item; ++i) at += FixedSize(fields[i]);
  return at;
}

// Window block: length 100 + icon length + caption length.
constexpr BlockField kWindowBlock[] = {
    {Item::kFixed, 6},      // +0  leading value of the kind
    {Item::kFixed, 2},      // +4
    {Item::kFixed, 1},      // +8
    {Item::kBackColor, 0},  // +12 background colour
    {Item::kFixed, 0},      // +16
    {Item::kFixed, 0},      // +20
    {Item::kFixed, 1},      // +24
    {Item::kFixed, 1},      // +28
    {Item::kFixed, 1},      // +32
    {Item::kFixed, 0},      // +36
    {Item::kFixed, 0},      // +40
    {Item::kFixed, 1},      // +44
    {Item::kFixed, 0},      // +48
    {Item::kFixed, 0},      // +52
    {Item::kFixed, 1},      // +56
    {Item::kZeros, 24},     // +60 6 zero u32
    {Item::kPicture, 0},    // +84 the window's icon
    {Item::kFixed, 0},      // +88 + L
    {Item::kCaption, 0},    // +92 + L the title-bar text
    {Item::kFixed, 0},      // last field
};
static_assert(OffsetOf(kWindowBlock, Item::kBackColor) == 12, "window background at +12");
static_assert(OffsetOf(kWindowBlock, Item::kZeros) == 60, "window zero words at +60");
static_assert(OffsetOf(kWindowBlock, Item::kPicture) == 84, "window icon length at +84");
static_assert(FixedLength(kWindowBlock) == 100, "window block is 100 + L + caption");

// Label block: length 88 + caption length.
constexpr BlockField kLabelBlock[] = {
    {Item::kFixed, 2},       // +0  leading value of the kind
    {Item::kFixed, 0},       // +4
    {Item::kFixed, 8},       // +8
    {Item::kFixed, 0},       // +12
    {Item::kFixed, kGrey},   // +16
    {Item::kFixed, kWhite},  // +20
    {Item::kFixed, kGrey},   // +24
    {Item::kTextColor, 0},   // +28 text colour
    {Item::kBackColor, 0},   // +32 background colour
    {Item::kFixed, 1},       // +36
    {Item::kFixed, 0},       // +40
    {Item::kFixed, kGrey},   // +44
    {Item::kFixed, kWhite},  // +48
    {Item::kFixed, kGrey},   // +52
    {Item::kAlign, 0},       // +56 caption alignment
    {Item::kFixed, 1},       // +60
    {Item::kZeros, 12},      // +64 3 zero u32
    {Item::kCaption, 0},     // +76 the caption (initial TextProperty)
    {Item::kZeros, 8},       // last fields: 2 zero u32
};
static_assert(OffsetOf(kLabelBlock, Item::kTextColor) == 28, "label text colour at +28");
static_assert(OffsetOf(kLabelBlock, Item::kAlign) == 56, "label alignment at +56");
static_assert(OffsetOf(kLabelBlock, Item::kCaption) == 76, "label caption at +76");
static_assert(FixedLength(kLabelBlock) == 88, "label block is 88 + caption");

// Edit box block: length 82 + font length (142 with a LOGFONTA).
constexpr BlockField kEditBlock[] = {
    {Item::kFixed, 2},      // +0  leading value of the kind
    {Item::kFixed, 1},      // +4
    {Item::kTextColor, 0},  // +8  text colour
    {Item::kBackColor, 0},  // +12 background colour
    {Item::kFixed, 1},      // +16
    {Item::kMaxLength, 0},  // +20 maximum text length
    {Item::kZeros, 8},      // +24 2 zero u32
    {Item::kAlign, 0},      // +32 text alignment
    {Item::kFixed, 0},      // +36
    {Item::kFixed, 0x2A},   // +40 the character "*"
    {Item::kZeros, 10},     // +44 10 zero bytes
    {Item::kFixed, 100},    // +54
    {Item::kZeros, 8},      // +58 2 zero u32
    {Item::kFont, 0},       // +66 the text's font
    {Item::kZeros, 12},     // last fields: 3 zero u32
};
static_assert(OffsetOf(kEditBlock, Item::kMaxLength) == 20, "edit max length at +20");
static_assert(OffsetOf(kEditBlock, Item::kAlign) == 32, "edit alignment at +32");
static_assert(OffsetOf(kEditBlock, Item::kFont) == 66, "edit font length at +66");
static_assert(FixedLength(kEditBlock) == 82, "edit block is 70 + font + 12");

// Picture box block: length 32 + picture length.
constexpr BlockField kPictureBlock[] = {
    {Item::kFixed, 2},      // +0  leading value of the kind
    {Item::kFixed, 0},      // +4
    {Item::kBackColor, 0},  // +8  background colour
    {Item::kFixed, 1},      // +12
    {Item::kFixed, 1},      // +16
    {Item::kPicture, 0},    // +20 the picture
    {Item::kZeros, 8},      // last fields: 2 zero u32
};
static_assert(OffsetOf(kPictureBlock, Item::kPicture) == 20, "picture length at +20");
static_assert(FixedLength(kPictureBlock) == 32, "picture block is 32 + picture");

// Button block: length 28 + caption length.
constexpr BlockField kButtonBlock[] = {
    {Item::kFixed, 1},    // +0  leading value of the kind
    {Item::kFixed, 0},    // +4
    {Item::kFixed, 1},    // +8
    {Item::kFixed, 1},    // +12
    {Item::kZeros, 8},    // +16 2 zero u32
    {Item::kCaption, 0},  // +24 the caption, last field
};
static_assert(OffsetOf(kButtonBlock, Item::kCaption) == 24, "button caption at +24");
static_assert(FixedLength(kButtonBlock) == 28, "button block is 28 + caption");

// Group box: no block fields; its record ends after field 15.
//
// Empty blocks: every kind may store an empty block (the record ends after
// field 15). The unit then takes its kind's defaults, item by item:
// kDefaultColor for the background, black text, left alignment, no length
// limit, no caption, no picture and the default font. A group box stores
// nothing else: a group box record with block bytes is invalid.
constexpr uint32_t kEmptyTextColor = kBlack;
constexpr uint32_t kEmptyBackColor = kDefaultColor;
constexpr uint32_t kEmptyAlign = 0;
constexpr uint32_t kEmptyMaxLength = 0;

// The block layout of a kind TypeCode (a group box has no fields).
constexpr BlockLayout LayoutOf(uint32_t kind) {
  switch (kind) {
    case kKindWindow:
      return {true, kWindowBlock, std::size(kWindowBlock)};
    case kKindEdit:
      return {true, kEditBlock, std::size(kEditBlock)};
    case kKindPicture:
      return {true, kPictureBlock, std::size(kPictureBlock)};
    case kKindGroup:
      return {true, nullptr, 0};
    case kKindLabel:
      return {true, kLabelBlock, std::size(kLabelBlock)};
    case kKindButton:
      return {true, kButtonBlock, std::size(kButtonBlock)};
    default:
      return {false, nullptr, 0};
  }
}

// ---- LOGFONTA (the Windows structure, 60 bytes) -----------------------------
constexpr uint32_t kLogFontSize = 60;
constexpr uint32_t kLfHeight = 0;           // i32, negative: character height
constexpr uint32_t kLfWidth = 4;            // i32
constexpr uint32_t kLfEscapement = 8;       // i32
constexpr uint32_t kLfOrientation = 12;     // i32
constexpr uint32_t kLfWeight = 16;          // i32, 400 = normal
constexpr uint32_t kLfItalic = 20;          // u8
constexpr uint32_t kLfUnderline = 21;       // u8
constexpr uint32_t kLfStrikeOut = 22;       // u8
constexpr uint32_t kLfCharSet = 23;         // u8, 134 = GB2312
constexpr uint32_t kLfOutPrecision = 24;    // u8
constexpr uint32_t kLfClipPrecision = 25;   // u8
constexpr uint32_t kLfQuality = 26;         // u8
constexpr uint32_t kLfPitchAndFamily = 27;  // u8
constexpr uint32_t kLfFaceName = 28;        // 32 bytes, the face ends at its first NUL
constexpr uint32_t kLfFaceNameSize = 32;
static_assert(kLfFaceName + kLfFaceNameSize == kLogFontSize, "LOGFONTA is 60 bytes");

}  // namespace tv::form::layout
