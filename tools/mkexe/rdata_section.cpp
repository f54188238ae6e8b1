/*
 * Builds the import tables as one block of bytes and puts the texts behind them. LayOut works out
 * every offset first, because the slots and descriptors at the front hold RVAs of names that are
 * written later. The writers then append the parts in LayOut's order and with its sizes, so a
 * change to one side needs the same change on the other. BuildRdata finally reports where the
 * directory, the address table and each function's slot ended up.
 */
#include "tools/mkexe/rdata_section.h"

#include "common/bytes.h"
#include "tools/mkexe/pe_format.h"

namespace tv::pe {
namespace {

// Offsets (from the section's first byte) of every part, worked out before
// anything is written.
struct ImportLayout {
  uint32_t addressTable = 0;
  uint32_t descriptors = 0;
  uint32_t lookupTables = 0;
  std::vector<uint32_t> hintNames;     // one per function, library by library
  std::vector<uint32_t> libraryNames;  // one per library
  uint32_t end = 0;
};

// Counts one closing 0 slot per library: libraries with 2 and 3 functions need 3 + 4 = 7 slots.
uint32_t SlotCount(const std::vector<ImportedLibrary>& imports) {
  uint32_t n = 0;
  for (const ImportedLibrary& lib : imports) n += static_cast<uint32_t>(lib.functions.size()) + 1;
  return n;
}

ImportLayout LayOut(const std::vector<ImportedLibrary>& imports) {
  ImportLayout l;
  const uint32_t tableSize = SlotCount(imports) * kThunkSize;
  l.addressTable = 0;
  l.descriptors = tableSize;
  // One descriptor more than there are libraries, for the all-zero one that ends the list.
  l.lookupTables =
      l.descriptors + static_cast<uint32_t>(imports.size() + 1) * kImportDescriptorSize;
  uint32_t at = l.lookupTables + tableSize;
  for (const ImportedLibrary& lib : imports) {
    for (const std::string& f : lib.functions) {
      l.hintNames.push_back(at);
      // Hint, name and NUL, rounded up to an even size: a 4-letter name takes 2 + 4 + 1 = 7 bytes
      // and so 8. WriteNames must pad the same way.
      at += AlignUp(kHintSize + static_cast<uint32_t>(f.size()) + 1, 2);
    }
  }
  for (const ImportedLibrary& lib : imports) {
    l.libraryNames.push_back(at);
    at += static_cast<uint32_t>(lib.name.size()) + 1;
  }
  l.end = at;
  return l;
}

// The address table and the lookup tables start out alike: for each library
// its functions' hint/name RVAs, then 0.
void WriteSlots(ByteSink& s, uint32_t rva, const ImportLayout& l,
                const std::vector<ImportedLibrary>& imports) {
  // Runs on across the libraries, since hintNames is one flat list.
  size_t function = 0;
  for (const ImportedLibrary& lib : imports) {
    for (size_t i = 0; i < lib.functions.size(); ++i) s.U32(rva + l.hintNames[function++]);
    s.U32(0);
  }
}

void WriteDescriptors(ByteSink& s, uint32_t rva, const ImportLayout& l,
                      const std::vector<ImportedLibrary>& imports) {
  // Index of the library's first slot, valid in both tables because they have the same shape.
  // After a library with 2 functions the next one starts at slot 3.
  uint32_t slot = 0;
  for (size_t i = 0; i < imports.size(); ++i) {
    s.U32(rva + l.lookupTables + slot * kThunkSize);
    s.U32(0);  // not bound
    s.U32(0);  // no forwarders
    s.U32(rva + l.libraryNames[i]);
    s.U32(rva + l.addressTable + slot * kThunkSize);
    slot += static_cast<uint32_t>(imports[i].functions.size()) + 1;
  }
  // The loader stops at this all-zero descriptor.
  s.Zeros(kImportDescriptorSize);
}

void WriteNames(ByteSink& s, const std::vector<ImportedLibrary>& imports) {
  for (const ImportedLibrary& lib : imports) {
    for (const std::string& f : lib.functions) {
      s.U16(0);  // no hint
      s.Text(f);
      s.U8(0);
      // The parity of the whole sink matches LayOut's rounding because the tables before the names
      // have even sizes.
      if (s.size() % 2 != 0) s.U8(0);
    }
  }
  for (const ImportedLibrary& lib : imports) {
    s.Text(lib.name);
    s.U8(0);
  }
}

}  // namespace

RdataSection BuildRdata(uint32_t rva, const std::vector<ImportedLibrary>& imports,
                        const std::vector<uint8_t>& texts, uint32_t textsAlignment) {
  const ImportLayout l = LayOut(imports);
  ByteSink s;
  WriteSlots(s, rva, l, imports);
  WriteDescriptors(s, rva, l, imports);
  // The same values again, now as the lookup tables. The loader overwrites the address table with
  // real addresses, while these keep the names.
  WriteSlots(s, rva, l, imports);
  WriteNames(s, imports);
  // The sink must hold exactly l.end bytes here, or textsRva loses its alignment.
  s.Zeros(AlignUp(l.end, textsAlignment) - l.end);

  RdataSection out;
  out.textsRva = rva + static_cast<uint32_t>(s.size());
  s.Bytes(texts);
  out.bytes = std::move(s.bytes());
  out.importDirectoryRva = rva + l.descriptors;
  out.importDirectorySize = static_cast<uint32_t>(imports.size() + 1) * kImportDescriptorSize;
  out.addressTableRva = rva + l.addressTable;
  out.addressTableSize = SlotCount(imports) * kThunkSize;
  uint32_t slot = 0;
  for (const ImportedLibrary& lib : imports) {
    // Counts slots from the section's start, which works because the address table lies at offset
    // 0. The map is keyed by function name alone, so a name must not occur in two libraries.
    for (const std::string& f : lib.functions) out.slotRva[f] = rva + slot++ * kThunkSize;
    // Steps over the library's closing 0.
    ++slot;
  }
  return out;
}

}  // namespace tv::pe
