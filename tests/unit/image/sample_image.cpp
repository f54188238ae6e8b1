/*
 * Builds a valid program image in memory that tests then write, damage or relocate. Image
 * assembles it from the const pool, the code bytes, the relocation table and the group lists, and
 * leaves the layout to WriteImage. The parts depend on each other through the offsets in the
 * header: Code stores a value at each field, and the table or a group must list that same field.
 * ConstPool and ApiNameOffset must likewise agree on the order of the names.
 */
#include "tests/unit/image/sample_image.h"

#include <cstring>

#include "image/program_tables.h"

namespace tv::image::sample {
namespace {

constexpr char kProductText[] = "Tarvolin ";

std::vector<uint8_t> Code() {
  std::vector<uint8_t> code(kCodeSize, 0);
  // C3 is the x86 near return. It sits between the fields at 1 to 4 and 6 to 9, so relocation
  // leaves it alone.
  code[kEntry] = 0xC3;
  Put32(code, kCodeField, kCodeTarget);
  Put32(code, kConstZeroField, 0);
  Put32(code, kVarField, 4);
  Put32(code, kWindowIdField, kWindowId);
  Put32(code, kUnitIdField, 0x06010000);
  Put32(code, kDllField, 7);
  Put32(code, kLibraryField, 2);
  Put32(code, kTypeField, 0x1000a);
  Put32(code, kConstTextField, kEmptyText);
  // Two service stubs end the code: FF 25 <4 * slot>.
  code[kSlot0Field - 2] = kStubOpcode[0];
  code[kSlot0Field - 1] = kStubOpcode[1];
  Put32(code, kSlot0Field, 0);
  code[kSlot12Field - 2] = kStubOpcode[0];
  code[kSlot12Field - 1] = kStubOpcode[1];
  Put32(code, kSlot12Field, 4 * 12);
  return code;
}

uint32_t Entry(uint32_t offset, RelocKind kind) { return offset << kRelocKindBits | kind; }

}  // namespace

std::vector<uint8_t> ConstPool() {
  // sizeof counts the closing NUL, so the text takes 10 bytes and the next item starts at
  // kEmptyText.
  std::vector<uint8_t> pool(kProductText, kProductText + sizeof kProductText);
  pool.push_back(0);  // EmptyText
  for (const char* name : kDllCommandNames) pool.insert(pool.end(), name, name + strlen(name) + 1);
  return pool;
}

// Repeats the pool's layout by adding up name lengths and their NULs; command 0 gives 11. The
// command must not exceed the number of names.
uint32_t ApiNameOffset(uint32_t command) {
  uint32_t offset = kEmptyText + 1;
  for (uint32_t i = 0; i < command; ++i) offset += strlen(kDllCommandNames[i]) + 1;
  return offset;
}

RelocGroups Groups() {
  RelocGroups groups;
  groups.lists[kGroupUnitId] = {kWindowIdField, kUnitIdField};
  groups.lists[kGroupDllCommand] = {kDllField};
  groups.lists[kGroupLibrary] = {kLibraryField};
  groups.lists[kGroupTypeCode] = {kTypeField};
  return groups;
}

void SetGroups(ProgramImage& image, const RelocGroups& groups) {
  image.seg(kReloc).stored = WriteRelocGroups(groups);
}

ProgramImage Image(const std::vector<uint8_t>& form) {
  ProgramImage image;
  for (uint32_t i = 0; i < kDllCommandCount; ++i) {
    // Every command shares the empty text as its module name.
    image.dllCommands.push_back({kEmptyText, ApiNameOffset(i)});
  }
  for (const LibraryRecord& lib : kLibraries) {
    image.libraries.push_back({lib.name, lib.guid, lib.major, lib.minor, lib.description});
  }
  image.seg(kConst).stored = ConstPool();
  image.seg(kForm).stored = form;
  image.seg(kHelp).stored.assign(kHelpSize, 0);
  image.seg(kCode).stored = Code();
  // Entries must stay in rising order of offset, here 1, 6, 11, 44, 54, 60, or the reader refuses
  // the table.
  image.seg(kCode).table = {
      Entry(kCodeField, kRelocCode),     Entry(kConstZeroField, kRelocConst),
      Entry(kVarField, kRelocVar),       Entry(kConstTextField, kRelocConst),
      Entry(kSlot0Field, kRelocService), Entry(kSlot12Field, kRelocService),
  };
  image.seg(kVar).runtimeSize = kVarSize;
  SetGroups(image, Groups());
  image.entryCodeOffset = kEntry;
  return image;
}

std::vector<uint32_t> UnitIds() { return {kWindowId, 0x06010000, 0x1601000c}; }

// Writes the low byte first at any alignment, so 0x1000a becomes 0A 00 01 00. Nothing checks the
// range: four bytes must exist at offset.
void Put32(std::vector<uint8_t>& bytes, uint64_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Has the same precondition as Put32, as it reads through a bare pointer.
uint32_t Get32(const std::vector<uint8_t>& bytes, uint64_t offset) {
  return ByteCursor::Load32(bytes.data() + offset);
}

}  // namespace tv::image::sample
