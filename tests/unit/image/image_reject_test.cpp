// Reader against broken inputs: one case per reading rule of the image and
// relocation formats. Each case edits the sample before it is written (the
// model) or after (the bytes), and the reader must refuse it, naming the rule
// and, where given, the offset of what it read.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "image/image.h"
#include "tests/unit/image/sample_image.h"

namespace tv::image {
namespace {

using sample::Get32;
using sample::Put32;
using Bytes = std::vector<uint8_t>;
using ModelEdit = std::function<void(ProgramImage&)>;
using BytesEdit = std::function<void(Bytes&, const ProgramImage&)>;
using OffsetOf = std::function<uint64_t(const ProgramImage&)>;

// One broken input and what the reader must say about it. NamesTheBrokenRule applies model before
// WriteImage, so the image is laid out around that edit, and applies bytes afterwards, when the
// model's headerOffset and dataOffset are filled in and can steer the patch. An empty function
// skips its step.
struct BrokenCase {
  // Doubles as the gtest parameter name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string name;
  ModelEdit model;   // may be empty
  BytesEdit bytes;   // may be empty
  std::string rule;  // must appear in the message
  OffsetOf offset;   // where the error points, when the case says
};

// Test names and failure reports show the case's name, not its bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// Turns a header field's position into an offset in the written image. The result means something
// only after WriteImage has laid out m, because that is when headerOffset is set.
uint32_t Hdr(const ProgramImage& m, SegmentIndex s, uint32_t field) {
  return m.seg(s).headerOffset + field;
}
// Does the same for a position in a segment's stored bytes. It is no use for var, which stores
// nothing: its dataOffset is kNone, so the sum would not be a place in the image.
uint32_t Data(const ProgramImage& m, SegmentIndex s, uint32_t at) {
  return m.seg(s).dataOffset + at;
}
// Expected offsets are functions because the case lists are built before an image exists. At(0) is
// still a non-empty function, so the test does compare offset 0; only {} leaves the offset
// unchecked.
OffsetOf At(uint64_t offset) {
  return [offset](const ProgramImage&) { return offset; };
}
// Defers Hdr until the test has a laid-out model, so the expectation follows its segment even when
// the edit changes the size of an earlier one.
OffsetOf AtHdr(SegmentIndex s, uint32_t field) {
  return [s, field](const ProgramImage& m) { return uint64_t{Hdr(m, s, field)}; };
}
// Defers Data in the same way; the position counts from the segment's first stored byte.
OffsetOf AtData(SegmentIndex s, uint32_t at) {
  return [s, at](const ProgramImage& m) { return uint64_t{Data(m, s, at)}; };
}
// Sets a segment-header field after writing.
BytesEdit SetHdr(SegmentIndex s, uint32_t field, uint32_t value) {
  // Captures by value, because the returned function runs long after this call's parameters are
  // gone.
  return [=](Bytes& b, const ProgramImage& m) { Put32(b, Hdr(m, s, field), value); };
}
// Patches an absolute offset, which suits the image header at the front, whose fields do not move
// with the model.
BytesEdit SetAt(uint32_t offset, uint32_t value) {
  return [=](Bytes& b, const ProgramImage&) { Put32(b, offset, value); };
}
// Shortens the written bytes. The length must not exceed the current size, since resize would then
// append zeros instead of cutting. It is a function so that a cut can be placed by the model's
// offsets.
BytesEdit Cut(std::function<size_t(const ProgramImage&)> length) {
  return [=](Bytes& b, const ProgramImage& m) { b.resize(length(m)); };
}
// Changes a value inside the code before writing; the offset counts from the start of the code,
// not of the image. The relocation table and the groups stay as they are, so the reader still
// finds the field but meets a bad value in it.
ModelEdit SetCode(uint32_t offset, uint32_t value) {
  return [=](ProgramImage& m) { Put32(m.seg(kCode).stored, offset, value); };
}
// The index must name one of the sample's six entries, 0 to 5, because operator[] does not check
// it.
ModelEdit SetTableEntry(size_t index, uint32_t entry) {
  return [=](ProgramImage& m) { m.seg(kCode).table[index] = entry; };
}
// Starts from a fresh copy of the sample's groups, lets the case change it and stores the result
// as the @reloc1 bytes. Any earlier change to those bytes in the model is overwritten.
ModelEdit EditGroups(std::function<void(RelocGroups&)> edit) {
  return [=](ProgramImage& m) {
    RelocGroups g = sample::Groups();
    edit(g);
    sample::SetGroups(m, g);
  };
}
// Packs a table entry: the kind in the low kRelocKindBits bits, the offset above them. The kind is
// a plain integer so that a case can ask for one outside the valid range, such as 4.
uint32_t Entry(uint32_t offset, uint32_t kind) { return offset << kRelocKindBits | kind; }

// Offsets inside the first library record ("kcore" CR guid CR 5 CR 0 CR ...).
constexpr uint32_t kLib0 = 0x98;
// 0x98 + 5 = 0x9D, the CR that ends the name.
constexpr uint32_t kLib0FirstSeparator = kLib0 + 5;
// Skips the name, its CR, the 32 guid digits and their CR: 0x98 + 39 = 0xBF.
constexpr uint32_t kLib0Major = kLib0 + 5 + 1 + 32 + 1;
// Two bytes on, at 0xC1. This holds only while the major version is a single digit followed by its
// CR.
constexpr uint32_t kLib0Minor = kLib0Major + 2;

// Covers the fixed header, the name-offset lists and the library table. Overwriting the first CR
// joins name and guid, which leaves four fields, while a CR inside a description makes six; both
// break the five-field rule. A bad guid digit is reported at the start of the guid, 0x9E, and not
// at the digit itself.
std::vector<BrokenCase> HeaderCases() {
  // The huge DLL count is chosen for its arithmetic: each command takes two 4-byte offsets, and
  // 0x20000000 * 8 is 0x100000000, which would be 0 in 32 bits. The two copies of the first
  // segment's offset, 0x183 in the sample, are broken one at a time, so each must be checked by
  // itself.
  return {
      {"WrongMagic", {}, [](Bytes& b, const ProgramImage&) { b[1] = 'K'; }, "magic", At(1)},
      {"ShorterThanMagic", {}, Cut([](const ProgramImage&) { return 3; }), "magic", At(0)},
      {"FixedHeaderCut",
       {},
       Cut([](const ProgramImage&) { return 0x40; }),
       "fixed header is 0x58 bytes",
       {}},
      {"DllCountPastInput",
       {},
       SetAt(kHdrDllCount, 0x20000000),
       "name offsets must lie inside the input",
       At(kHdrDllCount)},
      {"LibraryRecordWithFourFields",
       {},
       [](Bytes& b, const ProgramImage&) { b[kLib0FirstSeparator] = 'x'; },
       "exactly five fields",
       At(kLib0)},
      {"LibraryDescriptionWithCarriageReturn",
       [](ProgramImage& m) { m.libraries[2].description += "\rmore"; },
       {},
       "exactly five fields",
       {}},
      {"GuidOf31Digits",
       [](ProgramImage& m) { m.libraries[1].guid.pop_back(); },
       {},
       "32 hexadecimal digits",
       {}},
      {"GuidWithNonHexDigit",
       [](ProgramImage& m) { m.libraries[0].guid[7] = 'g'; },
       {},
       "32 hexadecimal digits",
       At(kLib0 + 6)},
      {"MajorVersionNotDecimal",
       {},
       [](Bytes& b, const ProgramImage&) { b[kLib0Major] = 'x'; },
       "major version must be a decimal number",
       At(kLib0Major)},
      {"MinorVersionNotDecimal",
       {},
       [](Bytes& b, const ProgramImage&) { b[kLib0Minor] = '-'; },
       "minor version must be a decimal number",
       At(kLib0Minor)},
      {"LibraryTableWithoutClosingNul",
       {},
       Cut([](const ProgramImage&) { return kLib0 + 70; }),
       "must end with a NUL inside the input",
       {}},
      {"FirstSegmentAt0x24Wrong",
       {},
       SetAt(kHdrFirstSegment, 0x184),
       "image header 0x24",
       At(kHdrFirstSegment)},
      {"FirstSegmentAt0x54Wrong",
       {},
       SetAt(kHdrFirstSegmentAgain, 0x182),
       "image header 0x54",
       At(kHdrFirstSegmentAgain)},
  };
}

// Covers the segment headers and the chain that links them. Most cases patch bytes, because sizes
// and offsets in the headers are laid out by the writer. The code header shows the size rule: six
// table entries make it 0x38 + 4 * 6 = 0x50, so a stored 0x38 is refused. Cutting one byte off the
// image lands in @reloc1, the last segment.
std::vector<BrokenCase> SegmentCases() {
  return {
      {"HeaderSizeNotFixedPlusTable",
       {},
       SetHdr(kCode, kSegHeaderSize, 0x38),
       "header size must be 0x38 + 4 * table count",
       AtHdr(kCode, kSegHeaderSize)},
      {"ReservedNotZero",
       {},
       SetHdr(kForm, kSegReserved, 1),
       "reserved field must be 0",
       AtHdr(kForm, kSegReserved)},
      {"DataOffsetNotAfterHeader",
       {},
       [](Bytes& b, const ProgramImage& m) {
         // One byte past the right place, so the smallest possible gap is already refused.
         Put32(b, Hdr(m, kForm, kSegDataOffset), m.seg(kForm).dataOffset + 1);
       },
       "data offset must be header offset + header size",
       AtHdr(kForm, kSegDataOffset)},
      {"RuntimeSizeNotStoredSize",
       {},
       SetHdr(kHelp, kSegRuntimeSize, 0x38),
       "run-time size must equal the stored size",
       AtHdr(kHelp, kSegRuntimeSize)},
      {"NothingStoredButDataOffset",
       {},
       [](Bytes& b, const ProgramImage& m) {
         // The value is where var's data would start if it had any, just after its 0x38-byte
         // header. It is a plausible offset, but a segment without stored bytes must hold kNone.
         Put32(b, Hdr(m, kVar, kSegDataOffset), Hdr(m, kVar, kSegFixedSize));
       },
       "stores nothing has data offset 0xFFFFFFFF",
       AtHdr(kVar, kSegDataOffset)},
      {"NothingStoredWithoutZeroFillBit",
       {},
       SetHdr(kVar, kSegKind, 0x03),
       "stores nothing has kind bit 0x10",
       AtHdr(kVar, kSegKind)},
      {"ZeroFillBitButBytesStored",
       {},
       SetHdr(kConst, kSegKind, 0x11),
       "kind bit 0x10 stores nothing",
       AtHdr(kConst, kSegStoredSize)},
      {"CodeKindWrong",
       {},
       SetHdr(kCode, kSegKind, 0x01),
       "segment kind must be 0x5",
       AtHdr(kCode, kSegKind)},
      {"NextOffsetWrong",
       {},
       [](Bytes& b, const ProgramImage& m) {
         // The right value is the help header's offset; one more byte breaks the rule that
         // segments follow each other without padding.
         Put32(b, Hdr(m, kForm, kSegNext), m.seg(kHelp).headerOffset + 1);
       },
       "next-header offset must be header offset + header size + stored size",
       AtHdr(kForm, kSegNext)},
      {"ChainEndsAfterHelp",
       {},
       SetHdr(kHelp, kSegNext, kNone),
       "chain ends early",
       AtHdr(kHelp, kSegNext)},
      {"Reloc1NotLast",
       {},
       [](Bytes& b, const ProgramImage& m) { Put32(b, Hdr(m, kReloc, kSegNext), m.length); },
       "@reloc1 is the last segment",
       AtHdr(kReloc, kSegNext)},
      {"SegmentOutOfOrder",
       {},
       [](Bytes& b, const ProgramImage& m) { b[Hdr(m, kForm, kSegName) + 1] = 'a'; },
       "segment 2 must be 'form', found 'farm'",
       AtHdr(kForm, kSegName)},
      {"NameNotNulPadded",
       {},
       [](Bytes& b, const ProgramImage& m) { b[Hdr(m, kCode, kSegName) + 20] = 'x'; },
       "NUL-padded to 24 bytes",
       AtHdr(kCode, kSegName + 20)},
      {"TableOnConstSegment",
       [](ProgramImage& m) { m.seg(kConst).table = {0}; },
       {},
       "only the code segment has a table",
       AtHdr(kConst, kSegTableCount)},
      {"TableCountPastInput",
       {},
       SetHdr(kCode, kSegTableCount, 0x10000000),
       "entries must lie inside the input",
       AtHdr(kCode, kSegTableCount)},
      {"StoredSizePastInput",
       {},
       [](Bytes& b, const ProgramImage& m) {
         // Both sizes get the same value, so the rule that they must be equal still holds and the
         // error comes from the stored bytes running past the input.
         Put32(b, Hdr(m, kConst, kSegStoredSize), 0x7FFFFFFF);
         Put32(b, Hdr(m, kConst, kSegRuntimeSize), 0x7FFFFFFF);
       },
       "stored bytes must lie inside the input",
       AtHdr(kConst, kSegStoredSize)},
      {"CutInsideReloc1Data",
       {},
       Cut([](const ProgramImage& m) { return m.length - 1; }),
       "stored bytes must lie inside the input",
       AtHdr(kReloc, kSegStoredSize)},
      {"CutInsideVarHeader",
       {},
       Cut([](const ProgramImage& m) { return m.seg(kVar).headerOffset + 0x20; }),
       "0x38-byte segment header must lie inside the input",
       AtHdr(kVar, 0)},
  };
}

// Covers rules that tie one part of the image to another: header offsets to the chain, name
// offsets to const, the entry to the code, and the help size to its slots. Twelve slots of 4 bytes
// give 0x30, one slot short of the 0x34 that 13 need.
std::vector<BrokenCase> CrossCheckCases() {
  std::vector<BrokenCase> cases;
  const char* names[] = {"0x40", "0x44", "0x48", "0x4c", "0x50"};
  // Makes one case for each of the five segment offsets in the image header, so a reader that
  // skips one of them fails under that field's own name.
  for (uint32_t i = 0; i < 5; ++i) {
    cases.push_back({std::string("HeaderOffset") + names[i] + "Wrong",
                     {},
                     [i](Bytes& b, const ProgramImage& m) {
                       // The array index and the header field advance together, so segments[i]
                       // must be the segment whose offset is stored at kHdrConstHeader + 4 * i.
                       // The lambda copies i, since it runs after the loop has ended.
                       Put32(b, kHdrConstHeader + 4 * i, m.segments[i].headerOffset + 1);
                     },
                     std::string("image header ") + names[i],
                     At(kHdrConstHeader + 4 * i)});
  }
  // The expected offsets follow the two lists after the fixed header: eight 4-byte module-name
  // offsets, then eight API-name offsets. Module name 2 is therefore at 0x58 + 8, and API name 3
  // at 0x58 + 32 + 12. The empty text is accepted as a module name but refused as an API name.
  std::vector<BrokenCase> more = {
      {"ModuleNameOffsetPastConst",
       [](ProgramImage& m) { m.dllCommands[2].moduleNameOffset = m.seg(kConst).stored.size(); },
       {},
       "DLL command 2 module name: a name offset must be below the const size",
       At(kHdrFixedSize + 8)},
      {"ApiNameWithoutNulInConst",
       [](ProgramImage& m) {
         // Must come before the loop below: the old size is the offset at which the new text will
         // begin.
         m.dllCommands[3].apiNameOffset = m.seg(kConst).stored.size();
         // Goes through a std::string because iterating over the literal itself would append its
         // closing NUL too, and the name would then be well formed.
         for (char c : std::string("abc")) m.seg(kConst).stored.push_back(c);
       },
       {},
       "DLL command 3 API name: the name must end with a NUL inside const",
       At(kHdrFixedSize + 32 + 12)},
      {"EmptyApiName",
       [](ProgramImage& m) { m.dllCommands[0].apiNameOffset = sample::kEmptyText; },
       {},
       "an API name must not be empty",
       At(kHdrFixedSize + 32)},
      {"EntryPastCode",
       [](ProgramImage& m) { m.entryCodeOffset = sample::kCodeSize; },
       {},
       "entry must lie inside the code data",
       At(kHdrEntry)},
      {"EntryBeforeCode",
       {},
       [](Bytes& b, const ProgramImage& m) { Put32(b, kHdrEntry, m.seg(kCode).dataOffset - 1); },
       "entry must lie inside the code data",
       At(kHdrEntry)},
      {"HelpNot13Slots",
       [](ProgramImage& m) { m.seg(kHelp).stored.resize(0x30); },
       {},
       "service table is 0x34 bytes",
       AtHdr(kHelp, kSegStoredSize)},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  return cases;
}

// Covers the code segment's relocation table and the value each listed field holds. Many edits sit
// right on a limit: a field at 61 would need bytes 61 to 64 of a 64-byte code, and a var offset of
// 5 would need bytes 5 to 8 of an 8-byte area. Service value 28 is a multiple of 4 inside the
// table, yet it is refused because it names slot 7.
std::vector<BrokenCase> TableCases() {
  // The table starts right after the fixed part of the header and has 4 bytes per entry, so entry
  // 2 is 8 bytes in.
  const OffsetOf entry2 = AtHdr(kCode, kSegFixedSize + 8);
  return {
      {"KindOutOfRange",
       SetTableEntry(2, Entry(sample::kVarField, 4)),
       {},
       "kind must be 0 to 3",
       entry2},
      {"OffsetsNotRising",
       SetTableEntry(1, Entry(sample::kCodeField, kRelocConst)),
       {},
       "code offsets must be strictly rising",
       AtHdr(kCode, kSegFixedSize + 4)},
      {"FieldPastCodeEnd",
       SetTableEntry(5, Entry(sample::kCodeSize - 3, kRelocService)),
       {},
       "field must lie inside the code data",
       AtHdr(kCode, kSegFixedSize + 20)},
      {"ServiceValueNotMultipleOf4",
       SetCode(sample::kSlot0Field, 2),
       {},
       "multiple of 4 below 0x34",
       AtData(kCode, sample::kSlot0Field)},
      {"ServiceValuePastTable",
       SetCode(sample::kSlot0Field, 0x34),
       {},
       "multiple of 4 below 0x34",
       AtData(kCode, sample::kSlot0Field)},
      {"ServiceValueNamesSlot7",
       SetCode(sample::kSlot12Field, 28),
       {},
       "slot 7",
       AtData(kCode, sample::kSlot12Field)},
      {"ConstValuePastConst",
       [](ProgramImage& m) {
         // The size itself is the first offset that is out of range; it is taken from the model
         // because it depends on the API names.
         Put32(m.seg(kCode).stored, sample::kConstTextField, m.seg(kConst).stored.size());
       },
       {},
       "a const field must hold an offset below the const size",
       AtData(kCode, sample::kConstTextField)},
      {"VarValueEndsPastVar",
       SetCode(sample::kVarField, sample::kVarSize - 3),
       {},
       "a var field must hold an offset whose 4 bytes lie inside the var size",
       AtData(kCode, sample::kVarField)},
      {"CodeValuePastCode",
       SetCode(sample::kCodeField, sample::kCodeSize),
       {},
       "a code field must hold an offset below the code size",
       AtData(kCode, sample::kCodeField)},
  };
}

// Covers the @reloc1 lists. The sample stores nine words there: count 2, 20, 24, count 1, 29,
// count 1, 34, count 1, 39. The offsets expected below follow from this: the second unit-id entry
// is at 8 and the type-code entry at 32. Six zero bytes hold one whole count and half of the next,
// so the missing count is reported at 4.
std::vector<BrokenCase> GroupCases() {
  return {
      {"Reloc1BytesAfterTheFourLists",
       [](ProgramImage& m) { m.seg(kReloc).stored.resize(m.seg(kReloc).stored.size() + 4); },
       {},
       "must fill @reloc1 exactly",
       {}},
      {"Reloc1CountPastData",
       [](ProgramImage& m) { Put32(m.seg(kReloc).stored, 0, 100); },
       {},
       "entries must lie inside @reloc1",
       AtData(kReloc, 0)},
      {"Reloc1MissingCounts",
       [](ProgramImage& m) { m.seg(kReloc).stored.assign(6, 0); },
       {},
       "the count is missing",
       AtData(kReloc, 4)},
      {"ListNotRising",
       EditGroups([](RelocGroups& g) {
         // The sample's two unit-id fields in reverse order, 24 before 20. The error is expected
         // at the second entry, the first one that fails to rise.
         g.lists[kGroupUnitId] = {sample::kUnitIdField, sample::kWindowIdField};
       }),
       {},
       "strictly rising within a list",
       AtData(kReloc, 8)},
      {"ListFieldPastCodeEnd",
       EditGroups([](RelocGroups& g) { g.lists[kGroupTypeCode] = {sample::kCodeSize - 2}; }),
       {},
       // The type-code entry follows three counts and four entries.
       "field must lie inside the code data",
       AtData(kReloc, 4 * 8)},
      {"DllIndexNotBelowCount",
       SetCode(sample::kDllField, 8),
       {},
       "below the DLL-command count (8)",
       AtData(kCode, sample::kDllField)},
      {"LibraryIndexZero",
       SetCode(sample::kLibraryField, 0),
       {},
       "from 1 to the library count minus 1",
       AtData(kCode, sample::kLibraryField)},
      {"LibraryIndexPastTable",
       SetCode(sample::kLibraryField, 4),
       {},
       "from 1 to the library count minus 1",
       AtData(kCode, sample::kLibraryField)},
      {"TypeCodeNotAUnitKind",
       SetCode(sample::kTypeField, 0x10002),
       {},
       "a unit kind's type code",
       AtData(kCode, sample::kTypeField)},
      {"UnitIdNotInWindowDefinition",
       SetCode(sample::kUnitIdField, 0x16019999),
       {},
       "one the window definition holds",
       AtData(kCode, sample::kUnitIdField)},
      {"FieldInTableAndList",
       EditGroups([](RelocGroups& g) {
         // Offset 6 is also in the relocation table. The list still rises and the field holds 0, a
         // valid DLL index, so the double listing is what is left to refuse.
         g.lists[kGroupDllCommand] = {sample::kConstZeroField, sample::kDllField};
       }),
       {},
       "must not be listed twice",
       {}},
      {"ListFieldOverlapsTableField",
       EditGroups([](RelocGroups& g) {
         // The field at 45 shares bytes 45 to 47 with the const field at 44. Bytes 45 to 48 are 0,
         // so the value passes as a DLL index.
         g.lists[kGroupDllCommand] = {sample::kDllField, sample::kConstTextField + 1};
       }),
       {},
       "must not overlap",
       {}},
      {"ListFieldsOverlapEachOther",
       EditGroups([](RelocGroups& g) {
         // Fields at 29 and 30 share three bytes. The second reads as 0, again a valid index, and
         // the list is strictly rising.
         g.lists[kGroupDllCommand] = {sample::kDllField, sample::kDllField + 1};
       }),
       {},
       "must not overlap",
       {}},
  };
}

// Joins the lists into one suite. Names must stay unique across all of them, not just within one.
std::vector<BrokenCase> AllCases() {
  std::vector<BrokenCase> all;
  for (auto part : {HeaderCases(), SegmentCases(), CrossCheckCases(), TableCases(), GroupCases()}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

class ImageRejects : public ::testing::TestWithParam<BrokenCase> {};

// The order matters: the model edit comes first, WriteImage then fills in the model's offsets, and
// the byte edit and the expected offset both use them. The ids are passed in so that the unit-id
// rule is active too.
TEST_P(ImageRejects, NamesTheBrokenRule) {
  const BrokenCase& c = GetParam();
  ProgramImage model = sample::Image();
  if (c.model) c.model(model);
  Bytes bytes = WriteImage(model);
  if (c.bytes) c.bytes(bytes, model);
  // An exact-size heap copy, so a read past the end is a memory error.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  const std::vector<uint32_t> ids = sample::UnitIds();
  ProgramImage out;
  FormatError err;
  // Stops here if the image is accepted, because err would then have nothing to compare.
  ASSERT_FALSE(ReadImage(ByteSpan{copy.get(), bytes.size()}, &out, &err, &ids));
  EXPECT_NE(err.Message().find(c.rule), std::string::npos)
      << "expected \"" << c.rule << "\" in: " << err.Message();
  if (c.offset) {
    EXPECT_EQ(err.offset, c.offset(model)) << err.Message();
  }
}

// The name function gives each case its own readable test name in place of a running index.
INSTANTIATE_TEST_SUITE_P(EveryReadingRule, ImageRejects, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) {
                           return info.param.name;
                         });

// Cuts the valid image at every length from 0 up to one byte short of whole. The full length is
// left out, since that image must be accepted.
TEST(ImageTruncated, EveryPrefixOfAValidImageIsRefused) {
  ProgramImage model = sample::Image();
  const Bytes bytes = WriteImage(model);
  const std::vector<uint32_t> ids = sample::UnitIds();
  for (size_t length = 0; length < bytes.size(); ++length) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length + 1]);
    std::copy(bytes.begin(), bytes.begin() + length, copy.get());
    ProgramImage out;
    FormatError err;
    EXPECT_FALSE(ReadImage(ByteSpan{copy.get(), length}, &out, &err, &ids)) << length;
    // An error may point at the end of the input, where the missing bytes should have been, but
    // not beyond it. For the empty prefix this leaves only offset 0.
    EXPECT_LE(err.offset, length) << err.Message();
  }
}

}  // namespace
}  // namespace tv::image
