// Reads and checks a program image: the fixed header, the DLL-command table,
// the support-library table and the segment chain, in the order the writer
// (image_writer.cpp) lays them out, then the cross-checks: header offsets,
// DLL-command names, entry, help size and the relocations (reloc.cpp).
//
// Every read goes through ByteCursor; every count is checked against the
// bytes left before it is multiplied. The first broken rule ends the read.
#include <cstdio>
#include <string>

#include "common/text.h"
#include "image/image.h"

namespace tv::image {
namespace {

// Returns false whatever happens, so a failing check can report and leave in one return statement.
// A null err drops the message but still fails the read.
bool SetError(FormatError* err, std::string what, std::string rule, uint64_t offset) {
  if (err != nullptr) *err = FormatError{std::move(what), std::move(rule), offset};
  return false;
}

// The fixed header's fields that point at other parts.
struct HeaderFields {
  // These stay as read until later steps compare them with what the tables and the chain really
  // hold.
  uint32_t firstSegment = 0;        // 0x24
  uint32_t dllCount = 0;            // 0x38
  uint32_t entry = 0;               // 0x3C
  // Image offsets of the const, form, help, code and var headers, indexed by SegmentIndex. @reloc1
  // has no field here and is reached through the chain alone.
  uint32_t segmentHeaders[5] = {};  // 0x40 .. 0x50
  uint32_t firstSegmentAgain = 0;   // 0x54
};

// Explicit ranges do not depend on the locale and cope with negative char values, which isxdigit
// must not be given.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A decimal number of at most ten digits that fits a u32.
bool ParseDecimal(const std::string& text, uint32_t* out) {
  // Ten digits reach at most 9999999999, so the 64-bit sum below cannot overflow. Leading zeros
  // are accepted: "007" gives 7.
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // Ten digits can still be too large for the result: 4294967295 passes and 4294967296 fails. *out
  // is written only after this test.
  if (value > 0xFFFFFFFFu) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

// Holds the state of one read: each step takes its input from in_ and builds up image_, and the
// first failing step fills err_. An instance serves one Read, since success moves image_ away.
class ImageReader {
 public:
  ImageReader(ByteSpan bytes, FormatError* err) : in_(bytes), err_(err) {}

  // Runs the steps in an order they depend on, and || stops at the first failure. The chain must
  // be read before the header offsets, names, entry and help size can be checked against its
  // segments, and the groups must be parsed before CheckRelocations. *out is assigned only after
  // the last check, so a failed read leaves it as it was.
  bool Read(ProgramImage* out, const std::vector<uint32_t>* unitIds) {
    HeaderFields h;
    uint32_t first = 0;
    RelocGroups groups;
    if (!ReadHeader(&h) || !ReadDllTable(h.dllCount) || !ReadLibraries(&first) ||
        !CheckFirstSegment(h, first) || !ReadChain(first) || !CheckHeaderOffsets(h) ||
        !CheckDllNames(h.dllCount) || !CheckEntry(h.entry) || !CheckHelp() ||
        !ReadGroups(&groups) || !CheckRelocations(image_, groups, err_, unitIds)) {
      return false;
    }
    *out = std::move(image_);
    return true;
  }

 private:
  bool Fail(std::string what, std::string rule, uint64_t offset) {
    return SetError(err_, std::move(what), std::move(rule), offset);
  }

  bool ReadHeader(HeaderFields* h) {
    // The magic is tested before the full header length, so a short input of another kind is
    // reported as having the wrong magic and not as a truncated header.
    if (in_.size() < sizeof kMagic) {
      return Fail("image header", "the image must begin with the 4-byte magic", 0);
    }
    for (size_t i = 0; i < sizeof kMagic; ++i) {
      if (in_.data()[i] != kMagic[i]) {
        return Fail("image header", "magic must be the bytes 57 4A 00 00 (\"WJ\")", i);
      }
    }
    if (in_.size() < kHdrFixedSize) {
      return Fail("image header",
                  "the fixed header is 0x58 bytes; the input ends at " + HexText(in_.size()),
                  in_.size());
    }
    // The results of these reads can be ignored: the size test above covers every offset up to
    // 0x57.
    in_.PeekU32(kHdrFirstSegment, &h->firstSegment);
    in_.PeekU32(kHdrDllCount, &h->dllCount);
    in_.PeekU32(kHdrEntry, &h->entry);
    for (uint32_t i = 0; i < 5; ++i) in_.PeekU32(kHdrConstHeader + 4 * i, &h->segmentHeaders[i]);
    in_.PeekU32(kHdrFirstSegmentAgain, &h->firstSegmentAgain);
    return true;
  }

  bool ReadDllTable(uint32_t count) {
    // Dividing the space left avoids a product that could wrap: 0x20000000 commands times 8 is 0
    // in 32 bits. ReadHeader has already ensured at least 0x58 bytes, so the subtraction cannot go
    // below zero. An input of 0x68 bytes leaves 16, room for two commands.
    if (count > (in_.size() - kHdrFixedSize) / 8) {
      return Fail("DLL-command table (" + std::to_string(count) + " commands)",
                  "the 2n name offsets must lie inside the input", kHdrDllCount);
    }
    in_.Seek(kHdrFixedSize);
    // Resizing after the count check keeps the allocation in proportion to the input's real size.
    image_.dllCommands.resize(count);
    // The table is two arrays, not pairs, hence two passes. With two commands the module offsets
    // lie at 0x58 and 0x5C and the API offsets at 0x60 and 0x64.
    for (DllCommandEntry& c : image_.dllCommands) in_.U32(&c.moduleNameOffset);
    for (DllCommandEntry& c : image_.dllCommands) in_.U32(&c.apiNameOffset);
    return true;
  }

  // Reads records up to the empty one; *end is the offset after its NUL.
  bool ReadLibraries(uint32_t* end) {
    for (;;) {
      // Kept from before the read, because errors and the field positions are counted from the
      // record's first byte.
      const size_t at = in_.offset();
      std::string record;
      if (!in_.CString(&record)) {
        return Fail("support-library table",
                    "every record, and the table's closing empty record, must end with a NUL "
                    "inside the input",
                    at);
      }
      // A real record cannot be mistaken for the closing one, since its four separators alone make
      // it non-empty.
      if (record.empty()) break;
      SupportLibrary lib;
      if (!ParseLibraryRecord(record, at, &lib)) return false;
      image_.libraries.push_back(std::move(lib));
    }
    *end = static_cast<uint32_t>(in_.offset());
    return true;
  }

  // Splits the record at its carriage returns, keeping in starts the image offset of each field so
  // that an error can point at the field itself. For a record at 0x58 that begins "ab", CR, the
  // second field starts at 0x58 + 2 + 1 = 0x5B.
  bool ParseLibraryRecord(const std::string& record, size_t at, SupportLibrary* lib) {
    const std::string what = "support-library record " + std::to_string(image_.libraries.size());
    // One field is open from the start, so k separators give k + 1 fields and an empty field still
    // counts.
    std::vector<std::string> fields(1);
    std::vector<size_t> starts(1, at);
    for (size_t i = 0; i < record.size(); ++i) {
      if (record[i] != kLibFieldSeparator) {
        fields.back() += record[i];
        continue;
      }
      fields.emplace_back();
      starts.push_back(at + i + 1);
    }
    // Must come before the fixed indexes below are used. A carriage return inside the description
    // would make a sixth field and fail here.
    if (fields.size() != kLibFieldCount) {
      return Fail(what,
                  "a record must have exactly five fields separated by carriage returns "
                  "(found " +
                      std::to_string(fields.size()) + ")",
                  at);
    }
    // The name and description are taken as they stand and may be empty; only the GUID and the two
    // version numbers have a form to meet.
    lib->name = fields[0];
    lib->guid = fields[1];
    lib->description = fields[4];
    bool guidOk = lib->guid.size() == kLibGuidDigits;
    for (char c : lib->guid) guidOk = guidOk && IsHexDigit(c);
    if (!guidOk) return Fail(what, "the GUID must be 32 hexadecimal digits", starts[1]);
    if (!ParseDecimal(fields[2], &lib->major)) {
      return Fail(what, "the major version must be a decimal number", starts[2]);
    }
    if (!ParseDecimal(fields[3], &lib->minor)) {
      return Fail(what, "the minor version must be a decimal number", starts[3]);
    }
    return true;
  }

  // Here first is the place where ReadLibraries stopped, so the header is compared with the
  // position actually reached. Both copies of the field must agree with it.
  bool CheckFirstSegment(const HeaderFields& h, uint32_t first) {
    const std::string rule =
        "must hold the offset of the first segment header, right after the "
        "library table (" +
        HexText(first) + ")";
    if (h.firstSegment != first) return Fail("image header 0x24", rule, kHdrFirstSegment);
    if (h.firstSegmentAgain != first) return Fail("image header 0x54", rule, kHdrFirstSegmentAgain);
    return true;
  }

  bool ReadChain(uint32_t first) {
    // Positions are 64-bit so that adding 32-bit sizes from the input cannot wrap round to an
    // earlier place.
    uint64_t pos = first;
    // The walk is bounded by the segment count and not by the next-header fields, so those fields
    // cannot make it run on or loop.
    for (int i = 0; i < kSegmentCount; ++i) {
      uint64_t next = 0;
      if (!ReadSegment(i, pos, &next)) return false;
      pos = next;
    }
    return true;
  }

  // The raw fields of one SegmentHeader.
  struct RawSegment {
    // These have no initial values; ReadRawSegment sets them all before a check looks at them.
    uint32_t headerSize, next, kind, runtimeSize, storedSize, dataOffset, tableCount, reserved;
    std::string name;
  };

  // Validates one header completely before anything is stored in image_. The order of the checks
  // matters: CheckSegmentTable proves the header size, which CheckSegmentData uses to place the
  // data, and CheckSegmentNext adds both sizes to find the following header.
  bool ReadSegment(int index, uint64_t pos, uint64_t* next) {
    const SegmentSpec& spec = kSegments[index];
    const std::string what = std::string("segment header '") + spec.name + "' at " + HexText(pos);
    RawSegment raw;
    // ReadRawSegment and the subtraction in CheckSegmentTable both rely on this range test.
    if (!in_.HasRange(pos, kSegFixedSize)) {
      return Fail(what, "the 0x38-byte segment header must lie inside the input", pos);
    }
    ReadRawSegment(pos, &raw);
    if (!CheckSegmentName(index, what, pos, raw) || !CheckSegmentTable(index, what, pos, raw) ||
        !CheckSegmentData(what, pos, raw) || !CheckSegmentKind(index, what, pos, raw) ||
        !CheckSegmentNext(index, what, pos, raw, next)) {
      return false;
    }
    Segment& seg = image_.segments[index];
    seg.name = raw.name;
    seg.kind = raw.kind;
    seg.runtimeSize = raw.runtimeSize;
    seg.headerOffset = static_cast<uint32_t>(pos);
    seg.dataOffset = raw.dataOffset;
    in_.Seek(pos + kSegFixedSize);
    seg.table.resize(raw.tableCount);
    for (uint32_t& entry : seg.table) in_.U32(&entry);
    // For a segment that stores nothing the data offset is kNone, which is no place to seek to.
    if (raw.storedSize != 0) {
      in_.Seek(raw.dataOffset);
      in_.Bytes(raw.storedSize, &seg.stored);
    }
    return true;
  }

  // The caller must have shown that 0x38 bytes are available at pos: the results of the reads are
  // ignored, and the name is read through a bare pointer.
  void ReadRawSegment(uint64_t pos, RawSegment* raw) {
    in_.PeekU32(pos + kSegHeaderSize, &raw->headerSize);
    in_.PeekU32(pos + kSegNext, &raw->next);
    in_.PeekU32(pos + kSegKind, &raw->kind);
    in_.PeekU32(pos + kSegRuntimeSize, &raw->runtimeSize);
    in_.PeekU32(pos + kSegStoredSize, &raw->storedSize);
    in_.PeekU32(pos + kSegDataOffset, &raw->dataOffset);
    in_.PeekU32(pos + kSegTableCount, &raw->tableCount);
    in_.PeekU32(pos + kSegReserved, &raw->reserved);
    const uint8_t* name = in_.data() + pos + kSegName;
    size_t length = 0;
    while (length < kSegNameSize && name[length] != 0) ++length;
    // The length stops at 24, so a name that fills the field without a NUL is still read within
    // bounds.
    raw->name.assign(reinterpret_cast<const char*>(name), length);
  }

  bool CheckSegmentName(int index, const std::string& what, uint64_t pos, const RawSegment& raw) {
    const std::string expected = kSegments[index].name;
    if (raw.name != expected) {
      return Fail(what,
                  "the chain holds const, form, help, code, var, @reloc1 in this order: "
                  "segment " +
                      std::to_string(index + 1) + " must be '" + expected + "', found '" +
                      raw.name + "'",
                  pos + kSegName);
    }
    // raw.name ends at the first NUL, so the comparison above cannot see bytes behind it. For
    // 'var' this loop tests bytes 3 to 23 of the field.
    const uint8_t* name = in_.data() + pos + kSegName;
    for (size_t i = expected.size(); i < kSegNameSize; ++i) {
      if (name[i] != 0) {
        return Fail(what, "the name must be NUL-padded to 24 bytes", pos + kSegName + i);
      }
    }
    return true;
  }

  bool CheckSegmentTable(int index, const std::string& what, uint64_t pos, const RawSegment& raw) {
    if (raw.tableCount > (in_.size() - pos - kSegFixedSize) / 4) {
      return Fail(
          what,
          "the table of " + std::to_string(raw.tableCount) + " entries must lie inside the input",
          pos + kSegTableCount);
    }
    // The 4ull makes the sum 64-bit, so a large count cannot wrap into a matching size. Two
    // entries call for 0x38 + 8 = 0x40.
    if (raw.headerSize != kSegFixedSize + 4ull * raw.tableCount) {
      return Fail(what,
                  "header size must be 0x38 + 4 * table count (" +
                      HexText(kSegFixedSize + 4ull * raw.tableCount) + ")",
                  pos + kSegHeaderSize);
    }
    if (raw.reserved != 0) return Fail(what, "the reserved field must be 0", pos + kSegReserved);
    if (index != kCode && raw.tableCount != 0) {
      return Fail(what, "only the code segment has a table: table count must be 0",
                  pos + kSegTableCount);
    }
    return true;
  }

  bool CheckSegmentData(const std::string& what, uint64_t pos, const RawSegment& raw) {
    // Stored size 0 and kind bit 0x10 must go together, in both directions. As CheckSegmentKind
    // then demands the kind fixed for the place in the chain, only var can store nothing, and an
    // empty segment anywhere else is refused. The run-time size of var is taken as given, as there
    // are no stored bytes to compare it with.
    if (raw.storedSize == 0) {
      if (raw.dataOffset != kNone) {
        return Fail(what, "a segment that stores nothing has data offset 0xFFFFFFFF",
                    pos + kSegDataOffset);
      }
      if ((raw.kind & kKindZeroFill) == 0) {
        return Fail(what, "a segment that stores nothing has kind bit 0x10", pos + kSegKind);
      }
      return true;
    }
    if ((raw.kind & kKindZeroFill) != 0) {
      return Fail(what, "a segment with kind bit 0x10 stores nothing: stored size must be 0",
                  pos + kSegStoredSize);
    }
    // The data must follow its header at once, with no gap for alignment.
    if (raw.dataOffset != pos + raw.headerSize) {
      return Fail(
          what,
          "data offset must be header offset + header size (" + HexText(pos + raw.headerSize) + ")",
          pos + kSegDataOffset);
    }
    if (raw.runtimeSize != raw.storedSize) {
      return Fail(what, "run-time size must equal the stored size", pos + kSegRuntimeSize);
    }
    if (!in_.HasRange(raw.dataOffset, raw.storedSize)) {
      return Fail(what,
                  "the " + HexText(raw.storedSize) + " stored bytes must lie inside the input",
                  pos + kSegStoredSize);
    }
    return true;
  }

  bool CheckSegmentKind(int index, const std::string& what, uint64_t pos, const RawSegment& raw) {
    if (raw.kind != kSegments[index].kind) {
      return Fail(what, "segment kind must be " + HexText(kSegments[index].kind), pos + kSegKind);
    }
    return true;
  }

  bool CheckSegmentNext(int index, const std::string& what, uint64_t pos, const RawSegment& raw,
                        uint64_t* next) {
    // With no libraries or DLL commands the const header lies at 0x59; a header of 0x38 bytes and
    // 0x10 stored bytes then put the next header at 0xA1. For var, which stores nothing, the next
    // header follows its own directly.
    const uint64_t end = pos + raw.headerSize + raw.storedSize;
    const bool last = index + 1 == kSegmentCount;
    if (last) {
      if (raw.next != kNone) {
        return Fail(what, "@reloc1 is the last segment: next-header offset must be 0xFFFFFFFF",
                    pos + kSegNext);
      }
      // The image's extent comes from the chain and not from the span, so bytes after @reloc1 are
      // allowed and ignored. The cast loses nothing for an input below 4 GiB.
      image_.length = static_cast<uint32_t>(end);
    } else if (raw.next == kNone) {
      // Tested apart from the general mismatch below so that the message can name the segment that
      // should have followed.
      return Fail(what,
                  std::string("the chain ends early: next-header offset 0xFFFFFFFF, but '") +
                      kSegments[index + 1].name + "' must follow",
                  pos + kSegNext);
    } else if (raw.next != end) {
      return Fail(what,
                  "next-header offset must be header offset + header size + stored size (" +
                      HexText(end) + ")",
                  pos + kSegNext);
    }
    *next = end;
    return true;
  }

  bool CheckHeaderOffsets(const HeaderFields& h) {
    // Stops at kVar because the header has five such fields. The code segment, index 3, is checked
    // at 0x40 + 12 = 0x4C.
    for (int i = kConst; i <= kVar; ++i) {
      const uint32_t at = kHdrConstHeader + 4 * i;
      if (h.segmentHeaders[i] != image_.segments[i].headerOffset) {
        return Fail("image header " + HexText(at),
                    std::string("must hold the offset of the '") + kSegments[i].name +
                        "' segment header met in the chain (" +
                        HexText(image_.segments[i].headerOffset) + ")",
                    at);
      }
    }
    return true;
  }

  // Here at is the image offset of the table field that holds the name offset, so errors point at
  // the field and not at the text. An empty module name is accepted, an empty API name is not.
  bool CheckDllName(uint32_t offset, const std::string& what, uint64_t at, bool api) {
    const std::vector<uint8_t>& pool = image_.seg(kConst).stored;
    if (offset >= pool.size()) {
      return Fail(what, "a name offset must be below the const size (" + HexText(pool.size()) + ")",
                  at);
    }
    // The cursor covers the const data alone, so a name without a NUL fails here and does not run
    // on into the next segment's bytes.
    ByteCursor names(pool.data(), pool.size());
    names.Seek(offset);
    std::string text;
    if (!names.CString(&text)) return Fail(what, "the name must end with a NUL inside const", at);
    if (api && text.empty()) return Fail(what, "an API name must not be empty", at);
    return true;
  }

  bool CheckDllNames(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      const DllCommandEntry& c = image_.dllCommands[i];
      const std::string what = "DLL command " + std::to_string(i);
      // The positions follow the two arrays read by ReadDllTable. With three commands, command 1
      // has its module offset at 0x5C and its API offset at 0x58 + 12 + 4 = 0x68.
      if (!CheckDllName(c.moduleNameOffset, what + " module name", kHdrFixedSize + 4ull * i,
                        false) ||
          !CheckDllName(c.apiNameOffset, what + " API name",
                        kHdrFixedSize + 4ull * count + 4ull * i, true)) {
        return false;
      }
    }
    return true;
  }

  bool CheckEntry(uint32_t entry) {
    const Segment& code = image_.seg(kCode);
    // The chain checks leave code with at least one stored byte and a real data offset, so end - 1
    // in the message is its last byte.
    const uint64_t end = static_cast<uint64_t>(code.dataOffset) + code.stored.size();
    if (entry < code.dataOffset || entry >= end) {
      return Fail("image header entry offset",
                  "the entry must lie inside the code data (" + HexText(code.dataOffset) + " to " +
                      HexText(end - 1) + ")",
                  kHdrEntry);
    }
    // Turns the image offset into a code offset; WriteHeader adds the data offset back. With code
    // data at 0x200, an entry of 0x210 becomes 0x10.
    image_.entryCodeOffset = entry - code.dataOffset;
    return true;
  }

  bool CheckHelp() {
    const Segment& help = image_.seg(kHelp);
    if (help.stored.size() != kHelpSize) {
      return Fail("segment 'help'", "the service table is 0x34 bytes (13 slots)",
                  help.headerOffset + kSegStoredSize);
    }
    return true;
  }

  bool ReadGroups(RelocGroups* groups) {
    const Segment& reloc = image_.seg(kReloc);
    ByteSpan data{reloc.stored.data(), reloc.stored.size()};
    if (ReadRelocGroups(data, groups, err_)) return true;
    // ReadRelocGroups counts error offsets from the start of the data it was given, so the
    // segment's place is added to make them image offsets like the others.
    if (err_ != nullptr) err_->offset += reloc.dataOffset;
    return false;
  }

  ByteCursor in_;
  FormatError* err_;
  // Filled step by step during the read; after a failure it may be half built and is dropped with
  // the reader.
  ProgramImage image_;
};

}  // namespace

// Parses four lists back to back, each a count followed by that many entries. Lists of 2, 0, 1 and
// 0 entries take 4 * 4 + 3 * 4 = 28 bytes, and an empty list still takes its count. The result is
// gathered in a local, so *out does not change on failure.
bool ReadRelocGroups(ByteSpan data, RelocGroups* out, FormatError* err) {
  ByteCursor in(data);
  RelocGroups groups;
  for (int g = 0; g < kGroupCount; ++g) {
    const std::string what = std::string("@reloc1 ") + RelocGroupName(RelocGroup(g)) + " list";
    const size_t at = in.offset();
    uint32_t count = 0;
    if (!in.U32(&count)) {
      return SetError(err, what, "the four counted lists must fill @reloc1: the count is missing",
                      at);
    }
    if (count > in.remaining() / 4) {
      return SetError(err, what,
                      "the list's " + std::to_string(count) + " entries must lie inside @reloc1",
                      at);
    }
    groups.lists[g].resize(count);
    for (uint32_t& offset : groups.lists[g]) in.U32(&offset);
  }
  // Leftover bytes are an error here, unlike after the whole image, because the segment's stored
  // size fixes where the lists must end.
  if (in.remaining() != 0) {
    return SetError(err, "@reloc1 data",
                    "the four counted lists must fill @reloc1 exactly: " +
                        std::to_string(in.remaining()) + " bytes follow them",
                    in.offset());
  }
  *out = std::move(groups);
  return true;
}

bool ReadImage(ByteSpan bytes, ProgramImage* out, FormatError* err,
               const std::vector<uint32_t>* unitIds) {
  return ImageReader(bytes, err).Read(out, unitIds);
}

}  // namespace tv::image
