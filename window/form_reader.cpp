// Reads and checks a WindowForm. The functions mirror form_writer.cpp pair by
// pair: header, lists, record fields, kind block. Every read goes through a
// ByteCursor bounded by the part being read (the whole definition, one record,
// one kind block), so nothing is ever read outside the input; the first broken
// rule rejects the whole definition.
#include <algorithm>
#include <cstdio>
#include <set>

#include "window/form.h"
#include "window/form_format.h"

namespace tv::form {
namespace {

using namespace layout;

// A bounded cursor over one part of the definition; failures report offsets
// counted from the definition's first byte.
class Part {
 public:
  // The caller must pass begin <= end <= all.size, since the subtraction is unchecked.
  // ChainRecords establishes this for the records, and a finished field walk establishes it for
  // the kind block that follows.
  Part(ByteSpan all, uint64_t begin, uint64_t end, std::string what, FormatError* err)
      : cur_(all.data + begin, static_cast<size_t>(end - begin)),
        begin_(begin),
        what_(std::move(what)),
        err_(err) {}

  ByteCursor& cur() { return cur_; }
  uint64_t begin() const { return begin_; }
  bool Fail(const char* rule) { return FailAt(rule, cur_.offset()); }
  // localOffset counts from this part's first byte, so adding begin_ turns it into a definition
  // offset: offset 8 in a part that begins at 161 is reported as 169. The result is always false,
  // which lets callers return it directly, and a null err just drops the description.
  bool FailAt(const char* rule, uint64_t localOffset) {
    if (err_) *err_ = FormatError{what_, rule, begin_ + localOffset};
    return false;
  }

 private:
  ByteCursor cur_;
  uint64_t begin_;
  std::string what_;
  FormatError* err_;
};

// The longer of the two prefixes in use, a 20-digit index and the eight hex digits come to 59
// characters, so 64 bytes hold the name without truncation.
std::string RecordName(const char* what, size_t index, uint32_t id) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %zu (unit 0x%08x)", what, index, id);
  return buf;
}

struct Header {
  uint32_t windowId = 0;
  uint32_t unitCount = 0;
};

bool ReadHeader(Part& p, Header* h) {
  ByteCursor& c = p.cur();
  // This check must come first: it is what allows the results of the three peeks below to be
  // ignored.
  if (c.size() < kHeaderSize) return p.FailAt("a definition holds at least the 36-byte header", 0);
  uint32_t byteCount = 0;
  c.PeekU32(kHdrWindowId, &h->windowId);
  c.PeekU32(kHdrUnitCount, &h->unitCount);
  c.PeekU32(kHdrByteCount, &byteCount);
  // The sum is taken in 64 bits because a byte count near the 32-bit limit would wrap: 0xFFFFFFFF
  // + 36 would become 35 and could match a tiny input.
  if (uint64_t{kHeaderSize} + byteCount != c.size())
    return p.FailAt("36 + the byte count at +32 must equal the definition's length", kHdrByteCount);
  // Bounds the unit count by the bytes present before ReadLists sizes its vectors from it. In 32
  // bits, 8 * 0x20000000 would wrap to 0 and pass.
  if (uint64_t{kListBytesPerUnit} * h->unitCount > byteCount)
    return p.FailAt("8 * the unit count must not exceed the byte count", kHdrUnitCount);
  // ReadLists looks at element 0 of both lists without a further test, so an empty list has to be
  // rejected here.
  if (h->unitCount == 0) return p.FailAt("the unit count includes the window entry", kHdrUnitCount);
  return true;
}

bool ReadLists(Part& p, uint32_t n, std::vector<uint32_t>* ids, std::vector<uint32_t>* offsets) {
  ByteCursor& c = p.cur();
  c.Seek(kHeaderSize);  // the header check guarantees 8n bytes from here
  ids->resize(n);
  offsets->resize(n);
  for (uint32_t& id : *ids) c.U32(&id);
  for (uint32_t& off : *offsets) c.U32(&off);
  if ((*ids)[0] != kWindowAsUnitId)
    return p.FailAt("entry 0 of the id list is the window as a unit, 0x06010000", kHeaderSize);
  // ChainRecords compares each later offset with the end of the record before it, which leaves the
  // first one without a predecessor to be checked against.
  if ((*offsets)[0] != 0)
    return p.FailAt("the first record offset is 0", kHeaderSize + uint64_t{kListEntrySize} * n);
  // WindowForm::Find returns the first unit with an id, so a second unit with the same id could
  // not be reached through it.
  std::set<uint32_t> seen;
  for (size_t i = 0; i < n; ++i) {
    if (!seen.insert((*ids)[i]).second)
      return p.FailAt("a UnitId appears only once in the id list",
                      kHeaderSize + kListEntrySize * i);
  }
  return true;
}

// Checks that the records chain from the first to the end of the input and
// gives the end of each record.
bool ChainRecords(Part& p, const std::vector<uint32_t>& offsets, std::vector<uint64_t>* ends) {
  ByteCursor& c = p.cur();
  const size_t n = offsets.size();
  // Record offsets count from here, just past both lists. With two units base is 52; if the first
  // record's size field holds 120, that record ends at 52 + 4 + 120 = 176 and the second offset
  // must be 124.
  const uint64_t base = kHeaderSize + uint64_t{kListBytesPerUnit} * n;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t start = base + offsets[i];
    uint32_t size = 0;
    if (!c.PeekU32(start, &size))
      return p.FailAt("a record's size field lies inside the definition", start);
    const uint64_t end = start + kRecSizeField + size;
    if (end > c.size()) return p.FailAt("a record ends inside the definition", start);
    // Gaps, overlaps and reordered records all fail this comparison. The reported position is the
    // offending entry of the offset list: with n = 2 and i = 0 it is 36 + 4 * 3 = 48, after two
    // ids and the first offset.
    if (i + 1 < n && uint64_t{offsets[i + 1]} != end - base)
      return p.FailAt("each record begins where the previous one ends",
                      kHeaderSize + kListEntrySize * (n + i + 1));
    if (i + 1 == n && end != c.size())
      return p.FailAt("the last record ends exactly at the end of the definition", start);
    ends->push_back(end);
  }
  return true;
}

constexpr const char* kFieldsInside = "fields 2 to 15 end inside the record";

// Fields 2 to 8: kind, name, geometry, parent.
bool ReadRecordHead(Part& p, size_t index, Unit* u) {
  ByteCursor& c = p.cur();
  if (!c.U32(&u->kind)) return p.Fail(kFieldsInside);
  // Checked before anything else in the record, so ReadBlock can rely on LayoutOf knowing the
  // kind. The cursor has already passed the field, hence the subtraction in the reported offset.
  if (!IsKnownKind(u->kind))
    return p.FailAt("the kind is a known unit kind", c.offset() - kRecKind);
  // The two conditions must agree, which rejects both a first entry of another kind and a window
  // further down.
  if ((index == 0) != (u->kind == kKindWindow))
    return p.FailAt("entry 0, and only entry 0, is of kind window", c.offset() - kRecKind);
  if (!c.Skip(kRecZeros3)) return p.Fail(kFieldsInside);
  if (!c.CString(&u->name)) return p.Fail("the name ends with a NUL inside the record");
  if (!c.Skip(kRecZeros5) || !c.I32(&u->left) || !c.I32(&u->top) || !c.I32(&u->width) ||
      !c.I32(&u->height) || !c.Skip(kRecZeros7) || !c.U32(&u->parent))
    return p.Fail(kFieldsInside);
  return true;
}

// Fields 9 to 15: children, flags, event table.
bool ReadRecordTail(Part& p, Unit* u) {
  ByteCursor& c = p.cur();
  uint32_t count = 0;
  if (!c.U32(&count)) return p.Fail(kFieldsInside);
  // Dividing the remaining bytes avoids the overflow that multiplying the count could cause, and
  // testing before the resize keeps a corrupt count from forcing a huge allocation. With 10 bytes
  // left, at most 2 children pass, and the reads below then need no checks.
  if (count > c.remaining() / kRecChildEntry)
    return p.Fail("the child list ends inside the record");
  u->children.resize(count);
  for (uint32_t& child : u->children) c.U32(&child);
  // count is reused here: from now on it holds the number of event bindings.
  if (!c.Skip(kRecFixed10) || !c.Skip(kRecZeros11) || !c.U32(&u->flags) || !c.Skip(kRecZeros13) ||
      !c.U32(&count))
    return p.Fail(kFieldsInside);
  // Remembers where the entries start, so that a duplicate found after the whole table is read can
  // still be reported at its own entry.
  const size_t table = c.offset();
  if (count > c.remaining() / kRecEventEntry)
    return p.Fail("the event table ends inside the record");
  u->events.resize(count);
  for (EventBinding& e : u->events) {
    c.U32(&e.event);
    c.U32(&e.handlerOffset);
  }
  std::set<uint32_t> bound;
  for (size_t i = 0; i < count; ++i) {
    if (!bound.insert(u->events[i].event).second)
      return p.FailAt("an event number is bound at most once", table + kRecEventEntry * i);
  }
  // On success the cursor stands on the first byte of the kind block, which is how ReadRecord
  // finds where that block starts.
  if (!c.Skip(kRecZeros15)) return p.Fail(kFieldsInside);
  return true;
}

// Walking the layout touches just the fields the kind has. The assignment matters even for a fresh
// Unit: its align starts as kAlignCenter, while an empty label or edit block means left alignment.
void ApplyDefaults(const BlockLayout& layout, Unit* u) {
  for (size_t i = 0; i < layout.count; ++i) {
    switch (layout.fields[i].item) {
      case Item::kTextColor:
        u->textColor = kEmptyTextColor;
        break;
      case Item::kBackColor:
        u->backColor = kEmptyBackColor;
        break;
      case Item::kMaxLength:
        u->maxLength = kEmptyMaxLength;
        break;
      case Item::kAlign:
        u->align = kEmptyAlign;
        break;
      default:
        break;  // texts, pictures and fonts stay empty
    }
  }
}

// A u32 length, then that many bytes, all inside the block.
bool ReadLengthPrefixed(Part& p, const char* rule, std::vector<uint8_t>* out) {
  ByteCursor& c = p.cur();
  // Taken before the read so that a failure points at the length prefix, whether the prefix itself
  // or the counted bytes run past the block.
  const size_t at = c.offset();
  uint32_t length = 0;
  if (!c.U32(&length) || !c.Bytes(length, out)) return p.FailAt(rule, at);
  return true;
}

bool ReadFont(Part& p, std::vector<uint8_t>* font) {
  const size_t at = p.cur().offset();
  if (!ReadLengthPrefixed(p, "the font ends inside the kind block", font)) return false;
  // Length 0 selects the default font and must be accepted before DecodeLogFont, which rejects
  // every size but 60.
  if (font->empty()) return true;
  FontInfo info;
  if (!DecodeLogFont(*font, &info))
    return p.FailAt("the font is a 60-byte LOGFONTA whose face name ends inside it", at);
  // Bytes after the face name's NUL carry nothing; keep them 0.
  std::fill(font->begin() + kLfFaceName + info.faceName.size(), font->end(), 0);
  return true;
}

constexpr const char* kBlockInside = "the kind block holds every field of its kind";

// Fail returns false, so each `read || Fail` yields true on success and otherwise records the rule
// and yields false.
bool ReadBlockField(Part& p, const BlockField& f, Unit* u) {
  ByteCursor& c = p.cur();
  std::vector<uint8_t> bytes;
  switch (f.item) {
    case Item::kFixed:
      return c.Skip(4) || p.Fail(kBlockInside);
    case Item::kZeros:
      return c.Skip(f.value) || p.Fail(kBlockInside);
    case Item::kTextColor:
      return c.U32(&u->textColor) || p.Fail(kBlockInside);
    case Item::kBackColor:
      return c.U32(&u->backColor) || p.Fail(kBlockInside);
    case Item::kMaxLength:
      return c.U32(&u->maxLength) || p.Fail(kBlockInside);
    case Item::kAlign:
      return c.U32(&u->align) || p.Fail(kBlockInside);
    case Item::kCaption:
      if (!ReadLengthPrefixed(p, "the caption ends inside the kind block", &bytes)) return false;
      u->caption.assign(bytes.begin(), bytes.end());
      return true;
    case Item::kPicture:
      return ReadLengthPrefixed(p, "the picture ends inside the kind block", &u->picture);
    case Item::kFont:
      return ReadFont(p, &u->font);
  }
  return p.Fail("unknown block field");
}

bool ReadBlock(Part& p, Unit* u) {
  const BlockLayout layout = LayoutOf(u->kind);
  // The part spans exactly the bytes left in the record, so size 0 means the record ended after
  // field 15.
  if (p.cur().size() == 0) {
    u->emptyBlock = true;
    ApplyDefaults(layout, u);
    return true;
  }
  if (layout.count == 0) return p.FailAt("a kind without block fields stores an empty block", 0);
  for (size_t i = 0; i < layout.count; ++i) {
    if (!ReadBlockField(p, layout.fields[i], u)) return false;
  }
  // Leftover bytes are an error, so a block length that disagrees with the stored lengths inside
  // it is caught.
  if (p.cur().remaining() != 0) return p.Fail("the kind block ends after its kind's last field");
  return true;
}

bool ReadRecord(ByteSpan all, uint64_t start, uint64_t end, size_t index, Unit* u,
                FormatError* err) {
  Part record(all, start + kRecSizeField, end, RecordName("unit record", index, u->id), err);
  if (!ReadRecordHead(record, index, u) || !ReadRecordTail(record, u)) return false;
  // Converts the record-local cursor back to a definition offset. For a record at 52 the part
  // begins at 56; a two-letter name with its NUL and no children or events takes 102 + 3 bytes, so
  // the block starts at 161.
  const uint64_t blockStart = record.begin() + record.cur().offset();
  Part block(all, blockStart, end, RecordName("kind block of record", index, u->id), err);
  return ReadBlock(block, u);
}

}  // namespace

bool IsKnownKind(uint32_t typeCode) { return layout::LayoutOf(typeCode).known; }

// The result is built in a local form and moved to out at the end, so a rejected definition leaves
// out unchanged.
bool ReadForm(ByteSpan bytes, WindowForm* out, FormatError* err) {
  Part whole(bytes, 0, bytes.size, "window definition", err);
  Header header;
  std::vector<uint32_t> ids, offsets;
  std::vector<uint64_t> ends;
  if (!ReadHeader(whole, &header) || !ReadLists(whole, header.unitCount, &ids, &offsets) ||
      !ChainRecords(whole, offsets, &ends))
    return false;
  WindowForm form;
  form.windowId = header.windowId;
  form.units.resize(ids.size());
  const uint64_t base = kHeaderSize + uint64_t{kListBytesPerUnit} * ids.size();
  for (size_t i = 0; i < ids.size(); ++i) {
    // Set before ReadRecord, which puts the id into the part names used in error descriptions.
    form.units[i].id = ids[i];
    if (!ReadRecord(bytes, base + offsets[i], ends[i], i, &form.units[i], err)) return false;
  }
  *out = std::move(form);
  return true;
}

// The pointer refers into events and is valid until that vector changes. At most one entry can
// match in a unit that came from ReadForm.
const EventBinding* Unit::Binding(uint32_t event) const {
  for (const EventBinding& e : events) {
    if (e.event == event) return &e;
  }
  return nullptr;
}

const Unit* WindowForm::Find(uint32_t unitId) const {
  for (const Unit& u : units) {
    if (u.id == unitId) return &u;
  }
  return nullptr;
}

std::vector<uint32_t> WindowForm::UnitIds() const {
  std::vector<uint32_t> ids;
  for (const Unit& u : units) ids.push_back(u.id);
  return ids;
}

// On false, out is left untouched.
bool DecodeLogFont(const std::vector<uint8_t>& logfont, FontInfo* out) {
  using namespace layout;
  if (logfont.size() != kLogFontSize) return false;
  const uint8_t* face = logfont.data() + kLfFaceName;
  const uint8_t* nul = std::find(face, face + kLfFaceNameSize, 0);
  // A face name filling all 32 bytes has no terminator and is refused, so an accepted name has at
  // most 31 bytes.
  if (nul == face + kLfFaceNameSize) return false;
  FontInfo f;
  // The cast restores the sign, since LOGFONTA heights are commonly negative.
  f.height = static_cast<int32_t>(ByteCursor::Load32(logfont.data() + kLfHeight));
  f.weight = static_cast<int32_t>(ByteCursor::Load32(logfont.data() + kLfWeight));
  f.italic = logfont[kLfItalic];
  f.underline = logfont[kLfUnderline];
  f.strikeOut = logfont[kLfStrikeOut];
  f.charSet = logfont[kLfCharSet];
  f.faceName.assign(face, nul);
  *out = f;
  return true;
}

}  // namespace tv::form
