// Writes a WindowForm. The functions follow the reader in form_reader.cpp
// pair by pair: header, lists, record fields, kind block.
#include <algorithm>
#include <cassert>

#include "window/form.h"
#include "window/form_format.h"

namespace tv::form {
namespace {

using namespace layout;

// byteCount covers all that follows the header: both lists, then every record with its size field.
// The closing assert ties the fields to kHeaderSize, so adding or dropping one trips it in debug
// builds.
void WriteHeader(ByteSink& out, uint32_t windowId, uint32_t unitCount, uint32_t byteCount) {
  out.U32(kFixed0Value);
  out.U32(windowId);
  out.U32(kFixed8Value);
  out.U32(kFixed12Value);
  out.U32(kFixed16Value);
  out.Zeros(kHdrZerosSize);
  out.U32(unitCount);
  out.U32(byteCount);
  assert(out.size() == kHeaderSize);
}

// Writes two parallel tables, all ids and then all offsets, so bodies[i] must belong to
// form.units[i]. Offsets count from the size field of the first record: with bodies of 100 and 60
// bytes and a 4-byte size field, the records start at 0 and 104.
void WriteLists(ByteSink& out, const WindowForm& form,
                const std::vector<std::vector<uint8_t>>& bodies) {
  for (const Unit& u : form.units) out.U32(u.id);
  uint32_t offset = 0;
  for (const auto& body : bodies) {
    out.U32(offset);
    offset += kRecSizeField + static_cast<uint32_t>(body.size());
  }
}

// Fields 2 to 8: kind, name, geometry, parent.
void WriteRecordHead(ByteSink& out, const Unit& u) {
  out.U32(u.kind);
  out.Zeros(kRecZeros3);
  out.Text(u.name);
  // Ends the name with a NUL; this is the extra 1 in the length assert of RecordBody.
  out.U8(0);
  out.Zeros(kRecZeros5);
  // The casts keep the bit pattern of negative positions, so -1 is stored as 0xFFFFFFFF.
  out.U32(static_cast<uint32_t>(u.left));
  out.U32(static_cast<uint32_t>(u.top));
  out.U32(static_cast<uint32_t>(u.width));
  out.U32(static_cast<uint32_t>(u.height));
  out.Zeros(kRecZeros7);
  out.U32(u.parent);
}

// Fields 9 to 15: children, flags, event table.
void WriteRecordTail(ByteSink& out, const Unit& u) {
  // The count must come before the ids. Since the list varies in length, the fields after it have
  // no fixed offset in the record.
  out.U32(static_cast<uint32_t>(u.children.size()));
  for (uint32_t child : u.children) out.U32(child);
  out.U32(kFixed10Value);
  out.Zeros(kRecZeros11);
  out.U32(u.flags);
  out.Zeros(kRecZeros13);
  out.U32(static_cast<uint32_t>(u.events.size()));
  for (const EventBinding& e : u.events) {
    out.U32(e.event);
    out.U32(e.handlerOffset);
  }
  out.Zeros(kRecZeros15);
}

// An empty value still stores its length of 0, so the block keeps the same sequence of fields.
void WriteLengthPrefixed(ByteSink& out, const void* data, size_t size) {
  out.U32(static_cast<uint32_t>(size));
  out.Bytes(data, size);
}

// The meaning of f.value depends on the item: the number to store for kFixed, a byte count for
// kZeros. The other cases ignore it and take their data from the unit. An item without a case here
// would write nothing and shift the fields behind it.
void WriteBlockField(ByteSink& out, const BlockField& f, const Unit& u) {
  switch (f.item) {
    case Item::kFixed:
      out.U32(f.value);
      return;
    case Item::kZeros:
      out.Zeros(f.value);
      return;
    case Item::kTextColor:
      out.U32(u.textColor);
      return;
    case Item::kBackColor:
      out.U32(u.backColor);
      return;
    case Item::kMaxLength:
      out.U32(u.maxLength);
      return;
    case Item::kAlign:
      out.U32(u.align);
      return;
    case Item::kCaption:
      WriteLengthPrefixed(out, u.caption.data(), u.caption.size());
      return;
    case Item::kPicture:
      WriteLengthPrefixed(out, u.picture.data(), u.picture.size());
      return;
    case Item::kFont:
      WriteLengthPrefixed(out, u.font.data(), u.font.size());
      return;
  }
}

void WriteBlock(ByteSink& out, const Unit& u) {
  // Such a record ends right after its tail, and the layout for its kind is not consulted.
  if (u.emptyBlock) return;
  const BlockLayout layout = LayoutOf(u.kind);
  for (size_t i = 0; i < layout.count; ++i) WriteBlockField(out, layout.fields[i], u);
}

// The record without its size field (the size counts exactly these bytes).
std::vector<uint8_t> RecordBody(const Unit& u) {
  ByteSink out;
  WriteRecordHead(out, u);
  WriteRecordTail(out, u);
  // Checked before the block is added, because the block's length depends on the kind. A 14-byte
  // name, for instance, accounts for 15 bytes here.
  assert(out.size() == kRecFixedBytes + u.name.size() + 1 + kRecChildEntry * u.children.size() +
                           kRecEventEntry * u.events.size());
  WriteBlock(out, u);
  return std::move(out.bytes());
}

}  // namespace

// Bodies are built first because the header needs the total byte count and the offset list needs
// each body's size, and both precede the records in the output.
std::vector<uint8_t> WriteForm(const WindowForm& form) {
  std::vector<std::vector<uint8_t>> bodies;
  uint64_t byteCount = uint64_t{kListBytesPerUnit} * form.units.size();
  for (const Unit& u : form.units) {
    bodies.push_back(RecordBody(u));
    byteCount += kRecSizeField + bodies.back().size();
  }
  ByteSink out;
  WriteHeader(out, form.windowId, static_cast<uint32_t>(form.units.size()),
              static_cast<uint32_t>(byteCount));
  WriteLists(out, form, bodies);
  for (const auto& body : bodies) {
    out.U32(static_cast<uint32_t>(body.size()));
    out.Bytes(body);
  }
  // Compares the bytes really written with the total announced in the header.
  assert(out.size() == kHeaderSize + byteCount);
  return std::move(out.bytes());
}

// The buffer starts zeroed, so the fields not stored below stay 0.
std::vector<uint8_t> EncodeLogFont(const FontInfo& font) {
  std::vector<uint8_t> bytes(kLogFontSize, 0);
  // Stores the low byte first. The cast to unsigned comes before the shift, so negative values
  // work too: -35 becomes DD FF FF FF.
  auto store32 = [&bytes](size_t at, int32_t v) {
    for (size_t i = 0; i < 4; ++i)
      bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  };
  store32(kLfHeight, font.height);
  store32(kLfWeight, font.weight);
  bytes[kLfItalic] = font.italic;
  bytes[kLfUnderline] = font.underline;
  bytes[kLfStrikeOut] = font.strikeOut;
  bytes[kLfCharSet] = font.charSet;
  // The face name keeps its NUL inside the 32 bytes.
  const size_t faceBytes = std::min<size_t>(font.faceName.size(), kLfFaceNameSize - 1);
  std::copy_n(font.faceName.begin(), faceBytes, bytes.begin() + kLfFaceName);
  return bytes;
}

}  // namespace tv::form
