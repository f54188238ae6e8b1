// The reader against broken definitions: one case per reading rule, every
// truncation, and lengths that point past the end. Each is rejected whole,
// with an error that names the rule.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>

#include "tests/unit/form/form_test_util.h"
#include "window/form.h"

namespace tv::form::test {
namespace {

using Bytes = std::vector<uint8_t>;

bool Reads(const Bytes& b, FormatError* err) {
  WindowForm form;
  return ReadForm({b.data(), b.size()}, &form, err);
}

// Each call builds a fresh copy, so one case's edit cannot reach another. The six records follow
// the SmallIndex order, which the index arguments below rely on.
Bytes Valid() { return WriteForm(SmallForm()); }

// Edits one record body and puts the definition back together.
Bytes EditBody(size_t index, const std::function<void(Bytes&, const BodyPos&)>& edit) {
  // Assemble recomputes sizes, offsets and the byte count around whatever the edit leaves, so a
  // body may grow or shrink without breaking the chaining rules. The positions are taken before
  // the edit and describe the intact body.
  Parts p = Split(Valid());
  const BodyPos pos = Locate(p.bodies[index]);
  edit(p.bodies[index], pos);
  return p.Assemble();
}

// Edits the whole definition in place. Nothing is recomputed afterwards, so the edit has to adjust
// the byte count, sizes and offsets it wants to keep consistent. n is read first and stays the
// real unit count even if the edit overwrites that field.
Bytes EditBytes(const std::function<void(Bytes&, uint32_t n)>& edit) {
  Bytes b = Valid();
  edit(b, Get32(b, 28));
  return b;
}

// The offset list follows n ids of four bytes each, so with n = 6 entry 2 is at 36 + 4 * 8 = 68.
// The value stored there counts from the end of both lists, not from the start of the definition.
size_t OffsetEntry(uint32_t n, size_t i) { return 36 + 4 * (n + size_t{i}); }

struct BrokenCase {
  const char* name;
  std::function<Bytes()> make;
  const char* rule;  // a part of the rule the error must name
};

// Rules are matched as substrings of the reader's error, so a reworded rule has to be changed here
// too. Names become test names and must stay distinct once spaces and punctuation turn into
// underscores.
const BrokenCase kBroken[] = {
    // The header.
    {"shorter than the header",
     [] {
       Bytes b = Valid();
       b.resize(35);
       return b;
     },
     "36-byte header"},
    {"empty input", [] { return Bytes(); }, "36-byte header"},
    {"byte count one more",
     [] { return EditBytes([](Bytes& b, uint32_t) { Put32(b, 32, Get32(b, 32) + 1); }); },
     "36 + the byte count"},
    {"byte count one less",
     [] { return EditBytes([](Bytes& b, uint32_t) { Put32(b, 32, Get32(b, 32) - 1); }); },
     "36 + the byte count"},
    {"byte count far past the end",
     [] { return EditBytes([](Bytes& b, uint32_t) { Put32(b, 32, 0xFFFFFFFF); }); },
     "36 + the byte count"},
    {"unit count past the byte count",
     [] { return EditBytes([](Bytes& b, uint32_t) { Put32(b, 28, Get32(b, 32) / 8 + 1); }); },
     "8 * the unit count"},
    {"unit count whose 8n passes 32 bits",
     [] { return EditBytes([](Bytes& b, uint32_t) { Put32(b, 28, 0x20000001); }); },
     "8 * the unit count"},
    {"unit count 0", [] { return EditBytes([](Bytes& b, uint32_t) { Put32(b, 28, 0); }); },
     "window entry"},
    // The lists.
    {"entry 0 is not the window",
     [] { return EditBytes([](Bytes& b, uint32_t) { Put32(b, 36, 0x16010001); }); },
     "entry 0 of the id list"},
    {"first record offset not 0",
     [] { return EditBytes([](Bytes& b, uint32_t n) { Put32(b, OffsetEntry(n, 0), 4); }); },
     "first record offset"},
    {"a UnitId twice",
     [] {
       Parts p = Split(Valid());
       p.ids[3] = p.ids[1];
       return p.Assemble();
     },
     "only once"},
    {"the window id twice",
     [] {
       Parts p = Split(Valid());
       p.ids[5] = 0x06010000;
       return p.Assemble();
     },
     "only once"},
    // Record chaining.
    {"last record size one past the end",
     [] {
       return EditBytes([](Bytes& b, uint32_t n) {
         size_t s = RecordStart(b, n - 1);
         Put32(b, s, Get32(b, s) + 1);
       });
     },
     "record ends inside"},
    {"record size 0xFFFFFFFF",
     [] { return EditBytes([](Bytes& b, uint32_t) { Put32(b, RecordStart(b, 0), 0xFFFFFFFF); }); },
     "record ends inside"},
    {"offset not where the previous record ends",
     [] {
       return EditBytes([](Bytes& b, uint32_t n) {
         Put32(b, OffsetEntry(n, 2), Get32(b, OffsetEntry(n, 2)) + 1);
       });
     },
     "begins where the previous one ends"},
    {"offset far past the end",
     [] {
       // With six units the lists end at 84, and 84 + 0xFFFFFFF0 wraps to 68 in 32 bits, which
       // would land back inside the lists.
       return EditBytes([](Bytes& b, uint32_t n) { Put32(b, OffsetEntry(n, 3), 0xFFFFFFF0); });
     },
     "begins where the previous one ends"},
    {"a byte after the last record",
     [] {
       // The byte count grows along with the input, so the header still agrees and the stray byte
       // is left for the last-record rule.
       return EditBytes([](Bytes& b, uint32_t) {
         b.push_back(0);
         Put32(b, 32, Get32(b, 32) + 1);
       });
     },
     "last record ends exactly"},
    {"size field of the last record at the end",
     [] {
       // The record before the last swallows it: its size grows by 4 plus the last size, and the
       // last offset moves by the same amount. Chaining still holds, but the last record now
       // begins at the very end, with no room for its size field.
       return EditBytes([](Bytes& b, uint32_t n) {
         const size_t prev = RecordStart(b, n - 2), last = RecordStart(b, n - 1);
         const uint32_t grow = 4 + Get32(b, last);
         Put32(b, prev, Get32(b, prev) + grow);
         Put32(b, OffsetEntry(n, n - 1), Get32(b, OffsetEntry(n, n - 1)) + grow);
       });
     },
     "size field lies inside"},
    // Record fields 2 to 15.
    {"unknown kind",
     [] { return EditBody(kSmallLabel, [](Bytes& b, const BodyPos&) { Put32(b, 0, 0x10002); }); },
     "known unit kind"},
    {"kind of another library",
     [] { return EditBody(kSmallLabel, [](Bytes& b, const BodyPos&) { Put32(b, 0, 0x2000a); }); },
     "known unit kind"},
    {"entry 0 not of kind window",
     [] {
       return EditBody(kSmallWindow, [](Bytes& b, const BodyPos&) { Put32(b, 0, kKindLabel); });
     },
     "only entry 0"},
    {"a second window",
     [] {
       return EditBody(kSmallGroup, [](Bytes& b, const BodyPos&) { Put32(b, 0, kKindWindow); });
     },
     "only entry 0"},
    {"name without NUL in the record",
     [] { return EditBody(kSmallLabel, [](Bytes& b, const BodyPos&) { b.resize(24 + 3); }); },
     "name ends with a NUL"},
    {"record ends inside the geometry",
     [] { return EditBody(kSmallLabel, [](Bytes& b, const BodyPos&) { b.resize(40); }); },
     "fields 2 to 15"},
    {"record ends inside field 15",
     [] {
       return EditBody(kSmallGroup, [](Bytes& b, const BodyPos& at) { b.resize(at.block - 1); });
     },
     "fields 2 to 15"},
    {"child count past the record",
     [] {
       // Four bytes per child times 0x40000000 is 2^32, which wraps to 0 in 32 bits and would pass
       // for an empty list.
       return EditBody(kSmallLabel,
                       [](Bytes& b, const BodyPos& at) { Put32(b, at.childCount, 0x40000000); });
     },
     "child list"},
    {"event count past the record",
     [] {
       return EditBody(kSmallLabel,
                       [](Bytes& b, const BodyPos& at) { Put32(b, at.eventCount, 0xFFFFFFFF); });
     },
     "event table"},
    {"event count one past the record",
     [] {
       // The group box has no events and an empty block, so 20 bytes follow its event count. Two
       // bindings of 8 bytes would fit there, three need 24.
       return EditBody(kSmallGroup,
                       [](Bytes& b, const BodyPos& at) { Put32(b, at.eventCount, 3); });
     },
     "event table"},
    {"an event bound twice",
     [] {
       // The 4 skips the count and the 16 skips two bindings, so the third event changes from 2 to
       // 0 and repeats the first, which is not its neighbour.
       return EditBody(kSmallWindow,
                       [](Bytes& b, const BodyPos& at) { Put32(b, at.eventCount + 4 + 16, 0); });
     },
     "bound at most once"},
    // Kind blocks.
    {"caption length 0xFFFFFFFF",
     [] {
       return EditBody(kSmallLabel,
                       [](Bytes& b, const BodyPos& at) { Put32(b, at.block + 76, 0xFFFFFFFF); });
     },
     "caption ends inside"},
    {"caption length one past the block",
     [] {
       // The length is followed by the 3 bytes of "TAB" and 8 bytes of later fields, 11 in all, so
       // 12 is the smallest length that runs past the block.
       return EditBody(kSmallLabel,
                       [](Bytes& b, const BodyPos& at) { Put32(b, at.block + 76, 3 + 8 + 1); });
     },
     "caption ends inside"},
    {"button caption cut short",
     [] { return EditBody(kSmallButton, [](Bytes& b, const BodyPos&) { b.pop_back(); }); },
     "caption ends inside"},
    {"window icon length past the block",
     [] {
       return EditBody(kSmallWindow,
                       [](Bytes& b, const BodyPos& at) { Put32(b, at.block + 84, 0x7FFFFFFF); });
     },
     "picture ends inside"},
    {"picture length past the block",
     [] {
       return EditBody(kSmallPicture,
                       [](Bytes& b, const BodyPos& at) { Put32(b, at.block + 20, 0x1000); });
     },
     "picture ends inside"},
    {"font length past the block",
     [] {
       return EditBody(kSmallEdit,
                       [](Bytes& b, const BodyPos& at) { Put32(b, at.block + 66, 0x7FFFFFFF); });
     },
     "font ends inside"},
    {"font of 59 bytes",
     [] {
       return EditBody(kSmallEdit,
                       [](Bytes& b, const BodyPos& at) { Put32(b, at.block + 66, 59); });
     },
     "60-byte LOGFONTA"},
    {"font face name without NUL",
     [] {
       // The font starts 70 bytes into the block and the face name 28 bytes into the font. All 32
       // name bytes become letters, which leaves no NUL.
       return EditBody(kSmallEdit, [](Bytes& b, const BodyPos& at) {
         for (size_t i = 0; i < 32; ++i) b[at.block + 70 + 28 + i] = 'A';
       });
     },
     "60-byte LOGFONTA"},
    {"group box with block bytes",
     [] {
       return EditBody(kSmallGroup, [](Bytes& b, const BodyPos&) { b.insert(b.end(), 4, 0); });
     },
     "kind without block fields"},
    {"label block one byte too long",
     [] { return EditBody(kSmallLabel, [](Bytes& b, const BodyPos&) { b.push_back(0); }); },
     "ends after its kind's last"},
    {"label block shorter than its fields",
     [] {
       // Ten bytes end inside the third 32-bit field, so the block is neither empty, which would
       // be allowed, nor complete.
       return EditBody(kSmallLabel, [](Bytes& b, const BodyPos& at) { b.resize(at.block + 10); });
     },
     "holds every field"},
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenForm : public testing::TestWithParam<BrokenCase> {};

// The rule must appear both in err.rule and in the full message. The offset may equal b.size(),
// for something missing right at the end, but must not point beyond the input.
TEST_P(BrokenForm, IsRejectedNamingTheRule) {
  const Bytes b = GetParam().make();
  FormatError err;
  EXPECT_FALSE(Reads(b, &err));
  EXPECT_NE(std::string::npos, err.rule.find(GetParam().rule)) << err.Message();
  EXPECT_NE(std::string::npos, err.Message().find(GetParam().rule));
  EXPECT_LE(err.offset, b.size()) << err.Message();
}

INSTANTIATE_TEST_SUITE_P(Rules, BrokenForm, testing::ValuesIn(kBroken),
                         [](const testing::TestParamInfo<BrokenCase>& info) {
                           // GoogleTest wants parameter names without spaces or punctuation, so
                           // "unit count 0" becomes unit_count_0. The cast is needed because
                           // isalnum is undefined for negative char values.
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// The byte count stays that of the whole definition, so a cut of 36 bytes or more disagrees with
// it, and a shorter one lacks a full header. The loop stops before the full length, which is
// valid.
TEST(FormTruncation, EveryPrefixIsRejected) {
  const Bytes valid = Valid();
  for (size_t length = 0; length < valid.size(); ++length) {
    const Bytes cut(valid.begin(), valid.begin() + length);
    FormatError err;
    EXPECT_FALSE(Reads(cut, &err)) << "length " << length;
  }
}

// The byte count agrees with the cut, so the later rules must catch it.
TEST(FormTruncation, EveryPrefixWithAMatchingByteCountIsRejected) {
  const Bytes valid = Valid();
  // Starts at 36 because Put32 writes bytes 32 to 35 through at(), which throws on a shorter
  // vector.
  for (size_t length = 36; length < valid.size(); ++length) {
    Bytes cut(valid.begin(), valid.begin() + length);
    Put32(cut, 32, static_cast<uint32_t>(length - 36));
    FormatError err;
    EXPECT_FALSE(Reads(cut, &err)) << "length " << length;
  }
}

// Records cut anywhere, with sizes and offsets kept consistent: only the cut
// right after field 15 (an empty kind block) is a valid record.
TEST(FormTruncation, EveryRecordCutIsRejectedButTheEmptyBlock) {
  const Parts valid = Split(Valid());
  for (size_t i = 0; i < valid.bodies.size(); ++i) {
    const size_t block = Locate(valid.bodies[i]).block;
    // The group box body already ends at block, so its loop stops before that length and expects
    // every cut to be rejected.
    for (size_t length = 0; length < valid.bodies[i].size(); ++length) {
      Parts p = valid;
      p.bodies[i].resize(length);
      FormatError err;
      EXPECT_EQ(length == block, Reads(p.Assemble(), &err))
          << "record " << i << " cut to " << length << ": " << err.Message();
    }
  }
}

TEST(FormReader, RejectedReadLeavesTheOutputUntouched) {
  Bytes b = Valid();
  // The group box is the last of six records, so a reader that filled the output as it went would
  // already have stored units before failing.
  Put32(b, RecordStart(b, kSmallGroup), 0xFFFFFFFF);
  WindowForm form;
  form.windowId = 7;
  FormatError err;
  EXPECT_FALSE(ReadForm({b.data(), b.size()}, &form, &err));
  EXPECT_EQ(7u, form.windowId);
  EXPECT_TRUE(form.units.empty());
}

}  // namespace
}  // namespace tv::form::test
