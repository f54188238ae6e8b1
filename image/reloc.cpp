// The code segment's fix-ups: the CodeRelocation table (fields that become
// run-time addresses) and the four RelocGroup lists of @reloc1 (fields that
// become the runtime's values for identifiers). CheckRelocations makes every
// check a reader can make on them; ApplyRelocations rewrites the fields.
#include <algorithm>
#include <cstdio>
#include <string>

#include "common/text.h"
#include "image/image.h"
#include "window/form.h"

namespace tv::image {
namespace {

// Subtracting only after the first test keeps the unsigned arithmetic from wrapping, whatever the
// offset. With 10 bytes of code, offset 6 fits and 7 does not; with fewer than 4 bytes even offset
// 0 is refused.
bool FieldFits(uint32_t offset, uint64_t codeSize) {
  return offset <= codeSize && kFieldSize <= codeSize - offset;
}

// Writes the low byte first, one byte at a time, so the field needs no alignment: 0x11223344 is
// stored as 44 33 22 11.
void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Accepts exact codes only, so a unit kind added to the window definition must be added here too,
// or fields holding its code are rejected.
bool IsUnitKindTypeCode(uint32_t value) {
  switch (value) {
    case form::kKindWindow:
    case form::kKindEdit:
    case form::kKindPicture:
    case form::kKindGroup:
    case form::kKindLabel:
    case form::kKindButton:
      return true;
    default:
      return false;
  }
}

// One listed field: its code offset, where the listing stands in the image,
// and which list holds it (kTableList or a RelocGroup) at which index.
constexpr int kTableList = -1;
struct ListedField {
  uint32_t codeOffset;
  uint64_t listedAt;
  int list;
  size_t index;
  uint32_t kind;  // table entries only
};

// Names a listed field for a message; built only when a check fails.
std::string Describe(const ListedField& f) {
  if (f.list == kTableList) {
    return "relocation table entry " + std::to_string(f.index) + " (code offset " +
           HexText(f.codeOffset) + ", kind " + std::to_string(f.kind) + ")";
  }
  return std::string("@reloc1 ") + RelocGroupName(RelocGroup(f.list)) + " list entry " +
         std::to_string(f.index) + " (code offset " + HexText(f.codeOffset) + ")";
}

// Checks one image once. The table pass and the list passes append each field they accept to
// fields_, and CheckDisjoint then compares them all. Run does not clear fields_, so a second call
// on the same object would report the fields as listed twice. The image and the groups are held by
// reference and must outlive the checker.
class RelocChecker {
 public:
  RelocChecker(const ProgramImage& image, const RelocGroups& groups, FormatError* err,
               const std::vector<uint32_t>* unitIds)
      : image_(image),
        groups_(groups),
        err_(err),
        code_(image.seg(kCode).stored.data(), image.seg(kCode).stored.size()) {
    // Null switches the unit-id membership test off, whereas an empty vector leaves it on and
    // makes every unit id fail. The ids are copied because binary_search needs them sorted and the
    // caller's vector is const.
    if (unitIds != nullptr) {
      unitIds_ = *unitIds;
      std::sort(unitIds_.begin(), unitIds_.end());
      checkUnitIds_ = true;
    }
  }

  // Stops at the first failure, so the error describes that one alone. The overlap check comes
  // last because it needs the fields of the table and of every list.
  bool Run() {
    if (!CheckTable()) return false;
    uint64_t at = image_.seg(kReloc).dataOffset;
    for (int g = 0; g < kGroupCount; ++g) {
      if (!CheckList(RelocGroup(g), at)) return false;
      // Each list takes one count word plus one word per entry, so a list of 3 entries moves the
      // position on by 16 bytes and an empty one by 4.
      at += 4 * (1 + static_cast<uint64_t>(groups_.lists[g].size()));
    }
    return CheckDisjoint();
  }

 private:
  // Returns false so that a check can report and leave in one statement. The offset is the place
  // in the image to look at: the listing when the entry itself is wrong, the code field when its
  // stored value is.
  bool Fail(const ListedField& field, std::string rule, uint64_t offset) {
    if (err_ != nullptr) *err_ = FormatError{Describe(field), std::move(rule), offset};
    return false;
  }

  // Callers test FieldFits first, which is why the result of the peek is not examined.
  uint32_t FieldValue(uint32_t offset) const {
    uint32_t v = 0;
    code_.PeekU32(offset, &v);
    return v;
  }
  uint64_t FieldAt(uint32_t offset) const {
    return static_cast<uint64_t>(image_.seg(kCode).dataOffset) + offset;
  }

  bool CheckTable() {
    const Segment& code = image_.seg(kCode);
    const std::vector<uint32_t>& table = code.table;
    for (size_t i = 0; i < table.size(); ++i) {
      const uint32_t offset = table[i] >> kRelocKindBits;
      const uint32_t kind = table[i] & kRelocKindMask;
      // The table's entries follow the fixed part of the code segment's header, 4 bytes each.
      const uint64_t at = static_cast<uint64_t>(code.headerOffset) + kSegFixedSize + 4 * i;
      const ListedField field{offset, at, kTableList, i, kind};
      if (kind >= kRelocKindCount) return Fail(field, "the kind must be 0 to 3", at);
      // Compares the offsets without their kind bits, so the same field listed under two kinds is
      // refused here as well.
      if (i > 0 && offset <= (table[i - 1] >> kRelocKindBits)) {
        return Fail(field, "code offsets must be strictly rising", at);
      }
      if (!FieldFits(offset, code_.size())) {
        return Fail(
            field,
            "the 4-byte field must lie inside the code data (" + HexText(code_.size()) + " bytes)",
            at);
      }
      if (!CheckStoredValue(field, FieldValue(offset), FieldAt(offset))) return false;
      fields_.push_back(field);
    }
    return true;
  }

  bool CheckStoredValue(const ListedField& what, uint32_t value, uint64_t at) {
    const uint64_t constSize = image_.seg(kConst).stored.size();
    const uint64_t varSize = image_.seg(kVar).runtimeSize;
    switch (what.kind) {
      case kRelocService:
        if (value % 4 != 0 || value >= kHelpSize) {
          return Fail(what, "a service-slot field must hold a multiple of 4 below 0x34", at);
        }
        // Slot 7 corresponds to the stored value 28, which passes the multiple-of-4 and range
        // tests above and so needs its own test.
        if (value == 4 * kUnusedSlot) {
          return Fail(what, "a service-slot field must not name slot 7, which has no stub", at);
        }
        return true;
      case kRelocConst:
        if (value >= constSize) {
          return Fail(
              what,
              "a const field must hold an offset below the const size (" + HexText(constSize) + ")",
              at);
        }
        return true;
      case kRelocVar:
        // The sum is taken in 64 bits because a value such as 0xFFFFFFFE would wrap to 2 in 32
        // bits and pass. With a var size of 108, offset 104 is the last one accepted.
        if (value + uint64_t{4} > varSize) {
          return Fail(what,
                      "a var field must hold an offset whose 4 bytes lie inside the var "
                      "size (" +
                          HexText(varSize) + ")",
                      at);
        }
        return true;
      case kRelocCode:
        if (value >= code_.size()) {
          return Fail(what,
                      "a code field must hold an offset below the code size (" +
                          HexText(code_.size()) + ")",
                      at);
        }
        return true;
      default:
        return Fail(what, "the kind must be 0 to 3", at);
    }
  }

  bool CheckList(RelocGroup group, uint64_t countAt) {
    const std::vector<uint32_t>& list = groups_.lists[group];
    for (size_t i = 0; i < list.size(); ++i) {
      const uint32_t offset = list[i];
      const uint64_t at = countAt + 4 + 4 * i;
      const ListedField field{offset, at, group, i, 0};
      // The order holds within one list only; offsets of different lists may interleave, and
      // clashes between them are left to CheckDisjoint.
      if (i > 0 && offset <= list[i - 1]) {
        return Fail(field, "code offsets must be strictly rising within a list", at);
      }
      if (!FieldFits(offset, code_.size())) {
        return Fail(
            field,
            "the 4-byte field must lie inside the code data (" + HexText(code_.size()) + " bytes)",
            at);
      }
      if (!CheckGroupValue(field, FieldValue(offset), FieldAt(offset))) return false;
      fields_.push_back(field);
    }
    return true;
  }

  bool CheckGroupValue(const ListedField& what, uint32_t value, uint64_t at) {
    const uint64_t dllCount = image_.dllCommands.size();
    const uint64_t libCount = image_.libraries.size();
    switch (what.list) {
      case kGroupUnitId:
        if (checkUnitIds_ && !std::binary_search(unitIds_.begin(), unitIds_.end(), value)) {
          return Fail(
              what,
              "a unit id must be one the window definition holds (" + HexText(value) + " is not)",
              at);
        }
        return true;
      case kGroupDllCommand:
        if (value >= dllCount) {
          return Fail(what,
                      "a DLL-command index must be below the DLL-command count (" +
                          std::to_string(dllCount) + ")",
                      at);
        }
        return true;
      case kGroupLibrary:
        // Index 0 is refused because that library has its own service slot and is not passed by
        // index. With 4 libraries, 1 to 3 are valid.
        if (value < 1 || value >= libCount) {
          return Fail(what,
                      "a library index must be from 1 to the library count minus 1 (" +
                          std::to_string(libCount) + " libraries)",
                      at);
        }
        return true;
      case kGroupTypeCode:
        if (!IsUnitKindTypeCode(value)) {
          return Fail(what,
                      "a type code must be a unit kind's type code (" + HexText(value) + " is not)",
                      at);
        }
        return true;
      default:
        return Fail(what, "unknown relocation group", at);
    }
  }

  // Every field once, and no two fields sharing a byte. Fields are all four
  // bytes wide, so comparing neighbours in offset order finds every overlap.
  bool CheckDisjoint() {
    // Stability keeps fields with equal offsets in the order they were collected, table first and
    // then the lists, so the message blames the later listing and names the earlier one as the
    // other.
    std::stable_sort(
        fields_.begin(), fields_.end(),
        [](const ListedField& a, const ListedField& b) { return a.codeOffset < b.codeOffset; });
    for (size_t i = 1; i < fields_.size(); ++i) {
      const ListedField& before = fields_[i - 1];
      const ListedField& field = fields_[i];
      if (field.codeOffset == before.codeOffset) {
        return Fail(field, "a field must not be listed twice (also " + Describe(before) + ")",
                    field.listedAt);
      }
      // Fields at 8 and 11 share a byte, while fields at 8 and 12 merely touch and pass.
      if (field.codeOffset < before.codeOffset + kFieldSize) {
        return Fail(field, "listed fields must not overlap (" + Describe(before) + ")",
                    field.listedAt);
      }
    }
    return true;
  }

  const ProgramImage& image_;
  const RelocGroups& groups_;
  FormatError* err_;
  ByteCursor code_;
  std::vector<uint32_t> unitIds_;
  bool checkUnitIds_ = false;
  std::vector<ListedField> fields_;
};

}  // namespace

const char* RelocKindName(uint32_t kind) {
  switch (kind) {
    case kRelocService:
      return "service-slot";
    case kRelocConst:
      return "const";
    case kRelocVar:
      return "var";
    case kRelocCode:
      return "code";
    default:
      return "unknown";
  }
}

// An unknown group yields a text rather than null, so Describe can join the result into a message.
const char* RelocGroupName(RelocGroup group) {
  switch (group) {
    case kGroupUnitId:
      return "unit-id";
    case kGroupDllCommand:
      return "DLL-command";
    case kGroupLibrary:
      return "library";
    case kGroupTypeCode:
      return "type-code";
    default:
      return "unknown";
  }
}

// Each call builds a fresh checker, so nothing carries over between images. The error is written
// only on failure and may be null.
bool CheckRelocations(const ProgramImage& image, const RelocGroups& groups, FormatError* err,
                      const std::vector<uint32_t>* unitIds) {
  return RelocChecker(image, groups, err, unitIds).Run();
}

// Rewrites the code in place and reports nothing: a field that does not fit is skipped. It must
// run once per copy of the code, since a second run would add the bases again and hand groupValue
// values that were already replaced.
void ApplyRelocations(uint8_t* code, uint32_t codeSize, const std::vector<uint32_t>& table,
                      const RelocGroups& groups, const RelocBases& bases,
                      const GroupValueFn& groupValue) {
  for (uint32_t entry : table) {
    const uint32_t offset = entry >> kRelocKindBits;
    if (!FieldFits(offset, codeSize)) continue;
    uint32_t base = 0;
    switch (entry & kRelocKindMask) {
      case kRelocService:
        base = bases.serviceTable;
        break;
      case kRelocConst:
        base = bases.constData;
        break;
      case kRelocVar:
        base = bases.varArea;
        break;
      case kRelocCode:
        base = bases.codeData;
        break;
      default:
        // Goes on to the next table entry, leaving the field as stored.
        continue;
    }
    // The stored value is an offset into its target, so the base is added to it: 0x10 with a base
    // of 0x500000 becomes 0x500010.
    Store32(code + offset, ByteCursor::Load32(code + offset) + base);
  }
  for (int g = 0; g < kGroupCount; ++g) {
    for (uint32_t offset : groups.lists[g]) {
      if (!FieldFits(offset, codeSize)) continue;
      // Here the stored identifier is replaced outright by what the callback returns for it, with
      // no base added.
      Store32(code + offset, groupValue(RelocGroup(g), ByteCursor::Load32(code + offset)));
    }
  }
}

}  // namespace tv::image
