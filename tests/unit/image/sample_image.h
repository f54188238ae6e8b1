// A small but complete program image for tests and fuzz seeds: the real
// library and DLL-command tables, six segments, a 64-byte code segment whose
// relocation table holds all four kinds at odd and even offsets (the last
// field ends at the code's last byte) and one field in each of the four
// groups.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace tv::image::sample {

// Code offsets of the sample's relocated fields and the values they hold.
constexpr uint32_t kCodeSize = 64;
constexpr uint32_t kEntry = 5;
constexpr uint32_t kCodeField = 1;  // kind 3, holds kCodeTarget
constexpr uint32_t kCodeTarget = 0x10;
constexpr uint32_t kConstZeroField = 6;   // kind 1, holds 0 (the first const item)
constexpr uint32_t kVarField = 11;        // kind 2, holds 4 (the second global)
constexpr uint32_t kWindowIdField = 20;   // unit-id group, 0x52010001
constexpr uint32_t kUnitIdField = 24;     // unit-id group, 0x06010000
constexpr uint32_t kDllField = 29;        // DLL-command group, 7
constexpr uint32_t kLibraryField = 34;    // library group, 2
constexpr uint32_t kTypeField = 39;       // type-code group, 0x1000a
constexpr uint32_t kConstTextField = 44;  // kind 1, holds kEmptyText
constexpr uint32_t kSlot0Field = 54;      // kind 0, holds 0
constexpr uint32_t kSlot12Field = 60;     // kind 0, holds 48: the code's last 4 bytes

constexpr uint32_t kWindowId = 0x52010001;
constexpr uint32_t kVarSize = 8;
constexpr uint32_t kEmptyText = 10;  // const offset of the single NUL

// Const pool: "Tarvolin \0", "\0", then the eight API names.
std::vector<uint8_t> ConstPool();
uint32_t ApiNameOffset(uint32_t command);

RelocGroups Groups();
// Replaces the groups and the @reloc1 bytes that store them.
void SetGroups(ProgramImage& image, const RelocGroups& groups);
// The sample, not yet laid out; `form` becomes the form segment's bytes.
ProgramImage Image(const std::vector<uint8_t>& form = {'f', 'o', 'r', 'm', 0, 0, 0, 0});
// The ids a window definition of the sample would hold.
std::vector<uint32_t> UnitIds();

void Put32(std::vector<uint8_t>& bytes, uint64_t offset, uint32_t value);
uint32_t Get32(const std::vector<uint8_t>& bytes, uint64_t offset);

}  // namespace tv::image::sample
