/*
 * Turns the parsed objects into one consistent view of the code: a role for each section, one
 * binding for each global name, and an offset for each code section. Prepare fills these tables
 * once; the const queries then read them. The tables are indexed by object and section number,
 * exactly like the objects themselves, so an (object, section) pair from a relocation or symbol
 * can be looked up directly. Rejected input adds an error and the walk usually continues, so the
 * results describe a usable image only while the error list is empty.
 */
#include "tools/mkimage/input_set.h"

#include <set>
#include <utility>

#include "image/format.h"
#include "tools/mkimage/symbol_names.h"

namespace tv::mkimage {
namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "name" itself or "name.<anything>".
bool IsSectionFamily(const std::string& s, const std::string& family) {
  // The dot keeps unrelated names out: ".text.foo" belongs to ".text", but ".textual" does not.
  return s == family || StartsWith(s, (family + ".").c_str());
}

// Why a loaded section that is neither code, read-only data nor zeroed
// globals cannot go into the image.
std::string RejectionRule(const std::string& name) {
  struct Rule {
    const char* family;
    const char* rule;
  };
  static const Rule kRules[] = {
      {".data", "initialised writable data is not supported: globals start at zero (.bss)"},
      {".ctors", "constructors are not supported"},
      {".init_array", "constructors are not supported"},
      {".dtors", "destructors are not supported"},
      {".fini_array", "destructors are not supported"},
      {".eh_frame", "unwind tables are not supported"},
      {".note.gnu.property", "CET property notes are not supported"},
      {".tbss", "thread-local data is not supported"},
      {".tdata", "thread-local data is not supported"},
  };
  // Matching by family means ".data.rel.ro" gets the ".data" message. A section with an accepted
  // name but the wrong type or flags, such as a writable ".rodata", falls through to the general
  // text.
  for (const Rule& r : kRules) {
    if (IsSectionFamily(name, r.family)) return r.rule;
  }
  return "loaded section of an unsupported kind";
}

uint32_t AlignUp(uint32_t value, uint32_t align) {
  // In ELF both 0 and 1 mean no alignment constraint; 0 would also turn the mask below into
  // nonsense.
  if (align <= 1) return value;
  // Works only for powers of two. With value 0x15 and align 16: 0x15 + 0xf = 0x24, and clearing
  // the low four bits gives 0x20.
  return (value + align - 1) & ~(align - 1);
}

}  // namespace

InputSet::InputSet(std::vector<ElfObject> objects) : objects_(std::move(objects)) {
  for (const ElfObject& obj : objects_) {
    // Each table gets one entry per section up front, so later stages can write by index in any
    // order.
    roles_.emplace_back(obj.sections.size(), SectionRole::kIgnored);
    codeOffsets_.emplace_back(obj.sections.size(), 0);
  }
}

void InputSet::Prepare(BuildErrors* errors) {
  // The order matters. Duplicates go first so that AssignRoles does not judge them and
  // CollectGlobals does not see their symbols as second definitions; the layout needs the final
  // roles to know which sections are code.
  DropDuplicateGroups();
  AssignRoles(errors);
  CollectGlobals(errors);
  LayOutCode(errors);
}

// An inline routine or datum compiled into several objects comes as a COMDAT
// group in each; the first object's copy is kept, later copies are dropped
// and their symbols resolve to the kept one by name.
void InputSet::DropDuplicateGroups() {
  std::set<std::string> seen;
  for (uint32_t o = 0; o < objects_.size(); ++o) {
    for (const ElfGroup& g : objects_[o].groups) {
      if (!(g.flags & elf::kGroupComdat)) continue;
      // insert reports true only for a signature not met before. If objects 0 and 2 both carry
      // group "f", object 0 keeps its sections and those of object 2 are marked as discarded.
      if (seen.insert(g.signature).second) continue;
      for (uint32_t member : g.members) roles_[o][member] = SectionRole::kDiscarded;
    }
  }
}

void InputSet::AssignRoles(BuildErrors* errors) {
  for (uint32_t o = 0; o < objects_.size(); ++o) {
    const ElfObject& obj = objects_[o];
    for (uint32_t s = 0; s < obj.sections.size(); ++s) {
      // Without this test RoleOf would give the dropped copy an ordinary role again, and it would
      // be laid out a second time.
      if (roles_[o][s] == SectionRole::kDiscarded) continue;
      roles_[o][s] = RoleOf(obj, obj.sections[s], errors);
    }
  }
}

SectionRole InputSet::RoleOf(const ElfObject& obj, const ElfSection& s, BuildErrors* errors) const {
  if (!s.Alloc()) return SectionRole::kIgnored;
  bool code = IsSectionFamily(s.name, ".text");
  // Empty sections are ignored before the checks below, so an empty .data is no error. Empty code
  // sections stay, and symbols in them still get a code offset.
  if (s.size == 0 && !code) return SectionRole::kIgnored;
  bool tls = (s.flags & elf::kShfTls) != 0;
  bool writable = (s.flags & elf::kShfWrite) != 0;
  bool exec = (s.flags & elf::kShfExecInstr) != 0;
  if (code && s.type == elf::kShtProgbits && exec && !tls) return SectionRole::kCode;
  if (IsSectionFamily(s.name, ".rodata") && s.type == elf::kShtProgbits && !writable && !exec &&
      !tls) {
    return SectionRole::kConst;
  }
  if (IsSectionFamily(s.name, ".bss") && s.type == elf::kShtNobits && !exec && !tls) {
    return SectionRole::kGlobals;
  }
  // Reached by a loaded, non-empty section or by code with unsuitable type or flags. The role is
  // still returned, so the remaining sections are checked in the same run.
  errors->AddSection(obj.name, s.name, RejectionRule(s.name));
  return SectionRole::kRejected;
}

bool InputSet::Discarded(uint32_t object, uint16_t shndx) const {
  // The bound matters because special indexes such as SHN_ABS lie far above the section table.
  return shndx < roles_[object].size() && roles_[object][shndx] == SectionRole::kDiscarded;
}

// Global and weak definitions by raw name, as a linker would bind them: one
// strong definition at most; a strong one beats a weak one; among weak ones
// the first object wins.
void InputSet::CollectGlobals(BuildErrors* errors) {
  for (uint32_t o = 0; o < objects_.size(); ++o) {
    const ElfObject& obj = objects_[o];
    // Entry 0 of an ELF symbol table is the reserved null symbol.
    for (uint32_t i = 1; i < obj.symbols.size(); ++i) {
      const ElfSymbol& sym = obj.symbols[i];
      // Local names may repeat between objects and must not be bound to each other.
      if (sym.bind == elf::kStbLocal) continue;
      if (sym.shndx == elf::kShnCommon) {
        errors->Add(obj.name + ": symbol '" + DisplayName(o, i) +
                    "': common symbols are not supported (build with -fno-common)");
        continue;
      }
      if (sym.shndx == elf::kShnAbs) {
        errors->Add(obj.name + ": symbol '" + DisplayName(o, i) +
                    "': absolute symbols are not supported");
        continue;
      }
      // Undefined entries are references, not definitions. Skipping discarded copies leaves the
      // kept copy to supply the binding.
      if (!sym.Defined() || Discarded(o, sym.shndx)) continue;
      auto it = globals_.find(sym.name);
      if (it == globals_.end()) {
        globals_.emplace(sym.name, Definition{o, i});
        continue;
      }
      const ElfSymbol& kept = objects_[it->second.object].symbols[it->second.symbol];
      // The tests run in this order so that a weak newcomer never replaces anything. With "f" weak
      // in a.o, strong in b.o and weak in c.o, the binding moves from a.o to b.o and stays there;
      // a second strong one is the error below.
      if (sym.bind == elf::kStbWeak) continue;
      if (kept.bind == elf::kStbWeak) {
        it->second = Definition{o, i};
        continue;
      }
      errors->Add(obj.name + ": symbol '" + DisplayName(o, i) + "': defined twice (also in " +
                  objects_[it->second.object].name + ")");
    }
  }
}

// Code sections in command-line order and section order, each at its own
// alignment counted from the start of the code data.
void InputSet::LayOutCode(BuildErrors* errors) {
  // Code offsets must fit the 29 bits of a CodeRelocation entry.
  constexpr uint64_t kMaxCode = (uint64_t{1} << 29) - image::kStubAreaSize;
  // Counted in 64 bits so that adding a section's size can pass the limit without wrapping. The
  // limit already leaves room for the stubs that follow the routines.
  uint64_t offset = 0;
  for (uint32_t o = 0; o < objects_.size(); ++o) {
    const ElfObject& obj = objects_[o];
    for (uint32_t s = 0; s < obj.sections.size(); ++s) {
      if (roles_[o][s] != SectionRole::kCode) continue;
      // At this point offset is at most kMaxCode, so the cast loses nothing. A section of 0x15
      // bytes at 0 followed by one aligned to 16 puts the second at 0x20.
      offset = AlignUp(static_cast<uint32_t>(offset), obj.sections[s].align);
      codeOffsets_[o][s] = static_cast<uint32_t>(offset);
      offset += obj.sections[s].size;
      if (offset > kMaxCode) {
        errors->AddSection(obj.name, obj.sections[s].name, "code segment too large");
        // Stops at once, leaving routinesSize_ at 0 and the later sections without offsets.
        return;
      }
    }
  }
  routinesSize_ = static_cast<uint32_t>(offset);
}

// The readable name is taken from the referring symbol before any rebinding, so messages show what
// the reference itself names. The kind stays kInvalid unless one of the branches below changes it.
SymbolTarget InputSet::Resolve(uint32_t object, uint32_t symbol) const {
  const ElfSymbol& sym = objects_[object].symbols[symbol];
  SymbolTarget t;
  t.name = DisplayName(object, symbol);
  // Redirects the reference to the bound definition, possibly in another object. This is how a
  // reference into a dropped COMDAT copy reaches the kept one. With no binding the symbol stands
  // for itself and normally ends up as undefined.
  if (sym.bind != elf::kStbLocal) {
    auto it = globals_.find(sym.name);
    if (it != globals_.end()) {
      object = it->second.object;
      symbol = it->second.symbol;
    }
  }
  const ElfSymbol& def = objects_[object].symbols[symbol];
  if (def.shndx == elf::kShnUndef) {
    t.kind = SymbolTarget::kUndefined;
    t.name = def.name;
  } else if (!def.Defined()) {
    t.rule = "symbol without a section";
  } else if (Discarded(object, def.shndx)) {
    // A local symbol is not rebound by name, so one that points into a dropped copy has no
    // replacement.
    t.rule = "symbol of a dropped duplicate COMDAT group";
  } else {
    t.kind = SymbolTarget::kDefined;
    t.object = object;
    t.section = def.shndx;
    t.value = def.value;
  }
  return t;
}

std::string InputSet::DisplayName(uint32_t object, uint32_t symbol) const {
  const ElfObject& obj = objects_[object];
  const ElfSymbol& sym = obj.symbols[symbol];
  // Section symbols usually have an empty name of their own, so the section's name is shown
  // instead.
  if (sym.type == elf::kSttSection && sym.shndx < obj.sections.size()) {
    return obj.sections[sym.shndx].name;
  }
  return DemangledName(sym.name);
}

const ElfSymbol* InputSet::CoveringSymbol(uint32_t object, uint8_t type, uint32_t section,
                                          uint32_t offset) const {
  for (const ElfSymbol& sym : objects_[object].symbols) {
    if (sym.type != type || sym.shndx != section || sym.size == 0) continue;
    // Subtracting after the first comparison avoids the overflow that value + size could cause. A
    // symbol at 0x10 with size 8 covers 0x10 to 0x17. The returned pointer refers into objects_
    // and lives as long as this set.
    if (offset >= sym.value && offset - sym.value < sym.size) return &sym;
  }
  return nullptr;
}

const ElfSymbol* InputSet::CoveringObject(uint32_t object, uint32_t section,
                                          uint32_t offset) const {
  return CoveringSymbol(object, elf::kSttObject, section, offset);
}

const ElfSymbol* InputSet::RoutineAt(uint32_t object, uint32_t section, uint32_t offset) const {
  for (const ElfSymbol& sym : objects_[object].symbols) {
    // Needs an exact start and, unlike CoveringSymbol, also accepts a routine whose size is 0.
    if (sym.type == elf::kSttFunc && sym.shndx == section && sym.value == offset) return &sym;
  }
  return nullptr;
}

const ElfSymbol* InputSet::CoveringRoutine(uint32_t object, uint32_t section,
                                           uint32_t offset) const {
  return CoveringSymbol(object, elf::kSttFunc, section, offset);
}

std::map<std::string, std::vector<uint32_t>> InputSet::RoutineOffsets() const {
  std::map<std::string, std::vector<uint32_t>> routines;
  for (uint32_t o = 0; o < objects_.size(); ++o) {
    for (const ElfSymbol& sym : objects_[o].symbols) {
      if (sym.type != elf::kSttFunc || !sym.Defined()) continue;
      // Leaves out routines in discarded copies, which would otherwise make each shared inline
      // routine look ambiguous.
      if (roles_[o][sym.shndx] != SectionRole::kCode) continue;
      uint32_t offset = codeOffsets_[o][sym.shndx] + sym.value;
      std::vector<uint32_t>& offsets = routines[PlainName(sym.name)];
      bool known = false;
      // Several symbols can share one address and one plain name, such as the two symbols of a
      // constructor; they count once. Overloads f(int) and f(char) lie at different offsets, so
      // "f" gets two entries and is ambiguous.
      for (uint32_t x : offsets) known = known || x == offset;
      if (!known) offsets.push_back(offset);
    }
  }
  return routines;
}

}  // namespace tv::mkimage
