// The relocation stage of the image writer: a walk over every relocation of
// the code sections, and the decision about each one.
//
// Each relocation becomes a Field: what the 4-byte operand at a code offset
// must hold and in which list it goes. R_386_PC32 to a routine or a service
// stub is resolved in place; R_386_32 becomes a CodeRelocation of kind 1, 2
// or 3 by its target (a const item, a global, a routine), or a RelocGroup
// entry when it names a reserved identifier symbol. Everything else is
// rejected by name.
//
// The const segment holds only the image's listed items (image::
// kConstItemNames): a const reference must designate the definition of one
// of those names, an object with external linkage at global scope whose
// symbol is the bare name, and the code must first refer to the items in
// the listed order. A constant the compiler makes on its own (a switch's
// value table, a floating-point literal, a string literal), any other
// unlisted constant, and a constant that only bears a listed name (a
// routine's own static, a file's own constant, one in a namespace) are
// rejected, naming the item and the routine that refers to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/format.h"
#include "tools/mkimage/build_errors.h"
#include "tools/mkimage/input_set.h"

namespace tv::mkimage {

enum class FieldAction {
  kRelative,      // value: the final relative displacement
  kConstAddress,  // item: the const item's bytes (its offset comes with the pool);
                  // value: its index in image::kConstItemNames
  kVarAddress,    // value: var offset
  kCodeAddress,   // value: code offset of the routine
  kIdentifier,    // value: the identifier, group: its list
};

struct Field {
  uint32_t codeOffset = 0;
  FieldAction action = FieldAction::kRelative;
  uint32_t value = 0;
  image::RelocGroup group = image::kGroupUnitId;
  std::vector<uint8_t> item;
  std::string symbol;   // the symbol it names, for messages
  std::string place;    // "object: section+0x...", for messages
  std::string routine;  // plain name of the routine holding the field ("" if none)
};

// A relocation of a code section, with its place in the code segment.
struct RelocSite {
  uint32_t object = 0;
  uint32_t section = 0;  // the code section patched
  ElfRelocation entry;
  uint32_t codeOffset = 0;  // P
  uint32_t addend = 0;      // A: the field's stored bytes (REL)
};

// Code offset of the stub of a service slot, or image::kNone when the slot
// has no stub.
uint32_t StubOffset(uint32_t routinesSize, uint32_t slot);

// Calls `visit` for every relocation of every code section, in object and
// section order. Relocations of read-only data, RELA sections and fields
// that do not fit their section are rejected here.
void ForEachCodeRelocation(const InputSet& inputs, BuildErrors* errors,
                           const std::function<void(const RelocSite&)>& visit);

// Classifies every code relocation; the fields come out in rising code
// offset.
std::vector<Field> ClassifyFields(const InputSet& inputs, BuildErrors* errors);

}  // namespace tv::mkimage
