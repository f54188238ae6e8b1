/*
 * Reduces the launcher's object to code, texts and a list of fixups, and later patches those
 * fixups with real addresses. SortSections runs first and gives each section a role; the
 * relocation and entry checks then use these roles to decide where a field or symbol lies. A
 * relocation becomes a fixup only if its type, its section and its target are all accepted;
 * otherwise a problem is recorded and the scan goes on. ApplyFixups runs separately, after the
 * caller has chosen the addresses.
 */
#include "tools/mkexe/launcher_object.h"

#include <algorithm>
#include <cstdio>

#include "tools/mkexe/pe_format.h"

namespace tv::pe {
namespace {

// The import prefix "__imp_" followed by the underscore that i386 C names carry.
constexpr const char* kImportPrefix = "__imp__";

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

// Serves the problem texts alone: having a name here does not make a type supported, as
// ClassifyRelocations accepts just two.
const char* RelocationTypeName(uint16_t type) {
  switch (type) {
    case 0x00:
      return "ABSOLUTE";
    case 0x01:
      return "DIR16";
    case 0x02:
      return "REL16";
    case 0x06:
      return "DIR32";
    case 0x07:
      return "DIR32NB";
    case 0x09:
      return "SEG12";
    case 0x0A:
      return "SECTION";
    case 0x0B:
      return "SECREL";
    case 0x0C:
      return "TOKEN";
    case 0x0D:
      return "SECREL7";
    case 0x14:
      return "REL32";
    default:
      return "unknown";
  }
}

// Which part each 1-based section number holds; -1 for a section that may
// exist only empty.
struct SectionRoles {
  std::vector<int> part;  // index: section number - 1; value: LauncherPart or -1
};

bool IsImportName(const std::string& function, const std::vector<ImportedLibrary>& imports) {
  for (const ImportedLibrary& lib : imports) {
    if (std::find(lib.functions.begin(), lib.functions.end(), function) != lib.functions.end())
      return true;
  }
  return false;
}

// "__imp__MessageBoxA@16" -> "MessageBoxA"; empty when not an import slot.
std::string ImportedFunction(const std::string& symbol) {
  // A plain "_MessageBoxA@16" fails this test, so the launcher has to reach its imports through
  // their slots.
  if (symbol.compare(0, std::string(kImportPrefix).size(), kImportPrefix) != 0) return "";
  std::string name = symbol.substr(std::string(kImportPrefix).size());
  // Without an '@', find returns npos and the whole rest is the name.
  return name.substr(0, name.find('@'));
}

// Bits 20 to 23 hold the power of two plus one: 0x00500000 gives code 5 and 1 << 4 = 16 bytes.
// Code 0 states no alignment and gives 4; smaller alignments are raised to 4.
uint32_t SectionAlignment(uint32_t characteristics) {
  const uint32_t code = (characteristics >> 20) & 0xF;
  return code == 0 ? 4 : std::max<uint32_t>(4, 1u << (code - 1));
}

// Adds exactly one role per section, refused ones included, so that roles stay in step with
// section numbers. Names must match in full, and an empty .data or .bss passes without a problem.
SectionRoles SortSections(const CoffObject& obj, LauncherObject* out,
                          std::vector<std::string>* problems) {
  SectionRoles roles;
  for (const CoffSection& s : obj.sections) {
    if (s.name == ".text") {
      roles.part.push_back(static_cast<int>(LauncherPart::kCode));
      out->code = s.bytes;
    } else if (s.name == ".rdata") {
      roles.part.push_back(static_cast<int>(LauncherPart::kTexts));
      out->texts = s.bytes;
      out->textsAlignment = SectionAlignment(s.characteristics);
    } else {
      roles.part.push_back(-1);
      if ((s.name == ".data" || s.name == ".bss") && s.size != 0) {
        problems->push_back("section '" + s.name + "' holds " + std::to_string(s.size) +
                            " bytes: the launcher has no global variables");
      } else if (s.name != ".data" && s.name != ".bss") {
        problems->push_back("section '" + s.name +
                            "' is not supported: the launcher has only .text and .rdata");
      }
    }
  }
  return roles;
}

// Sorts out what a relocation's symbol names; false with a problem otherwise.
bool ClassifyTarget(const CoffSymbol& sym, const SectionRoles& roles,
                    const std::vector<ImportedLibrary>& imports, Fixup* f, std::string* problem) {
  if (sym.section > 0) {
    const size_t index = static_cast<size_t>(sym.section) - 1;
    // The reader does not check a symbol's section number, so it is bounded here before the role
    // is used.
    if (index >= roles.part.size() || roles.part[index] < 0) {
      *problem = "symbol '" + sym.name + "' lies in a section the launcher may not use";
      return false;
    }
    f->target = roles.part[index] == static_cast<int>(LauncherPart::kCode) ? TargetKind::kCode
                                                                           : TargetKind::kTexts;
    f->targetOffset = sym.value;
    return true;
  }
  // An undefined symbol has section 0 and value 0. A nonzero value there marks a common symbol,
  // which falls through to the last problem.
  if (sym.section == 0 && sym.value == 0) {
    if (sym.name == kImageSymbol) {
      f->target = TargetKind::kProgramImage;
      return true;
    }
    const std::string function = ImportedFunction(sym.name);
    if (!function.empty() && IsImportName(function, imports)) {
      f->target = TargetKind::kImportSlot;
      f->function = function;
      return true;
    }
    *problem = "undefined symbol '" + sym.name + "' is neither ProgramImage nor an allowed import";
    return false;
  }
  *problem = "symbol '" + sym.name + "' is a common or absolute symbol";
  return false;
}

void ClassifyRelocations(const CoffObject& obj, const SectionRoles& roles,
                         const std::vector<ImportedLibrary>& imports, LauncherObject* out,
                         std::vector<std::string>* problems) {
  for (size_t i = 0; i < obj.sections.size(); ++i) {
    const CoffSection& s = obj.sections[i];
    for (const CoffRelocation& r : s.relocations) {
      // Indexing without a test relies on ReadCoff having checked every relocation's symbol index.
      const CoffSymbol& sym = obj.symbols[r.symbol];
      const std::string where = s.name + "+" + Hex(r.offset) + " to '" + sym.name + "'";
      Fixup f;
      // The type is judged before the section's role, so an unsupported type is reported even in a
      // section that is itself refused.
      switch (r.type) {
        case kRelI386Dir32:
          f.field = FieldKind::kAbsolute;
          break;
        case kRelI386Rel32:
          f.field = FieldKind::kRelative;
          break;
        default:
          problems->push_back("relocation type " + Hex(r.type) + " (" + RelocationTypeName(r.type) +
                              ") at " + where + " is not supported");
          continue;
      }
      if (roles.part[i] < 0) continue;  // already reported: section must be empty
      f.part = static_cast<LauncherPart>(roles.part[i]);
      f.offset = r.offset;
      std::string problem;
      if (!ClassifyTarget(sym, roles, imports, &f, &problem)) {
        problems->push_back(problem + " (" + RelocationTypeName(r.type) + " at " + where + ")");
        continue;
      }
      out->fixups.push_back(f);
    }
  }
}

// The first non-auxiliary symbol with the entry name decides the result. LayOut sets the entry
// address to the start of .text without looking the symbol up, so its value must be 0.
void CheckEntry(const CoffObject& obj, const SectionRoles& roles,
                std::vector<std::string>* problems) {
  for (const CoffSymbol& sym : obj.symbols) {
    if (sym.auxiliary || sym.name != kEntrySymbol) continue;
    const bool inCode = sym.section > 0 && static_cast<size_t>(sym.section) <= roles.part.size() &&
                        roles.part[sym.section - 1] == static_cast<int>(LauncherPart::kCode);
    // The section number was compared with the number of roles first, so the lookup stays in
    // range.
    if (inCode && sym.value == 0) return;
    problems->push_back(std::string("entry symbol '") + kEntrySymbol +
                        "' must be the first byte of .text");
    return;
  }
  problems->push_back(std::string("entry symbol '") + kEntrySymbol + "' is missing");
}

}  // namespace

bool ClassifyLauncherObject(const CoffObject& obj, const std::vector<ImportedLibrary>& imports,
                            LauncherObject* out, std::vector<std::string>* problems) {
  // A separate list lets this function sort and remove duplicates without touching problems
  // already reported by others, and its emptiness gives the result. On failure out may be partly
  // filled.
  std::vector<std::string> found;
  const SectionRoles roles = SortSections(obj, out, &found);
  if (out->code.empty()) found.push_back("section '.text' is missing or empty");
  ClassifyRelocations(obj, roles, imports, out, &found);
  CheckEntry(obj, roles, &found);
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  problems->insert(problems->end(), found.begin(), found.end());
  return found.empty();
}

// Adds to what the fields hold, so it must run exactly once on an object. Each field is known to
// fit in its part because the reader checked its 4 bytes against the section.
void ApplyFixups(const LauncherAddresses& at, LauncherObject* launcher) {
  for (const Fixup& f : launcher->fixups) {
    std::vector<uint8_t>& bytes = f.part == LauncherPart::kCode ? launcher->code : launcher->texts;
    const uint32_t partAddress = f.part == LauncherPart::kCode ? at.code : at.texts;
    uint32_t target = 0;
    switch (f.target) {
      case TargetKind::kCode:
        target = at.code + f.targetOffset;
        break;
      case TargetKind::kTexts:
        target = at.texts + f.targetOffset;
        break;
      case TargetKind::kImportSlot:
        // This is the address of the slot, not of the function; the Windows loader stores the
        // function's address in the slot.
        target = at.importSlot(f.function);
        break;
      case TargetKind::kProgramImage:
        target = at.programImage;
        break;
    }
    // With code at 0x401000, a field at offset 0x10 ends at 0x401014, so a target at 0x401050
    // gives 0x3C. A target before the field wraps to the two's complement negative: 0x401000 gives
    // 0xFFFFFFEC, or -0x14.
    if (f.field == FieldKind::kRelative) target -= partAddress + f.offset + 4;
    // The stored addend may be an offset into the target: a field holding 8 with texts at 0x402100
    // becomes 0x402108, written low byte first as 08 21 40 00.
    uint32_t value = ByteCursor::Load32(bytes.data() + f.offset) + target;
    for (int i = 0; i < 4; ++i) bytes[f.offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

}  // namespace tv::pe
