// The objects that make up the code segment, after the first stages of the
// image writer: what each section is for, which COMDAT copies are dropped,
// where each global symbol is defined, and where each code section lands in
// the code segment.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/mkimage/build_errors.h"
#include "tools/mkimage/elf_object.h"

namespace tv::mkimage {

// What a section contributes to the image.
enum class SectionRole {
  kIgnored,    // not loaded (.comment, .note.GNU-stack, symbols, debug info) or empty
  kCode,       // .text, .text.*: laid out in the code segment
  kConst,      // .rodata, .rodata.*: items taken into the const pool when referenced
  kGlobals,    // .bss, .bss.*: globals, placed by the globals table
  kRejected,   // loaded, but the image has no place for it (an error was added)
  kDiscarded,  // a later copy of a COMDAT group already taken from an earlier object
};

// Where a relocation's symbol leads.
struct SymbolTarget {
  enum Kind { kDefined, kUndefined, kInvalid } kind = kInvalid;
  uint32_t object = 0;  // kDefined: the defining object and section
  uint32_t section = 0;
  uint32_t value = 0;  // the symbol's offset inside that section
  std::string name;    // raw name (undefined) or readable name (for messages)
  std::string rule;    // kInvalid: why
};

class InputSet {
 public:
  explicit InputSet(std::vector<ElfObject> objects);

  // Decides section roles, drops duplicate COMDAT groups, collects the
  // global symbols and lays out the code sections. Adds what it rejects.
  void Prepare(BuildErrors* errors);

  const std::vector<ElfObject>& objects() const { return objects_; }
  const ElfObject& object(uint32_t i) const { return objects_[i]; }
  SectionRole Role(uint32_t object, uint32_t section) const { return roles_[object][section]; }
  // Code offset of a kCode section's first byte.
  uint32_t CodeOffset(uint32_t object, uint32_t section) const {
    return codeOffsets_[object][section];
  }
  // Bytes of routines (the stubs come right after them).
  uint32_t RoutinesSize() const { return routinesSize_; }

  SymbolTarget Resolve(uint32_t object, uint32_t symbol) const;

  // A readable name for a symbol of an object (section symbols: the section).
  std::string DisplayName(uint32_t object, uint32_t symbol) const;

  // The data object (STT_OBJECT, size > 0) of a section covering an offset.
  const ElfSymbol* CoveringObject(uint32_t object, uint32_t section, uint32_t offset) const;
  // A routine (STT_FUNC) of a section that starts at an offset.
  const ElfSymbol* RoutineAt(uint32_t object, uint32_t section, uint32_t offset) const;
  // The routine (STT_FUNC, size > 0) of a section whose bytes cover an offset.
  const ElfSymbol* CoveringRoutine(uint32_t object, uint32_t section, uint32_t offset) const;

  // Code offsets of the routines by plain name; a name with more than one
  // offset is ambiguous.
  std::map<std::string, std::vector<uint32_t>> RoutineOffsets() const;

 private:
  // The symbol of a type (size > 0) of a section whose bytes cover an offset.
  const ElfSymbol* CoveringSymbol(uint32_t object, uint8_t type, uint32_t section,
                                  uint32_t offset) const;
  void DropDuplicateGroups();
  void AssignRoles(BuildErrors* errors);
  SectionRole RoleOf(const ElfObject& obj, const ElfSection& s, BuildErrors* errors) const;
  void CollectGlobals(BuildErrors* errors);
  void LayOutCode(BuildErrors* errors);
  bool Discarded(uint32_t object, uint16_t shndx) const;

  struct Definition {
    uint32_t object;
    uint32_t symbol;
  };

  std::vector<ElfObject> objects_;
  std::vector<std::vector<SectionRole>> roles_;
  std::vector<std::vector<uint32_t>> codeOffsets_;
  std::map<std::string, Definition> globals_;  // by raw name
  uint32_t routinesSize_ = 0;
};

}  // namespace tv::mkimage
