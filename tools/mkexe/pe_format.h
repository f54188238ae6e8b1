// The executable's formats: the COFF object the launcher is compiled into and
// the PE32 file the executable writer makes of it, with the resource tree and
// the version block. One definition shared by the object reader, the
// executable writer, its reader and the tests.
//
// Every integer is little-endian. "RVA" is an address relative to the image
// base; offsets inside a structure count from that structure's first byte.
#pragma once

#include <cstdint>

namespace tv::pe {

constexpr uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// ---- COFF file header (an object starts with it; in a PE file it follows
// the "PE\0\0" signature) ---------------------------------------------------
constexpr uint32_t kFhMachine = 0;           // u16, kMachineI386
constexpr uint32_t kFhSectionCount = 2;      // u16
constexpr uint32_t kFhTimeDateStamp = 4;     // u32
constexpr uint32_t kFhSymbolTable = 8;       // u32, file offset of the symbol table (objects)
constexpr uint32_t kFhSymbolCount = 12;      // u32, symbol records, auxiliary ones included
constexpr uint32_t kFhOptionalSize = 16;     // u16, bytes of the optional header (0 in objects)
constexpr uint32_t kFhCharacteristics = 18;  // u16
constexpr uint32_t kFileHeaderSize = 20;

// ---- Section header (after the optional header) ----------------------------
// Name: 8 bytes, NUL-padded; in objects "/123" stands for offset 123 of the
// string table.
constexpr uint32_t kShName = 0;
constexpr uint32_t kShNameSize = 8;
constexpr uint32_t kShVirtualSize = 8;       // u32, bytes in memory (0 in objects)
constexpr uint32_t kShVirtualAddress = 12;   // u32, RVA (0 in objects)
constexpr uint32_t kShRawSize = 16;          // u32, bytes stored in the file
constexpr uint32_t kShRawPointer = 20;       // u32, file offset of the stored bytes
constexpr uint32_t kShRelocPointer = 24;     // u32, file offset of the relocations (objects)
constexpr uint32_t kShLinePointer = 28;      // u32, 0
constexpr uint32_t kShRelocCount = 32;       // u16
constexpr uint32_t kShLineCount = 34;        // u16, 0
constexpr uint32_t kShCharacteristics = 36;  // u32
constexpr uint32_t kSectionHeaderSize = 40;

// ---- COFF relocation (objects) ---------------------------------------------
constexpr uint32_t kRelOffset = 0;  // u32, field offset in its section
constexpr uint32_t kRelSymbol = 4;  // u32, symbol table index
constexpr uint32_t kRelType = 8;    // u16, kRelI386*
constexpr uint32_t kRelocationSize = 10;
constexpr uint16_t kRelI386Dir32 = 0x06;  // field += target's virtual address
constexpr uint16_t kRelI386Rel32 = 0x14;  // field += target - (field's address + 4)

// ---- COFF symbol (objects) ---------------------------------------------------
constexpr uint32_t kSymName = 0;           // 8 bytes; or u32 0 then u32 string-table offset
constexpr uint32_t kSymValue = 8;          // u32, offset in its section
constexpr uint32_t kSymSection = 12;       // i16, 1-based section number; 0 undefined
constexpr uint32_t kSymType = 14;          // u16
constexpr uint32_t kSymStorageClass = 16;  // u8
constexpr uint32_t kSymAuxCount = 17;      // u8, auxiliary records that follow
constexpr uint32_t kSymbolSize = 18;
constexpr uint32_t kStringTableSizeField = 4;  // the string table starts with its u32 size

// ---- DOS header --------------------------------------------------------------
constexpr uint32_t kDosMagicOffset = 0;  // u16, kDosMagic
constexpr uint32_t kDosPeOffset = 0x3C;  // u32, file offset of the PE signature
constexpr uint32_t kDosHeaderSize = 0x40;
constexpr uint16_t kDosMagic = 0x5A4D;         // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint32_t kPeSignatureSize = 4;

// ---- PE32 optional header (after the file header) ----------------------------
constexpr uint32_t kOhMagic = 0;                // u16, kPe32Magic
constexpr uint32_t kOhLinkerMajor = 2;          // u8
constexpr uint32_t kOhLinkerMinor = 3;          // u8
constexpr uint32_t kOhSizeOfCode = 4;           // u32, stored bytes of the code sections
constexpr uint32_t kOhSizeOfInitData = 8;       // u32, stored bytes of the data sections
constexpr uint32_t kOhSizeOfUninitData = 12;    // u32
constexpr uint32_t kOhEntryPoint = 16;          // u32, RVA
constexpr uint32_t kOhBaseOfCode = 20;          // u32, RVA of the first code section
constexpr uint32_t kOhBaseOfData = 24;          // u32, RVA of the first data section
constexpr uint32_t kOhImageBase = 28;           // u32
constexpr uint32_t kOhSectionAlignment = 32;    // u32
constexpr uint32_t kOhFileAlignment = 36;       // u32
constexpr uint32_t kOhOsMajor = 40;             // u16
constexpr uint32_t kOhOsMinor = 42;             // u16
constexpr uint32_t kOhImageMajor = 44;          // u16
constexpr uint32_t kOhImageMinor = 46;          // u16
constexpr uint32_t kOhSubsystemMajor = 48;      // u16
constexpr uint32_t kOhSubsystemMinor = 50;      // u16
constexpr uint32_t kOhWin32Version = 52;        // u32, 0
constexpr uint32_t kOhSizeOfImage = 56;         // u32, end of the last section, section-aligned
constexpr uint32_t kOhSizeOfHeaders = 60;       // u32, file-aligned
constexpr uint32_t kOhChecksum = 64;            // u32
constexpr uint32_t kOhSubsystem = 68;           // u16
constexpr uint32_t kOhDllCharacteristics = 70;  // u16
constexpr uint32_t kOhStackReserve = 72;        // u32
constexpr uint32_t kOhStackCommit = 76;         // u32
constexpr uint32_t kOhHeapReserve = 80;         // u32
constexpr uint32_t kOhHeapCommit = 84;          // u32
constexpr uint32_t kOhLoaderFlags = 88;         // u32, 0
constexpr uint32_t kOhDirectoryCount = 92;      // u32, kDirectoryCount
constexpr uint32_t kOhDirectories = 96;         // kDirectoryCount x (u32 RVA, u32 size)
constexpr uint32_t kDirectoryCount = 16;
constexpr uint32_t kDirectorySize = 8;
constexpr uint32_t kOptionalHeaderSize = kOhDirectories + kDirectoryCount * kDirectorySize;
constexpr uint16_t kPe32Magic = 0x10B;

enum DirectoryIndex : uint32_t {
  kDirExport = 0,
  kDirImport = 1,
  kDirResource = 2,
  kDirException = 3,
  kDirCertificate = 4,
  kDirBaseReloc = 5,
  kDirDebug = 6,
  kDirTls = 9,
  kDirLoadConfig = 10,
  kDirBoundImport = 11,
  kDirIat = 12,
  kDirDelayImport = 13,
};

// ---- Import descriptor (one per library, then one of zeros) ------------------
constexpr uint32_t kIdLookupTable = 0;     // u32, RVA of the lookup table
constexpr uint32_t kIdTimeDateStamp = 4;   // u32, 0: not bound
constexpr uint32_t kIdForwarderChain = 8;  // u32, 0
constexpr uint32_t kIdName = 12;           // u32, RVA of the library's name
constexpr uint32_t kIdAddressTable = 16;   // u32, RVA of the library's import address slots
constexpr uint32_t kImportDescriptorSize = 20;
constexpr uint32_t kThunkSize = 4;                 // lookup and address slots: RVA of a hint/name
constexpr uint32_t kImportByOrdinal = 0x80000000;  // slot flag; never set here
// Hint/name entry: u16 hint, NUL-terminated name, padded to an even size.
constexpr uint32_t kHintSize = 2;

// ---- Resource tree -------------------------------------------------------------
// A directory: its header, then its entries (named ones first, then ids in
// ascending order). An entry's offset counts from the resource section's
// first byte; with kRdSubdirectory set it leads to a directory, else to a
// data entry. A data entry holds the RVA (not an offset) of the data.
constexpr uint32_t kRdCharacteristics = 0;  // u32, 0
constexpr uint32_t kRdTimeDateStamp = 4;    // u32
constexpr uint32_t kRdMajorVersion = 8;     // u16
constexpr uint32_t kRdMinorVersion = 10;    // u16
constexpr uint32_t kRdNamedCount = 12;      // u16
constexpr uint32_t kRdIdCount = 14;         // u16
constexpr uint32_t kResourceDirectorySize = 16;
constexpr uint32_t kReId = 0;      // u32, type, id or language
constexpr uint32_t kReOffset = 4;  // u32, offset | kRdSubdirectory
constexpr uint32_t kResourceEntrySize = 8;
constexpr uint32_t kRdSubdirectory = 0x80000000;
constexpr uint32_t kDeDataRva = 0;    // u32
constexpr uint32_t kDeSize = 4;       // u32
constexpr uint32_t kDeCodePage = 8;   // u32
constexpr uint32_t kDeReserved = 12;  // u32
constexpr uint32_t kResourceDataEntrySize = 16;

constexpr uint32_t kRtIcon = 3;
constexpr uint32_t kRtGroupIcon = 14;
constexpr uint32_t kRtVersion = 16;

// ---- Group icon directory -------------------------------------------------------
// u16 reserved 0, u16 type 1 (icon), u16 count, then one entry per image.
constexpr uint32_t kGroupHeaderSize = 6;
constexpr uint32_t kGeWidth = 0;        // u8, 0 stands for 256
constexpr uint32_t kGeHeight = 1;       // u8, likewise
constexpr uint32_t kGeColourCount = 2;  // u8
constexpr uint32_t kGeReserved = 3;     // u8
constexpr uint32_t kGePlanes = 4;       // u16
constexpr uint32_t kGeBitCount = 6;     // u16
constexpr uint32_t kGeBytes = 8;        // u32, the image resource's size
constexpr uint32_t kGeId = 12;          // u16, the image's RT_ICON id
constexpr uint32_t kGroupEntrySize = 14;

// ---- Version block ----------------------------------------------------------------
// Every node: u16 length (the node with its children), u16 value length
// (bytes for binary values, UTF-16 units with the terminator for texts),
// u16 type (0 binary, 1 text), the key in UTF-16 with its terminator, padding
// to 4 bytes, the value, then the children, each starting at a multiple of 4
// bytes from the block's start.
constexpr uint32_t kVnLength = 0;
constexpr uint32_t kVnValueLength = 2;
constexpr uint32_t kVnType = 4;
constexpr uint32_t kVnKey = 6;
constexpr uint16_t kVnBinary = 0;
constexpr uint16_t kVnText = 1;
// VS_FIXEDFILEINFO: 13 u32 fields.
constexpr uint32_t kFfiSignature = 0;
constexpr uint32_t kFfiStructVersion = 4;
constexpr uint32_t kFfiFileVersionMs = 8;
constexpr uint32_t kFfiFileVersionLs = 12;
constexpr uint32_t kFfiProductVersionMs = 16;
constexpr uint32_t kFfiProductVersionLs = 20;
constexpr uint32_t kFfiFlagsMask = 24;
constexpr uint32_t kFfiFlags = 28;
constexpr uint32_t kFfiOs = 32;
constexpr uint32_t kFfiFileType = 36;
constexpr uint32_t kFfiFileSubtype = 40;
constexpr uint32_t kFfiDateMs = 44;
constexpr uint32_t kFfiDateLs = 48;
constexpr uint32_t kFixedFileInfoSize = 52;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

static_assert(kFhCharacteristics + 2 == kFileHeaderSize, "file header is 20 bytes");
static_assert(kShCharacteristics + 4 == kSectionHeaderSize, "section header is 40 bytes");
static_assert(kSymAuxCount + 1 == kSymbolSize, "symbol record is 18 bytes");
static_assert(kOptionalHeaderSize == 224, "PE32 optional header with 16 directories");
static_assert(kIdAddressTable + 4 == kImportDescriptorSize, "import descriptor is 20 bytes");
static_assert(kRdIdCount + 2 == kResourceDirectorySize, "resource directory is 16 bytes");
static_assert(kDeReserved + 4 == kResourceDataEntrySize, "resource data entry is 16 bytes");
static_assert(kGeId + 2 == kGroupEntrySize, "group icon entry is 14 bytes");
static_assert(kFfiDateLs + 4 == kFixedFileInfoSize, "VS_FIXEDFILEINFO is 52 bytes");

// ---- This program's executable -------------------------------------------------------
constexpr uint16_t kMachineI386 = 0x14C;
// Relocations stripped, executable, line numbers and local symbols stripped,
// 32-bit machine.
constexpr uint16_t kExeCharacteristics = 0x010F;
constexpr uint32_t kImageBase = 0x400000;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint16_t kOsVersionMajor = 4, kOsVersionMinor = 0;
constexpr uint16_t kImageVersionMajor = 1, kImageVersionMinor = 0;
constexpr uint16_t kSubsystemVersionMajor = 4, kSubsystemVersionMinor = 0;
constexpr uint16_t kSubsystemWindowsGui = 2;
constexpr uint32_t kStackReserve = 0x100000, kStackCommit = 0x1000;
constexpr uint32_t kHeapReserve = 0x100000, kHeapCommit = 0x1000;
// DOS header, signature, file header, optional header, four section headers.
constexpr uint32_t kExeSectionCount = 4;
constexpr uint32_t kHeadersEnd = kDosHeaderSize + kPeSignatureSize + kFileHeaderSize +
                                 kOptionalHeaderSize + kExeSectionCount * kSectionHeaderSize;
constexpr uint32_t kSizeOfHeaders = AlignUp(kHeadersEnd, kFileAlignment);
static_assert(kSizeOfHeaders == 0x200, "the headers fit one file-alignment unit");

constexpr uint32_t kTextCharacteristics = 0x60000020;   // code, executable, readable
constexpr uint32_t kRdataCharacteristics = 0x40000040;  // initialised data, readable
constexpr uint32_t kDataCharacteristics = 0xE0000040;   // initialised data, read/write/execute
constexpr uint32_t kRsrcCharacteristics = 0x40000040;   // initialised data, readable

constexpr uint32_t kResourceLanguage = 2052;  // Chinese (PRC)
constexpr uint32_t kResourceCodePage = 1252;
constexpr uint16_t kResourceDirMajor = 4, kResourceDirMinor = 0;
constexpr uint32_t kLargeIconId = 1;
constexpr uint32_t kSmallIconId = 2;
constexpr uint32_t kProgramIconGroupId = 129;
constexpr uint32_t kVersionId = 1;

}  // namespace tv::pe
