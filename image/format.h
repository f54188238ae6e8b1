// The program image format: one definition shared by the image writer, the
// image reader, the runtime and the tests.
//
// An image is one block of bytes: a fixed header (0x58 bytes), the DLL-command
// table (n module-name offsets, then n API-name offsets), the support-library
// table (text records closed by an empty record) and a chain of six segments,
// each a SegmentHeader (with its table) followed at once by its stored bytes.
// Nothing is aligned or padded; every integer is a little-endian u32 read
// bytewise.
//
// Offsets have three bases:
//  - image offsets (from the image's first byte): the header's first-segment,
//    entry and segment-header offsets, and every segment header's next and
//    data offsets;
//  - const offsets (from the first byte of the const segment's data): the
//    DLL-command name offsets and the stored values of const relocations;
//  - code offsets (from the first byte of the code segment's data): the
//    relocation table and lists, and event-binding handler offsets.
#pragma once

#include <cstdint>

namespace tv::image {

// ---- ImageHeader (image offsets) ------------------------------------------
constexpr uint8_t kMagic[4] = {0x57, 0x4A, 0x00, 0x00};  // "WJ\0\0"
constexpr uint32_t kHdrMagic = 0x00;
constexpr uint32_t kHdrOpenZeros = 0x04;      // 32 zero bytes, role open
constexpr uint32_t kHdrOpenZerosSize = 32;
constexpr uint32_t kHdrFirstSegment = 0x24;   // image offset of the const header
constexpr uint32_t kHdrOpen28 = 0x28;         // role open, stores 1
constexpr uint32_t kHdrOpen2C = 0x2C;         // role open, stores 3
constexpr uint32_t kHdrOpen30 = 0x30;         // role open, stores 0
constexpr uint32_t kHdrOpen34 = 0x34;         // role open, stores 0x1A8B0
constexpr uint32_t kHdrDllCount = 0x38;       // n, DLL commands
constexpr uint32_t kHdrEntry = 0x3C;          // image offset of StartImage
constexpr uint32_t kHdrConstHeader = 0x40;    // image offsets of the segment
constexpr uint32_t kHdrFormHeader = 0x44;     //   headers const, form, help,
constexpr uint32_t kHdrHelpHeader = 0x48;     //   code and var, in that order
constexpr uint32_t kHdrCodeHeader = 0x4C;
constexpr uint32_t kHdrVarHeader = 0x50;
constexpr uint32_t kHdrFirstSegmentAgain = 0x54;  // same value as 0x24
constexpr uint32_t kHdrFixedSize = 0x58;          // then the DLL-command table

constexpr uint32_t kOpen28Value = 1;
constexpr uint32_t kOpen2CValue = 3;
constexpr uint32_t kOpen30Value = 0;
constexpr uint32_t kOpen34Value = 0x0001A8B0;

// Support-library records: five fields separated by CR, closed by NUL.
constexpr char kLibFieldSeparator = 0x0D;
constexpr int kLibFieldCount = 5;
constexpr int kLibGuidDigits = 32;

// ---- SegmentHeader (offsets within the header) ---------------------------
constexpr uint32_t kSegHeaderSize = 0x00;   // 0x38 + 4 * table count
constexpr uint32_t kSegNext = 0x04;         // image offset of next header, or kNone
constexpr uint32_t kSegKind = 0x08;         // SegmentKind bits
constexpr uint32_t kSegName = 0x0C;         // 24 bytes, NUL-padded ASCII
constexpr uint32_t kSegNameSize = 24;
constexpr uint32_t kSegRuntimeSize = 0x24;  // bytes while the program runs
constexpr uint32_t kSegStoredSize = 0x28;   // bytes stored after the header
constexpr uint32_t kSegDataOffset = 0x2C;   // image offset of stored bytes, or kNone
constexpr uint32_t kSegTableCount = 0x30;   // u32 entries that follow at 0x38
constexpr uint32_t kSegReserved = 0x34;     // 0
constexpr uint32_t kSegFixedSize = 0x38;

constexpr uint32_t kNone = 0xFFFFFFFFu;  // "no such place" in an offset field

// SegmentKind bits.
constexpr uint32_t kKindPresent = 0x01;   // set on every segment
constexpr uint32_t kKindWritable = 0x02;  // the code writes it (var)
constexpr uint32_t kKindCode = 0x04;      // machine code (code)
constexpr uint32_t kKindZeroFill = 0x10;  // nothing stored; runtime provides zeros

// The six segments, in chain order.
enum SegmentIndex : int { kConst = 0, kForm, kHelp, kCode, kVar, kReloc, kSegmentCount };
struct SegmentSpec {
  const char* name;
  uint32_t kind;
};
constexpr SegmentSpec kSegments[kSegmentCount] = {
    {"const", 0x01}, {"form", 0x01}, {"help", 0x01},
    {"code", 0x05},  {"var", 0x13},  {"@reloc1", 0x01},
};

// ---- ServiceTable (the help segment's data) --------------------------------
constexpr uint32_t kServiceSlotCount = 13;
constexpr uint32_t kHelpSize = 4 * kServiceSlotCount;  // 0x34
constexpr uint32_t kUnusedSlot = 7;                     // no stub leads to it

// ServiceStub: FF 25 <u32 slot address>; the twelve stubs end the code, in
// this slot order.
constexpr uint32_t kStubSize = 6;
constexpr uint8_t kStubOpcode[2] = {0xFF, 0x25};
constexpr uint32_t kStubSlotOrder[12] = {9, 10, 11, 12, 8, 6, 5, 3, 2, 4, 0, 1};
constexpr uint32_t kStubAreaSize = 12 * kStubSize;  // 72

// ---- Relocations -----------------------------------------------------------
// CodeRelocation: code offset << 3 | kind.
enum RelocKind : uint32_t {
  kRelocService = 0,  // field holds 4 * slot; becomes the slot's address
  kRelocConst = 1,    // field holds a const offset; becomes the item's address
  kRelocVar = 2,      // field holds a var offset; becomes the global's address
  kRelocCode = 3,     // field holds a code offset; becomes the routine's address
};
constexpr uint32_t kRelocKindBits = 3;
constexpr uint32_t kRelocKindMask = 0x7;
constexpr uint32_t kRelocKindCount = 4;

// The four RelocGroup lists of the @reloc1 segment, in stored order.
enum RelocGroup : int {
  kGroupUnitId = 0,      // window / unit ids
  kGroupDllCommand = 1,  // DLL-command indices
  kGroupLibrary = 2,     // support-library indices (1 and up)
  kGroupTypeCode = 3,    // library type codes of unit kinds
  kGroupCount = 4,
};

// Relocated fields are 4 bytes wide.
constexpr uint32_t kFieldSize = 4;

}  // namespace tv::image
