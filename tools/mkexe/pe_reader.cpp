/*
 * Parses a PE32 image into view structures, stopping at the first broken rule and reporting what
 * broke, the rule and a position. ReadPe has to run first: it fills the headers and the section
 * table, and ReadImports and ReadResources then turn addresses into bytes through that table.
 * ReadSections checks that stored bytes lie inside the file, and the later lookups rely on this
 * when they form pointers. The views point into the caller's bytes, so that buffer must outlive
 * them. After a failure the outputs may hold the part read so far.
 */
#include "tools/mkexe/pe_reader.h"

namespace tv::pe {
namespace {

// Import tables end with a zero entry instead of carrying a count, so these limits stop the loops
// on a table without one. The terminator counts too: descriptor 63 is the last one read, which
// leaves room for 63 libraries.
constexpr uint32_t kMaxImportedLibraries = 64;
constexpr uint32_t kMaxImportsPerLibrary = 4096;
constexpr int kResourceLevels = 3;

// Returning false lets callers report and leave in one statement; a null err drops the details.
// The offset's meaning depends on the caller: a file offset for headers, an RVA for imports, an
// offset in the resource section for the tree.
bool Fail(FormatError* err, std::string what, std::string rule, uint64_t offset) {
  if (err) *err = FormatError{std::move(what), std::move(rule), offset};
  return false;
}

bool ReadFileHeader(ByteCursor& c, PeHeaders* h) {
  return c.U16(&h->machine) && c.U16(&h->sectionCount) && c.U32(&h->timeDateStamp) &&
         c.U32(&h->symbolTable) && c.U32(&h->symbolCount) && c.U16(&h->optionalSize) &&
         c.U16(&h->characteristics);
}

bool ReadOptionalHeader(ByteCursor& c, PeHeaders* h) {
  bool ok = c.U16(&h->magic) && c.U8(&h->linkerMajor) && c.U8(&h->linkerMinor) &&
            c.U32(&h->sizeOfCode) && c.U32(&h->sizeOfInitData) && c.U32(&h->sizeOfUninitData) &&
            c.U32(&h->entryRva) && c.U32(&h->baseOfCode) && c.U32(&h->baseOfData) &&
            c.U32(&h->imageBase) && c.U32(&h->sectionAlignment) && c.U32(&h->fileAlignment) &&
            c.U16(&h->osMajor) && c.U16(&h->osMinor) && c.U16(&h->imageMajor) &&
            c.U16(&h->imageMinor) && c.U16(&h->subsystemMajor) && c.U16(&h->subsystemMinor) &&
            c.U32(&h->win32Version) && c.U32(&h->sizeOfImage) && c.U32(&h->sizeOfHeaders) &&
            c.U32(&h->checksum) && c.U16(&h->subsystem) && c.U16(&h->dllCharacteristics) &&
            c.U32(&h->stackReserve) && c.U32(&h->stackCommit) && c.U32(&h->heapReserve) &&
            c.U32(&h->heapCommit) && c.U32(&h->loaderFlags) && c.U32(&h->directoryCount);
  // Fills the array's 16 slots whatever directoryCount says; ReadHeaders has already required the
  // 224-byte header that has room for them. Once a read has failed, ok skips the rest.
  for (PeDirectory& d : h->directories) ok = ok && c.U32(&d.rva) && c.U32(&d.size);
  return ok;
}

bool ReadSectionHeader(ByteCursor& c, PeSectionHeader* s) {
  std::vector<uint8_t> name;
  if (!c.Bytes(kShNameSize, &name)) return false;
  // An 8-character name fills the field and has no NUL, so the scan is bounded by the field size
  // as well. ".text" stops at n = 5.
  size_t n = 0;
  while (n < name.size() && name[n] != 0) ++n;
  s->name.assign(name.begin(), name.begin() + static_cast<long>(n));
  return c.U32(&s->virtualSize) && c.U32(&s->rva) && c.U32(&s->rawSize) && c.U32(&s->rawPointer) &&
         c.U32(&s->relocPointer) && c.U32(&s->linePointer) && c.U16(&s->relocCount) &&
         c.U16(&s->lineCount) && c.U32(&s->characteristics);
}

bool ReadHeaders(ByteCursor& c, PeHeaders* h, FormatError* err) {
  uint16_t magic = 0;
  uint32_t signature = 0;
  if (!c.U16(&magic) || magic != kDosMagic)
    return Fail(err, "DOS header", "the file must start with \"MZ\"", 0);
  if (!c.PeekU32(kDosPeOffset, &h->peOffset) || !c.Seek(h->peOffset) || !c.U32(&signature) ||
      signature != kPeSignature)
    return Fail(err, "PE signature", "must be \"PE\\0\\0\" where the DOS header points",
                kDosPeOffset);
  if (!ReadFileHeader(c, h))
    return Fail(err, "file header", "must lie inside the file", c.offset());
  // 224 is 96 bytes of fixed fields plus 16 directories of 8 bytes. Requiring exactly this size
  // means the cursor stands on the section table once the optional header is read, so ReadSections
  // needs no seek.
  if (h->optionalSize != kOptionalHeaderSize)
    return Fail(err, "file header", "the optional header must be the 224-byte PE32 one",
                h->peOffset + kPeSignatureSize + kFhOptionalSize);
  const size_t optionalAt = c.offset();
  if (!ReadOptionalHeader(c, h) || h->magic != kPe32Magic)
    return Fail(err, "optional header", "must be a whole PE32 optional header", optionalAt);
  return true;
}

bool ReadSections(ByteCursor& c, PeFile* out, FormatError* err) {
  for (uint16_t i = 0; i < out->headers.sectionCount; ++i) {
    const size_t at = c.offset();
    PeSectionHeader s;
    if (!ReadSectionHeader(c, &s))
      return Fail(err, "section header " + std::to_string(i), "must lie inside the file", at);
    // Range and ReadCString add rawPointer to the file's base address without checking the file
    // size again, so a section must pass here before it joins the list.
    if (!c.HasRange(s.rawPointer, s.rawSize))
      return Fail(err, "section '" + s.name + "'", "its stored bytes must lie inside the file",
                  at + kShRawPointer);
    out->sections.push_back(s);
  }
  return true;
}

// A string's length is unknown in advance, so Range can't fetch it. The cursor spans just the
// section holding rva, which keeps the search for the terminator out of the neighbouring sections'
// bytes.
bool ReadCString(const PeFile& pe, uint32_t rva, std::string* out) {
  for (const PeSectionHeader& s : pe.sections) {
    if (rva < s.rva || rva - s.rva >= s.rawSize) continue;
    ByteCursor c(pe.bytes.data + s.rawPointer, s.rawSize);
    return c.Seek(rva - s.rva) && c.CString(out);
  }
  return false;
}

bool ReadU32At(const PeFile& pe, uint32_t rva, uint32_t* out) {
  ByteSpan span;
  if (!pe.Range(rva, 4, &span)) return false;
  *out = ByteCursor::Load32(span.data);
  return true;
}

bool ReadFunction(const PeFile& pe, uint32_t lookupValue, ImportedFunction* f, FormatError* err) {
  f->lookupValue = lookupValue;
  f->byOrdinal = (lookupValue & kImportByOrdinal) != 0;
  // An ordinal import has no hint/name entry, so name stays empty and hint 0; the ordinal remains
  // in lookupValue.
  if (f->byOrdinal) return true;
  ByteSpan hint;
  if (!pe.Range(lookupValue, kHintSize, &hint) ||
      !ReadCString(pe, lookupValue + kHintSize, &f->name))
    return Fail(err, "import hint/name entry", "must lie inside a section", lookupValue);
  f->hint = static_cast<uint16_t>(hint.data[0] | (hint.data[1] << 8));
  return true;
}

// Walks the lookup table and the address table in step, one 4-byte slot at a time: with the
// address table at 0x2000, function 2 has its slot at 0x2008.
bool ReadLibraryFunctions(const PeFile& pe, ImportedLibraryView* lib, FormatError* err) {
  for (uint32_t i = 0;; ++i) {
    if (i == kMaxImportsPerLibrary)
      return Fail(err, "import lookup table", "must end within 4096 entries", lib->lookupRva);
    ImportedFunction f;
    uint32_t lookup = 0;
    f.slotRva = lib->addressTableRva + i * kThunkSize;
    if (!ReadU32At(pe, lib->lookupRva + i * kThunkSize, &lookup) ||
        !ReadU32At(pe, f.slotRva, &f.slotValue))
      return Fail(err, "import tables of " + lib->name, "must lie inside a section",
                  lib->lookupRva);
    // Both tables must end at the same index. A zero lookup value beside a non-zero address slot
    // is an error, not an end.
    if (lookup == 0)
      return f.slotValue == 0 || Fail(err, "import address table of " + lib->name,
                                      "must end where its lookup table ends", f.slotRva);
    if (!ReadFunction(pe, lookup, &f, err)) return false;
    lib->functions.push_back(f);
  }
}

}  // namespace

bool PeFile::Range(uint32_t rva, uint32_t size, ByteSpan* out) const {
  for (const PeSectionHeader& s : sections) {
    // The order of the tests prevents wrap-around: rva - s.rva is computed after rva is known not
    // to be smaller, and size is compared with the bytes left instead of being added to rva. For a
    // section at 0x1000 with 0x200 stored bytes, rva 0x11F0 leaves 0x10, so size 0x10 passes and
    // 0x11 does not.
    if (rva < s.rva || rva - s.rva > s.rawSize || size > s.rawSize - (rva - s.rva)) continue;
    *out = ByteSpan{bytes.data + s.rawPointer + (rva - s.rva), size};
    return true;
  }
  return false;
}

// Sections are appended to out, so pass a fresh PeFile.
bool ReadPe(ByteSpan bytes, PeFile* out, FormatError* err) {
  ByteCursor c(bytes);
  out->bytes = bytes;
  return ReadHeaders(c, &out->headers, err) && ReadSections(c, out, err);
}

bool ReadImports(const PeFile& pe, std::vector<ImportedLibraryView>* out, FormatError* err) {
  const PeDirectory dir = pe.headers.directories[kDirImport];
  for (uint32_t i = 0;; ++i) {
    ByteSpan d;
    if (i == kMaxImportedLibraries)
      return Fail(err, "import directory", "must end within 64 libraries", dir.rva);
    if (!pe.Range(dir.rva + i * kImportDescriptorSize, kImportDescriptorSize, &d))
      return Fail(err, "import directory", "must lie inside a section", dir.rva);
    ByteCursor c(d);
    ImportedLibraryView lib;
    uint32_t nameRva = 0;
    // These results need no check, because d holds exactly the 20 bytes that the five fields take.
    c.U32(&lib.lookupRva);
    c.U32(&lib.timeDateStamp);
    c.U32(&lib.forwarderChain);
    c.U32(&nameRva);
    c.U32(&lib.addressTableRva);
    if (lib.lookupRva == 0 && nameRva == 0 && lib.addressTableRva == 0) return true;
    if (!ReadCString(pe, nameRva, &lib.name))
      return Fail(err, "import descriptor " + std::to_string(i),
                  "its library name must lie inside a section", nameRva);
    if (!ReadLibraryFunctions(pe, &lib, err)) return false;
    out->push_back(lib);
  }
}

namespace {

// State shared by the whole recursive walk; visited counts directories across all branches, not
// per level.
struct ResourceWalk {
  const PeFile& pe;
  ByteSpan section;  // the resource section's stored bytes
  ResourceTreeView* out;
  FormatError* err;
  uint32_t visited = 0;
};

// The entry itself is found by its offset in the resource section, but dataRva is an image
// address, so the data is looked up through the section table.
bool ReadResourceData(ResourceWalk& w, uint32_t offset, const uint32_t ids[3]) {
  ByteCursor c(w.section);
  ResourceLeafView leaf;
  leaf.type = ids[0];
  leaf.id = ids[1];
  leaf.language = ids[2];
  if (!c.Seek(offset) || !c.U32(&leaf.dataRva) || !c.U32(&leaf.size) || !c.U32(&leaf.codePage) ||
      !c.U32(&leaf.reserved))
    return Fail(w.err, "resource data entry", "must lie inside the resource section", offset);
  if (!w.pe.Range(leaf.dataRva, leaf.size, &leaf.data))
    return Fail(w.err, "resource data entry", "its data must lie inside a section", offset);
  w.out->leaves.push_back(leaf);
  return true;
}

// Every call has its own cursor, so reading a child leaves the parent's place in its entry list
// untouched. The ids array carries the path down: ids[level] is set before descending, and a leaf
// copies all three.
bool ReadResourceDirectory(ResourceWalk& w, uint32_t offset, int level, uint32_t ids[3]) {
  ByteCursor c(w.section);
  ResourceDirectoryView d;
  d.offset = offset;
  // Directory offsets come from the file and several entries may lead to the same one. The level
  // rule below bounds the depth; this count bounds the total work.
  if (++w.visited > 4096)
    return Fail(w.err, "resource tree", "must have at most 4096 directories", offset);
  if (!c.Seek(offset) || !c.U32(&d.characteristics) || !c.U32(&d.timeDateStamp) ||
      !c.U16(&d.majorVersion) || !c.U16(&d.minorVersion) || !c.U16(&d.namedCount) ||
      !c.U16(&d.idCount))
    return Fail(w.err, "resource directory", "must lie inside the resource section", offset);
  if (d.namedCount != 0)
    return Fail(w.err, "resource directory", "entries must be numbered, not named", offset);
  w.out->directories.push_back(d);
  for (uint16_t i = 0; i < d.idCount; ++i) {
    uint32_t id = 0, target = 0;
    const size_t at = c.offset();
    if (!c.U32(&id) || !c.U32(&target))
      return Fail(w.err, "resource directory entry", "must lie inside the resource section", at);
    const bool subdirectory = (target & kRdSubdirectory) != 0;
    // Levels 0 and 1 must lead to directories and level 2 to data, which also ends the recursion.
    // For target 0x80000018 the flag is set and the next offset is 0x18.
    if (subdirectory != (level + 1 < kResourceLevels))
      return Fail(w.err, "resource directory entry",
                  "types and ids lead to directories, languages to data", at);
    ids[level] = id;
    const uint32_t next = target & ~kRdSubdirectory;
    if (!(subdirectory ? ReadResourceDirectory(w, next, level + 1, ids)
                       : ReadResourceData(w, next, ids)))
      return false;
  }
  return true;
}

}  // namespace

bool ReadResources(const PeFile& pe, ResourceTreeView* out, FormatError* err) {
  const PeDirectory dir = pe.headers.directories[kDirResource];
  ResourceWalk w{pe, {}, out, err};
  if (!pe.Range(dir.rva, dir.size, &w.section))
    return Fail(err, "resource directory", "must lie inside a section", dir.rva);
  uint32_t ids[kResourceLevels] = {};
  return ReadResourceDirectory(w, 0, 0, ids);
}

}  // namespace tv::pe
