// Stages 1 to 4 of the image writer: objects in, code segment with its
// relocation table and groups, const pool and DLL-command table out.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "image/program_tables.h"
#include "tools/mkimage/image_builder.h"
#include "tools/mkimage/input_set.h"

namespace tv::mkimage {
namespace {

// Fill between code sections that alignment leaves: int3, never executed.
constexpr uint8_t kCodeFill = 0xCC;

std::vector<ElfObject> ReadObjects(const std::vector<ObjectFile>& files, BuildErrors* errors) {
  std::vector<ElfObject> objects(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    FormatError err;
    if (!ReadElfObject(files[i].name, files[i].bytes, &objects[i], &err)) {
      errors->Add(err.Message());
    }
  }
  return objects;
}

// The routines' bytes at their code offsets, then the twelve stubs
// (FF 25 and the slot's byte offset in the ServiceTable).
void CopyCode(const InputSet& inputs, LinkedCode* out) {
  out->code.assign(inputs.RoutinesSize(), kCodeFill);
  for (uint32_t o = 0; o < inputs.objects().size(); ++o) {
    const ElfObject& obj = inputs.object(o);
    for (uint32_t s = 0; s < obj.sections.size(); ++s) {
      if (inputs.Role(o, s) != SectionRole::kCode) continue;
      ByteSpan bytes = obj.Contents(s);
      std::copy(bytes.data, bytes.data + bytes.size, out->code.begin() + inputs.CodeOffset(o, s));
    }
  }
  out->stubsOffset = inputs.RoutinesSize();
  for (uint32_t slot : image::kStubSlotOrder) {
    out->code.push_back(image::kStubOpcode[0]);
    out->code.push_back(image::kStubOpcode[1]);
    for (int i = 0; i < 4; ++i) out->code.push_back(static_cast<uint8_t>((4 * slot) >> (8 * i)));
  }
}

std::vector<uint8_t> TextItem(const char* text) {
  std::vector<uint8_t> item(text, text + std::char_traits<char>::length(text));
  item.push_back(0);
  return item;
}

// The pool: code items in order of first reference (the fields are in
// rising code offset), then the DLL commands' API names; every module name
// is the empty text. Returns the const offset of each field's item.
std::vector<uint32_t> BuildConstPool(const std::vector<Field>& fields, LinkedCode* out) {
  ConstPool pool;
  std::vector<uint32_t> offsets(fields.size(), 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].action == FieldAction::kConstAddress) offsets[i] = pool.Add(fields[i].item);
  }
  for (const char* name : image::kDllCommandNames) {
    out->dllCommands.push_back(image::DllCommandEntry{0, pool.Add(TextItem(name))});
  }
  uint32_t emptyText = pool.Add(TextItem(""));
  for (image::DllCommandEntry& c : out->dllCommands) c.moduleNameOffset = emptyText;
  out->constData = pool.data();
  out->constItems = pool.items();
  return offsets;
}

void PatchU32(std::vector<uint8_t>* code, uint32_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*code)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void EmitField(const Field& f, uint32_t constOffset, LinkedCode* out) {
  const uint32_t entry = f.codeOffset << image::kRelocKindBits;
  switch (f.action) {
    case FieldAction::kRelative:
      PatchU32(&out->code, f.codeOffset, f.value);
      break;
    case FieldAction::kConstAddress:
      PatchU32(&out->code, f.codeOffset, constOffset);
      out->table.push_back(entry | image::kRelocConst);
      break;
    case FieldAction::kVarAddress:
      PatchU32(&out->code, f.codeOffset, f.value);
      out->table.push_back(entry | image::kRelocVar);
      break;
    case FieldAction::kCodeAddress:
      PatchU32(&out->code, f.codeOffset, f.value);
      out->table.push_back(entry | image::kRelocCode);
      break;
    case FieldAction::kIdentifier:
      PatchU32(&out->code, f.codeOffset, f.value);
      out->groups.lists[f.group].push_back(f.codeOffset);
      break;
  }
}

// The stubs' operands come last in the code, so their kind-0 entries close
// the rising table.
void EmitStubRelocations(LinkedCode* out) {
  for (uint32_t i = 0; i < 12; ++i) {
    uint32_t field = out->stubsOffset + i * image::kStubSize + sizeof image::kStubOpcode;
    out->table.push_back(field << image::kRelocKindBits | image::kRelocService);
  }
}

bool Fail(const BuildErrors& errors, std::vector<std::string>* out) {
  *out = errors.Sorted();
  return false;
}

}  // namespace

bool LinkCode(const std::vector<ObjectFile>& files, LinkedCode* out,
              std::vector<std::string>* errorsOut) {
  BuildErrors errors;
  std::vector<ElfObject> objects = ReadObjects(files, &errors);
  if (!errors.empty()) return Fail(errors, errorsOut);
  InputSet inputs(std::move(objects));
  inputs.Prepare(&errors);
  std::vector<Field> fields = ClassifyFields(inputs, &errors);
  if (!errors.empty()) return Fail(errors, errorsOut);

  LinkedCode linked;
  CopyCode(inputs, &linked);
  std::vector<uint32_t> constOffsets = BuildConstPool(fields, &linked);
  for (size_t i = 0; i < fields.size(); ++i) EmitField(fields[i], constOffsets[i], &linked);
  EmitStubRelocations(&linked);
  linked.fields = std::move(fields);
  linked.routines = inputs.RoutineOffsets();
  *out = std::move(linked);
  return true;
}

}  // namespace tv::mkimage
