/*
 * Turns the relocations of the code sections into a list of fields, each with its code offset, an
 * action and a value. ClassifyFields drives it: ForEachCodeRelocation filters the entries and
 * hands each usable one to a Classifier, which resolves the symbol and branches on relocation
 * type, then on what the target is. A visited relocation yields either one field or one error, and
 * errors do not stop the walk, so the result is complete only if none was reported. Two owner
 * tables last for the whole walk and catch a second definition of a name. Sorting comes last,
 * because the overlap and const order checks compare fields in code order.
 */
#include "tools/mkimage/field_classifier.h"

#include <algorithm>
#include <cstdio>

#include "image/program_tables.h"
#include "tools/mkimage/const_pool.h"
#include "tools/mkimage/symbol_names.h"
#include "window/form.h"

namespace tv::mkimage {
namespace {

// Slot numbers are decimal without leading zeros: "0" to "12".
bool ParseSlot(const std::string& text, uint32_t* slot) {
  // The length limit rules out overflow, and "07" is refused while "7" passes. Values up to 99 get
  // through; StubOffset then decides whether the slot exists. `*slot` is written only on success.
  if (text.empty() || text.size() > 2 || (text.size() == 2 && text[0] == '0')) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  *slot = value;
  return true;
}

// The position in the name table becomes the field's value, so reordering that table changes the
// values produced. The same holds for LibraryIndex and ConstItemIndex.
int DllCommandIndex(const std::string& name) {
  for (uint32_t i = 0; i < image::kDllCommandCount; ++i) {
    if (name == image::kDllCommandNames[i]) return static_cast<int>(i);
  }
  return -1;
}

int LibraryIndex(const std::string& name) {
  for (uint32_t i = 0; i < image::kLibraryCount; ++i) {
    if (name == image::kLibraries[i].name) return static_cast<int>(i);
  }
  return -1;
}

int ConstItemIndex(const std::string& name) {
  for (uint32_t i = 0; i < image::kConstItemCount; ++i) {
    if (name == image::kConstItemNames[i]) return static_cast<int>(i);
  }
  return -1;
}

// "routine 'Name'", or where the field lies when no routine covers it.
std::string RoutineText(const std::string& routine) {
  return routine.empty() ? std::string("code outside any routine") : "routine '" + routine + "'";
}

// An item as a message shows it: its name when a data object defines it,
// then its text or its first bytes.
std::string ItemText(const ElfSection& section, const ElfSymbol* object,
                     const std::vector<uint8_t>& bytes) {
  // The last byte, the text's NUL, is left out of the message; the test for emptiness keeps size()
  // - 1 from wrapping round.
  if (object == nullptr && (section.flags & elf::kShfStrings) && !bytes.empty()) {
    return "the text \"" + PrintableBytes(bytes.data(), bytes.size() - 1) + "\"";
  }
  constexpr size_t kShown = 16;
  std::string hex;
  for (size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    // Four bytes hold the longest piece: a space, two hex digits and the terminator.
    char byte[4];
    std::snprintf(byte, sizeof byte, "%s%02x", i == 0 ? "" : " ", bytes[i]);
    hex += byte;
  }
  if (bytes.size() > kShown) hex += " ...";
  std::string what = std::to_string(bytes.size()) + " bytes: " + hex;
  if (object == nullptr) return "a constant of " + what;
  return "'" + DemangledName(object->name) + "' (" + what + ")";
}

int GlobalPlace(const std::string& name) {
  for (uint32_t i = 0; i < image::kGlobalCount; ++i) {
    if (name == image::kGlobalNames[i]) return static_cast<int>(i);
  }
  return -1;
}

// Collects fields and errors over one walk. The owner vectors are sized to their name tables, so
// an index from GlobalPlace or ConstItemIndex can be used on them directly once it is known not to
// be -1.
class Classifier {
 public:
  Classifier(const InputSet& inputs, BuildErrors* errors)
      : inputs_(inputs),
        errors_(errors),
        owners_(image::kGlobalCount, nullptr),
        itemOwners_(image::kConstItemCount, nullptr) {}

  void Visit(const RelocSite& r) {
    SymbolTarget t = inputs_.Resolve(r.object, r.entry.symbol);
    switch (r.entry.type) {
      case elf::kR386_PC32:
        Relative(r, t);
        break;
      case elf::kR386_32:
        Absolute(r, t);
        break;
      default:
        Reject(r, TargetName(r, t), "relocation type not supported");
        break;
    }
  }

  std::vector<Field> TakeSorted();

 private:
  void Relative(const RelocSite& r, const SymbolTarget& t);
  void Absolute(const RelocSite& r, const SymbolTarget& t);
  void Identifier(const RelocSite& r, const std::string& name, const ReservedSymbol& reserved);
  void CodeAddress(const RelocSite& r, const SymbolTarget& t, uint32_t offset);
  void ConstAddress(const RelocSite& r, const SymbolTarget& t, uint32_t offset);
  void VarAddress(const RelocSite& r, const SymbolTarget& t, uint32_t offset);
  void CheckConstItemOrder();

  std::string TargetName(const RelocSite& r, const SymbolTarget& t) const;
  // Returns void so that a void handler can report and leave with `return Reject(...)`. No field
  // is added for a rejected relocation.
  void Reject(const RelocSite& r, const std::string& symbol, const std::string& rule) {
    const ElfObject& obj = inputs_.object(r.object);
    errors_->AddRelocation(obj.name, obj.sections[r.section].name, r.entry.offset, r.entry.type,
                           symbol, rule);
  }
  // Fills in everything but the value, group and item, which depend on the action. The place and
  // routine are stored as text because TakeSorted reports errors when the RelocSite is gone.
  Field Start(const RelocSite& r, FieldAction action, std::string symbol) const {
    const ElfObject& obj = inputs_.object(r.object);
    Field f;
    f.codeOffset = r.codeOffset;
    f.action = action;
    f.symbol = std::move(symbol);
    f.place = obj.name + ": " + PlaceText(obj.sections[r.section].name, r.entry.offset);
    const ElfSymbol* routine = inputs_.CoveringRoutine(r.object, r.section, r.entry.offset);
    if (routine != nullptr) f.routine = PlainName(routine->name);
    return f;
  }
  void Add(const RelocSite& r, FieldAction action, uint32_t value, std::string symbol) {
    Field f = Start(r, action, std::move(symbol));
    f.value = value;
    fields_.push_back(std::move(f));
  }

  const InputSet& inputs_;
  BuildErrors* errors_;
  std::vector<Field> fields_;
  std::vector<const ElfSymbol*> owners_;      // the global that holds each var place
  std::vector<const ElfSymbol*> itemOwners_;  // the definition of each listed const item
};

// The symbol as the message names it; for an absolute reference the byte
// it designates ("section+0x12", ".LC0+0x6"). A relative field's addend
// only corrects for the instruction's length, so it is left out.
std::string Classifier::TargetName(const RelocSite& r, const SymbolTarget& t) const {
  const ElfSymbol& sym = inputs_.object(r.object).symbols[r.entry.symbol];
  bool absolute = r.entry.type != elf::kR386_PC32;
  // For a section symbol the offset is shown even when it is 0, since the section's name alone
  // does not say which byte is meant; other symbols get a suffix only for a nonzero addend.
  if (sym.type == elf::kSttSection) {
    return absolute ? t.name + "+" + HexText(sym.value + r.addend) : t.name;
  }
  std::string name = t.kind == SymbolTarget::kUndefined ? DemangledName(t.name) : t.name;
  return absolute && r.addend != 0 ? name + "+" + HexText(r.addend) : name;
}

// A relative field must lead to a service stub or to code. The target is worked out as a code
// offset in both cases, so one formula at the end serves both.
void Classifier::Relative(const RelocSite& r, const SymbolTarget& t) {
  std::string name = TargetName(r, t);
  uint32_t target = 0;
  if (t.kind == SymbolTarget::kInvalid) return Reject(r, name, t.rule);
  if (t.kind == SymbolTarget::kUndefined) {
    ReservedSymbol reserved = ParseReserved(PlainName(t.name));
    uint32_t slot = 0;
    if (reserved.kind == ReservedKind::kNone) return Reject(r, name, "undefined symbol");
    if (reserved.kind != ReservedKind::kServiceSlot) {
      return Reject(r, name, "an identifier is an absolute operand, not a call target");
    }
    // ParseSlot must come first, as it sets `slot` for StubOffset; the || skips the lookup when
    // parsing fails.
    if (!ParseSlot(reserved.argument, &slot) ||
        StubOffset(inputs_.RoutinesSize(), slot) == image::kNone) {
      return Reject(r, name, "no service stub for this slot (slots 0 to 12 but 7)");
    }
    target = StubOffset(inputs_.RoutinesSize(), slot);
  } else {
    if (inputs_.Role(t.object, t.section) != SectionRole::kCode) {
      return Reject(r, name, "PC-relative reference to data; only routines are reached relative");
    }
    target = inputs_.CodeOffset(t.object, t.section) + t.value;
  }
  // The processor adds the field to the address just after it, and the usual addend of -4 accounts
  // for that. With a target at 0x200 and the field at 0x101, the value is 0x200 - 4 - 0x101 =
  // 0xFB, and 0x105 + 0xFB is 0x200. A backward target wraps modulo 2^32, which gives the right
  // negative displacement.
  Add(r, FieldAction::kRelative, target + r.addend - r.codeOffset, name);
}

// Undefined symbols are settled by their reserved name, defined ones by the role of the section
// they lie in. Reserved kinds other than a service slot go to Identifier, which rejects those it
// does not know.
void Classifier::Absolute(const RelocSite& r, const SymbolTarget& t) {
  std::string name = TargetName(r, t);
  if (t.kind == SymbolTarget::kInvalid) return Reject(r, name, t.rule);
  if (t.kind == SymbolTarget::kUndefined) {
    ReservedSymbol reserved = ParseReserved(PlainName(t.name));
    switch (reserved.kind) {
      case ReservedKind::kNone:
        return Reject(r, name, "undefined symbol");
      case ReservedKind::kServiceSlot:
        return Reject(r, name, "a service slot is called, never taken as an address");
      default:
        return Identifier(r, name, reserved);
    }
  }
  // The addend has to be added before the target is looked up: a reference through a section
  // symbol carries the position in its addend, so t.value alone would not tell which item is
  // meant.
  uint32_t offset = t.value + r.addend;
  switch (inputs_.Role(t.object, t.section)) {
    case SectionRole::kCode:
      return CodeAddress(r, t, offset);
    case SectionRole::kConst:
      return ConstAddress(r, t, offset);
    case SectionRole::kGlobals:
      return VarAddress(r, t, offset);
    default:
      return Reject(r, name,
                    "reference into section " + inputs_.object(t.object).sections[t.section].name +
                        ", which the image has no place for");
  }
}

void Classifier::Identifier(const RelocSite& r, const std::string& name,
                            const ReservedSymbol& reserved) {
  // An identifier stands for a whole number, not for a place in memory, so there is no byte inside
  // it that an addend could select.
  if (r.addend != 0) return Reject(r, name, "an identifier reference takes no addend");
  Field f = Start(r, FieldAction::kIdentifier, name);
  int index = -1;
  switch (reserved.kind) {
    case ReservedKind::kUnitId:
      if (!ParseHex8(reserved.argument, &f.value)) {
        return Reject(r, name, "a unit id is 8 lower-case hexadecimal digits");
      }
      f.group = image::kGroupUnitId;
      break;
    case ReservedKind::kDllCommand:
      index = DllCommandIndex(reserved.argument);
      if (index < 0) return Reject(r, name, "not a DLL command of the program");
      f.value = static_cast<uint32_t>(index);
      f.group = image::kGroupDllCommand;
      break;
    case ReservedKind::kLibrary:
      index = LibraryIndex(reserved.argument);
      if (index < 0) return Reject(r, name, "not a support library of the program");
      if (index == 0) return Reject(r, name, "kcore is called through its own service slot");
      f.value = static_cast<uint32_t>(index);
      f.group = image::kGroupLibrary;
      break;
    case ReservedKind::kTypeCode:
      // The || order matters: IsKnownKind sees f.value only after ParseHex8 has accepted the text.
      // A failure after f.value was written does no harm, because `f` is then dropped.
      if (!ParseHex8(reserved.argument, &f.value) || !form::IsKnownKind(f.value)) {
        return Reject(r, name, "not the type code of a unit kind (8 lower-case hex digits)");
      }
      f.group = image::kGroupTypeCode;
      break;
    default:
      return Reject(r, name, "not an identifier symbol");
  }
  fields_.push_back(std::move(f));
}

void Classifier::CodeAddress(const RelocSite& r, const SymbolTarget& t, uint32_t offset) {
  // The lookup uses the offset with the addend included, so a section symbol plus the start of a
  // routine is accepted just like the routine's own symbol.
  if (inputs_.RoutineAt(t.object, t.section, offset) == nullptr) {
    return Reject(r, TargetName(r, t), "address inside a routine; only a routine's start");
  }
  Add(r, FieldAction::kCodeAddress, inputs_.CodeOffset(t.object, t.section) + offset,
      TargetName(r, t));
}

// Whether `object` is the definition of listed item `index`: the program
// code defines each item once, with external linkage at global scope (or
// extern "C"), so its symbol is the bare listed name. A constant of the same
// name anywhere else is another constant: a routine's own static
// (_ZZ...E9EmptyText), a file's own one (_ZL9EmptyText) or one in a
// namespace (_ZN5other9EmptyTextE); so is a local symbol of the bare name.
bool IsListedDefinition(const ElfSymbol& object, int index) {
  // The raw symbol name is compared, although ConstAddress found the index through PlainName; a
  // name that matches only after PlainName has changed it fails here.
  return object.name == image::kConstItemNames[index] && object.bind != elf::kStbLocal;
}

// The item must be one of the listed constants: a data object of its own
// (never an entry of a mergeable section) that is the listed definition of
// its name.
void Classifier::ConstAddress(const RelocSite& r, const SymbolTarget& t, uint32_t offset) {
  // The field is started before any check because its routine text goes into the messages below
  // and its `item` receives the extracted bytes.
  Field f = Start(r, FieldAction::kConstAddress, TargetName(r, t));
  std::string rule;
  if (!ExtractConstItem(inputs_, t.object, t.section, offset, &f.item, &rule)) {
    return Reject(r, f.symbol, rule + " (" + RoutineText(f.routine) + ")");
  }
  const ElfSection& section = inputs_.object(t.object).sections[t.section];
  // Leaving `object` null for a mergeable section gives index -1 below, so the entry is refused
  // whatever its bytes are.
  const ElfSymbol* object = (section.flags & elf::kShfMerge)
                                ? nullptr
                                : inputs_.CoveringObject(t.object, t.section, offset);
  int index = object != nullptr ? ConstItemIndex(PlainName(object->name)) : -1;
  // A nonnegative index implies that `object` is not null, so the || protects the dereference here
  // and the one in the nested branch.
  if (index < 0 || !IsListedDefinition(*object, index)) {
    std::string rule = RoutineText(f.routine) + " refers to " + ItemText(section, object, f.item) +
                       ", which is not one of the image's const items";
    if (index >= 0) {
      const std::string name = image::kConstItemNames[index];
      rule += ": a second constant named '" + name + "'" +
              (object->bind == elf::kStbLocal ? ", local to its file" : "") +
              " (the item is the external '" + name + "' at global scope)";
    }
    return Reject(r, f.symbol, rule);
  }
  // The first accepted reference claims the name for its symbol, and later ones must reach that
  // same symbol. Pointers are compared, so two external definitions in different objects count as
  // different even if their bytes are equal.
  if (itemOwners_[index] != nullptr && itemOwners_[index] != object) {
    return Reject(r, f.symbol,
                  RoutineText(f.routine) + " refers to a second constant named '" +
                      image::kConstItemNames[index] + "'");
  }
  itemOwners_[index] = object;
  // The value is the item's index in the list, not a const offset; the bytes travel along in
  // f.item.
  f.value = static_cast<uint32_t>(index);
  fields_.push_back(std::move(f));
}

// The code must first refer to the items in their listed order, which is
// the order of the const segment.
void Classifier::CheckConstItemOrder() {
  // Needs fields_ in code order. Only the first reference to each item counts: first references to
  // items 0, 2, 1 report item 1 against item 2, while a later return to item 0 is skipped. Gaps
  // are accepted, so 0 then 2 passes and an item never referred to is not reported.
  std::vector<bool> seen(image::kConstItemCount, false);
  int latest = -1;  // the highest listed index referred to so far
  for (const Field& f : fields_) {
    if (f.action != FieldAction::kConstAddress || seen[f.value]) continue;
    seen[f.value] = true;
    int index = static_cast<int>(f.value);
    if (index < latest) {
      errors_->Add(f.place + ": " + RelocTypeName(elf::kR386_32) + " '" + f.symbol +
                   "': " + RoutineText(f.routine) + " refers to const item '" +
                   image::kConstItemNames[index] + "' first after '" +
                   image::kConstItemNames[latest] +
                   "', but the image's const items list it before");
    }
    latest = std::max(latest, index);
  }
}

// A global takes the var place of its name in the globals table: 4 bytes at
// 4 * (place - 1); the field holds that offset plus the byte inside.
void Classifier::VarAddress(const RelocSite& r, const SymbolTarget& t, uint32_t offset) {
  const ElfSymbol* global = inputs_.CoveringObject(t.object, t.section, offset);
  if (global == nullptr) return Reject(r, TargetName(r, t), "no global covers the byte");
  std::string name = DemangledName(global->name);
  // GlobalPlace counts from 0, so the first name in the table has offset 0 and the third has
  // offset 8.
  int place = GlobalPlace(PlainName(global->name));
  if (place < 0) return Reject(r, name, "global not in the globals table");
  // With this limit, a byte inside the global stays within its own place and cannot reach the next
  // one.
  if (global->size > image::kFieldSize) return Reject(r, name, "global larger than 4 bytes");
  if (owners_[place] != nullptr && owners_[place] != global) {
    return Reject(r, name, "a second global of the same name");
  }
  owners_[place] = global;
  // Subtracting the global's value leaves the byte inside it: for place index 2 and a global at
  // 0x10 of its section, a reference to 0x11 gives 4 * 2 + 1 = 9.
  Add(r, FieldAction::kVarAddress,
      image::kFieldSize * static_cast<uint32_t>(place) + (offset - global->value), name);
}

std::vector<Field> Classifier::TakeSorted() {
  // Fields arrive in the order of objects and relocation entries, which need not be code order.
  // Both checks below depend on this sort.
  std::stable_sort(fields_.begin(), fields_.end(),
                   [](const Field& a, const Field& b) { return a.codeOffset < b.codeOffset; });
  for (size_t i = 1; i < fields_.size(); ++i) {
    // After the sort the difference cannot be negative, so the unsigned subtraction is sound.
    // Neighbours at 0x100 and 0x103 overlap, those at 0x100 and 0x104 do not, and two fields at
    // the same offset are reported as well.
    if (fields_[i].codeOffset - fields_[i - 1].codeOffset < image::kFieldSize) {
      errors_->Add(fields_[i].place + ": field of '" + fields_[i].symbol +
                   "' overlaps the field of '" + fields_[i - 1].symbol + "'");
    }
  }
  CheckConstItemOrder();
  // This empties the classifier, so it is to be called once, after the last Visit.
  return std::move(fields_);
}

}  // namespace

// Stubs follow the routines directly, and a stub's place is its position in kStubSlotOrder, not
// its slot number: the slot listed third starts at routinesSize + 2 * kStubSize. An unlisted slot
// gives kNone, which callers must test for before using the result.
uint32_t StubOffset(uint32_t routinesSize, uint32_t slot) {
  for (uint32_t i = 0; i < 12; ++i) {
    if (image::kStubSlotOrder[i] == slot) return routinesSize + i * image::kStubSize;
  }
  return image::kNone;
}

void ForEachCodeRelocation(const InputSet& inputs, BuildErrors* errors,
                           const std::function<void(const RelocSite&)>& visit) {
  for (uint32_t o = 0; o < inputs.objects().size(); ++o) {
    const ElfObject& obj = inputs.object(o);
    for (const ElfRelocSection& rs : obj.relocations) {
      const ElfSection& target = obj.sections[rs.target];
      SectionRole role = inputs.Role(o, rs.target);
      bool data = role == SectionRole::kConst || role == SectionRole::kGlobals;
      // Relocations against sections with another role are passed over without an error.
      if (role != SectionRole::kCode && !data) continue;
      for (const ElfRelocation& e : rs.entries) {
        std::string name = inputs.DisplayName(o, e.symbol);
        if (data) {
          errors->AddRelocation(obj.name, target.name, e.offset, e.type, name,
                                "relocation inside data: tables of addresses (such as jump "
                                "tables) are not supported");
        } else if (rs.rela) {
          errors->AddRelocation(obj.name, target.name, e.offset, e.type, name,
                                "RELA relocations are not supported");
        } else if (e.offset > target.size || target.size - e.offset < image::kFieldSize) {
          // The offset is compared with the size first, so the subtraction cannot wrap. In a
          // section of 0x20 bytes a field at 0x1C fits, while one at 0x1D has three bytes left and
          // is rejected.
          errors->AddRelocation(obj.name, target.name, e.offset, e.type, name,
                                "field does not fit inside its section");
        } else {
          RelocSite site;
          site.object = o;
          site.section = rs.target;
          site.entry = e;
          site.codeOffset = inputs.CodeOffset(o, rs.target) + e.offset;
          // REL entries have no addend of their own; it is stored in the four bytes to be patched.
          // The fit test above is what keeps this load inside the section.
          site.addend = ByteCursor::Load32(inputs.object(o).Contents(rs.target).data + e.offset);
          visit(site);
        }
      }
    }
  }
}

// TakeSorted has to run after the whole walk, since fields from different objects can be
// neighbours in the code.
std::vector<Field> ClassifyFields(const InputSet& inputs, BuildErrors* errors) {
  Classifier classifier(inputs, errors);
  ForEachCodeRelocation(inputs, errors, [&](const RelocSite& r) { classifier.Visit(r); });
  return classifier.TakeSorted();
}

}  // namespace tv::mkimage
