// Stage 5 of the image writer: the window definition with its handler
// offsets, the image laid out, and the image read back as a self-check.
#include "tools/mkimage/image_builder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "image/program_tables.h"

namespace tv::mkimage {
namespace {

// Looked up by plain name in linked.routines, so the program code must hold exactly one routine
// with this plain name, whatever its namespace.
constexpr const char* kEntryRoutine = "StartImage";

// The 0 returned on failure is only a filler, since 0 is also the offset of the first routine.
// Callers tell the two apart by the error list, which BuildImage tests before it lays anything
// out.
uint32_t RoutineOffset(const LinkedCode& linked, const std::string& name, const char* role,
                       BuildErrors* errors) {
  auto it = linked.routines.find(name);
  if (it == linked.routines.end()) {
    errors->Add("routine '" + name + "' (" + role + "): not found in the code");
    return 0;
  }
  if (it->second.size() > 1) {
    errors->Add("routine '" + name + "' (" + role + "): defined more than once");
    return 0;
  }
  return it->second.front();
}

// The ids a group-1 field may hold: the window id, the window as a unit and
// every unit of the definition.
std::vector<uint32_t> FormIds(const form::WindowForm& form) {
  // BuildImage computes this list once and uses it twice: CheckUnitIds tests the linked fields
  // against it, and SelfCheck hands it to the image reader.
  std::vector<uint32_t> ids = form.UnitIds();
  ids.push_back(form.windowId);
  return ids;
}

// This check has to wait for the window definition, which itself needs the handler offsets from
// the linked code. Each bad field adds its own error, with the place of the relocation.
void CheckUnitIds(const LinkedCode& linked, const std::vector<uint32_t>& ids, BuildErrors* errors) {
  for (const Field& f : linked.fields) {
    if (f.action != FieldAction::kIdentifier || f.group != image::kGroupUnitId) continue;
    if (std::find(ids.begin(), ids.end(), f.value) == ids.end()) {
      errors->Add(f.place + ": " + RelocTypeName(elf::kR386_32) + " '" + f.symbol +
                  "': the window definition has no window or unit with this id");
    }
  }
}

void SetStored(image::Segment* seg, std::vector<uint8_t> bytes) {
  // The size is read before the move, because bytes no longer holds its content afterwards.
  seg->runtimeSize = static_cast<uint32_t>(bytes.size());
  seg->stored = std::move(bytes);
}

// Takes formBytes by value and moves it into its segment; the parts of linked are copied, because
// the caller returns linked next to the image.
image::ProgramImage AssembleImage(const LinkedCode& linked, std::vector<uint8_t> formBytes,
                                  uint32_t entry) {
  image::ProgramImage img;
  img.dllCommands = linked.dllCommands;
  for (const image::LibraryRecord& lib : image::kLibraries) {
    img.libraries.push_back({lib.name, lib.guid, lib.major, lib.minor, lib.description});
  }
  for (int i = 0; i < image::kSegmentCount; ++i) {
    img.segments[i].name = image::kSegments[i].name;
    img.segments[i].kind = image::kSegments[i].kind;
  }
  SetStored(&img.seg(image::kConst), linked.constData);
  SetStored(&img.seg(image::kForm), std::move(formBytes));
  SetStored(&img.seg(image::kHelp), std::vector<uint8_t>(image::kHelpSize, 0));
  SetStored(&img.seg(image::kCode), linked.code);
  img.seg(image::kCode).table = linked.table;
  // Only a runtime size is set: this segment stores no bytes in the image.
  img.seg(image::kVar).runtimeSize = image::kVarSize;
  SetStored(&img.seg(image::kReloc), image::WriteRelocGroups(linked.groups));
  img.entryCodeOffset = entry;
  return img;
}

// Reads the written image back with every check a runtime can make.
void SelfCheck(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& ids,
               BuildErrors* errors) {
  image::ProgramImage check;
  FormatError err;
  if (!image::ReadImage(ByteSpan{bytes.data(), bytes.size()}, &check, &err, &ids)) {
    errors->Add("the written image fails its own check: " + err.Message());
  } else if (check.length != bytes.size()) {
    // A chain that ends early would leave trailing bytes that the reader accepted without using,
    // so the length it found must equal the number of bytes written.
    errors->Add("the written image fails its own check: its chain ends at " +
                HexText(check.length) + ", not at " + HexText(static_cast<uint32_t>(bytes.size())));
  }
}

bool Fail(const BuildErrors& errors, std::vector<std::string>* out) {
  *out = errors.Sorted();
  return false;
}

}  // namespace

bool BuildImage(const std::vector<ObjectFile>& objects, const window::MainWindowArt& art,
                BuiltImage* out, std::vector<std::string>* errorsOut) {
  // Everything is built in a local object and moved to *out at the very end, so a failed build
  // leaves *out as it was.
  BuiltImage built;
  // LinkCode fills errorsOut itself. Its failure ends the build here, as the handler and id checks
  // below need complete linked code.
  if (!LinkCode(objects, &built.linked, errorsOut)) return false;
  BuildErrors errors;
  const LinkedCode& linked = built.linked;
  uint32_t entry = RoutineOffset(linked, kEntryRoutine, "the image's entry", &errors);
  // The callback turns a handler's name into its code offset while the window is being built. A
  // missing handler yields 0 and an error, so the build goes on and several missing handlers are
  // reported together.
  built.form = window::BuildMainWindow(art, [&](const char* routine) {
    return RoutineOffset(linked, routine, "window event handler", &errors);
  });
  std::vector<uint32_t> ids = FormIds(built.form);
  CheckUnitIds(linked, ids, &errors);
  // Must come before AssembleImage, or the filler offsets of unresolved routines would be written
  // into the image.
  if (!errors.empty()) return Fail(errors, errorsOut);

  built.image = AssembleImage(linked, form::WriteForm(built.form), entry);
  built.bytes = image::WriteImage(built.image);
  SelfCheck(built.bytes, ids, &errors);
  if (!errors.empty()) return Fail(errors, errorsOut);
  *out = std::move(built);
  return true;
}

}  // namespace tv::mkimage
