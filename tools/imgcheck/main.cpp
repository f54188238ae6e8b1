// imgcheck: reads a program image (or, with --form, a bare window
// definition), prints its structure and runs every check on it.
//
//   imgcheck FILE          the image: header, DLL commands, libraries,
//                          segment headers, relocations, groups, entry and
//                          the window definition held in its form segment
//   imgcheck --form FILE   a window definition on its own: its units
//
// Exit 0 when the input passes, 1 with the broken rule on stderr when it does
// not, 2 when the command line or the file cannot be used. Beyond the
// reader's checks, an image must hold the header values a writer stores in
// the fields whose role is open, an all-zero service table, and event
// handlers inside the code; the form segment's units feed the unit-id check.
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/text.h"
#include "image/image.h"
#include "window/form.h"

namespace {

using tv::ByteSpan;
using tv::FormatError;
using tv::HexText;
using namespace tv::image;

constexpr int kExitBroken = 1;
constexpr int kExitUsage = 2;

// Ids and type codes read best at full width.
std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

// GBK bytes as UTF-8 for the terminal; hex escapes when they do not convert.
std::string FromGbk(const std::string& gbk) {
  // No GBK character takes more than three bytes in UTF-8, so three per input byte is enough; the
  // extra 4 keep the buffer non-empty for an empty text.
  std::string out(gbk.size() * 3 + 4, '\0');
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    // iconv's signature asks for a non-const pointer, but the input is only read.
    char* in = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size();
    char* dst = &out[0];
    size_t outLeft = out.size();
    const size_t done = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    // iconv gives -1 for a bad or cut-off sequence. What was converted up to there is dropped and
    // the whole text is escaped, so the output does not mix the two forms.
    if (done != static_cast<size_t>(-1) && inLeft == 0) {
      out.resize(out.size() - outLeft);
      return out;
    }
  }
  std::string escaped;
  for (unsigned char c : gbk) {
    char text[8];
    // Printable ASCII stays as it is and other bytes become four characters: 41 FF prints as
    // A\xff. The loop variable is unsigned so that bytes from 0x80 up do not turn negative and
    // print as longer hex numbers.
    std::snprintf(text, sizeof text, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02x", c);
    escaped += text;
  }
  return escaped;
}

int Broken(const char* path, const FormatError& err) {
  std::fprintf(stderr, "imgcheck: %s: %s\n", path, err.Message().c_str());
  return kExitBroken;
}

// ---- printing --------------------------------------------------------------

void PrintHeader(const std::vector<uint8_t>& bytes, const ProgramImage& image) {
  tv::ByteCursor in(bytes.data(), bytes.size());
  auto field = [&in](uint32_t at) {
    // Starts at zero because the result of PeekU32 is not looked at; CheckImage prints the header
    // only after ReadImage has accepted the same bytes.
    uint32_t v = 0;
    in.PeekU32(at, &v);
    return v;
  };
  std::printf("header:\n");
  std::printf("  magic                57 4A 00 00\n");
  std::printf("  first segment        %s (0x24), %s (0x54)\n",
              HexText(field(kHdrFirstSegment)).c_str(),
              HexText(field(kHdrFirstSegmentAgain)).c_str());
  std::printf("  role-open fields     0x28=%u 0x2c=%u 0x30=%u 0x34=%s\n", field(kHdrOpen28),
              field(kHdrOpen2C), field(kHdrOpen30), HexText(field(kHdrOpen34)).c_str());
  std::printf("  DLL commands         %u\n", field(kHdrDllCount));
  std::printf("  entry                %s (code offset %s)\n", HexText(field(kHdrEntry)).c_str(),
              HexText(image.entryCodeOffset).c_str());
  for (int i = kConst; i <= kVar; ++i) {
    // The segment index also selects the header field, four bytes apart from kHdrConstHeader on,
    // so the order of kConst to kVar must match the order in the header.
    std::printf("  %-20s %s\n", (std::string(kSegments[i].name) + " header").c_str(),
                HexText(field(kHdrConstHeader + 4 * i)).c_str());
  }
  std::printf("  image length         %s (input %s)\n", HexText(image.length).c_str(),
              HexText(bytes.size()).c_str());
}

std::string ConstText(const ProgramImage& image, uint32_t offset) {
  const std::vector<uint8_t>& pool = image.seg(kConst).stored;
  tv::ByteCursor in(pool.data(), pool.size());
  std::string text;
  // An offset outside the pool, or bytes the cursor cannot read as a string, prints as "?" and the
  // listing goes on.
  if (!in.Seek(offset) || !in.CString(&text)) return "?";
  return text;
}

void PrintDllCommands(const ProgramImage& image) {
  std::printf("DLL commands: %zu\n", image.dllCommands.size());
  for (size_t i = 0; i < image.dllCommands.size(); ++i) {
    const DllCommandEntry& c = image.dllCommands[i];
    std::printf("  %2zu  %-28s module \"%s\"  (const %s, %s)\n", i,
                ConstText(image, c.apiNameOffset).c_str(),
                ConstText(image, c.moduleNameOffset).c_str(), HexText(c.apiNameOffset).c_str(),
                HexText(c.moduleNameOffset).c_str());
  }
}

void PrintLibraries(const ProgramImage& image) {
  std::printf("support libraries: %zu\n", image.libraries.size());
  for (size_t i = 0; i < image.libraries.size(); ++i) {
    const SupportLibrary& lib = image.libraries[i];
    std::printf("  %2zu  %-8s %s %u.%u  %s\n", i, lib.name.c_str(), lib.guid.c_str(), lib.major,
                lib.minor, FromGbk(lib.description).c_str());
  }
}

void PrintSegments(const ProgramImage& image) {
  std::printf("segments:\n");
  std::printf("  %-8s %8s %6s %4s %8s %8s %8s %5s\n", "name", "header", "size", "kind", "run-time",
              "stored", "data", "table");
  for (const Segment& s : image.segments) {
    // The size column is worked out from the fixed part of a segment header and four bytes per
    // table entry, so three entries add 12.
    std::printf("  %-8s %8s %6s %4s %8s %8s %8s %5zu\n", s.name.c_str(),
                HexText(s.headerOffset).c_str(),
                HexText(kSegFixedSize + 4 * s.table.size()).c_str(), HexText(s.kind).c_str(),
                HexText(s.runtimeSize).c_str(), HexText(s.stored.size()).c_str(),
                s.dataOffset == kNone ? "none" : HexText(s.dataOffset).c_str(), s.table.size());
  }
}

void PrintRelocations(const ProgramImage& image) {
  const std::vector<uint32_t>& table = image.seg(kCode).table;
  size_t perKind[kRelocKindCount] = {};
  // The masked bits of an entry are its kind and serve directly as the index, so kRelocKindCount
  // must exceed the largest masked value.
  for (uint32_t entry : table) ++perKind[entry & kRelocKindMask];
  std::printf("relocation table: %zu entries\n", table.size());
  for (uint32_t k = 0; k < kRelocKindCount; ++k) {
    std::printf("  kind %u %-13s %zu\n", k, RelocKindName(k), perKind[k]);
  }
}

void PrintGroups(const ProgramImage& image, const RelocGroups& groups) {
  const std::vector<uint8_t>& code = image.seg(kCode).stored;
  std::printf("relocation groups:\n");
  for (int g = 0; g < kGroupCount; ++g) {
    std::map<uint32_t, size_t> values;
    // Counts how often each 32-bit value occurs; the map also sorts them for printing. Load32 gets
    // no length, so an offset needs four code bytes behind it. CheckImage prints the groups only
    // after CheckRelocations has accepted them.
    for (uint32_t offset : groups.lists[g]) ++values[tv::ByteCursor::Load32(code.data() + offset)];
    std::printf("  %-12s %zu fields, %zu distinct:", RelocGroupName(RelocGroup(g)),
                groups.lists[g].size(), values.size());
    for (const auto& v : values) std::printf(" %s x%zu", Hex8(v.first).c_str(), v.second);
    std::printf("\n");
  }
}

void PrintForm(const tv::form::WindowForm& form) {
  std::printf("window definition: window %s, %zu units\n", Hex8(form.windowId).c_str(),
              form.units.size());
  for (const tv::form::Unit& u : form.units) {
    std::printf("  %s kind %-7s (%d,%d %dx%d) flags %u", Hex8(u.id).c_str(),
                HexText(u.kind).c_str(), u.left, u.top, u.width, u.height, u.flags);
    for (const tv::form::EventBinding& e : u.events) {
      std::printf(" event %u->%s", e.event, HexText(e.handlerOffset).c_str());
    }
    std::printf("  %s\n", FromGbk(u.name).c_str());
  }
}

// ---- checks beyond the reader ------------------------------------------------

// The values a writer stores in the header fields whose role is open.
bool CheckRoleOpenFields(const std::vector<uint8_t>& bytes, FormatError* err) {
  tv::ByteCursor in(bytes.data(), bytes.size());
  // Indexes bytes directly, without a length check, so ReadImage must have accepted the input
  // first. The first nonzero byte ends the check and its own offset is reported.
  for (uint32_t i = 0; i < kHdrOpenZerosSize; ++i) {
    if (bytes[kHdrOpenZeros + i] != 0) {
      *err = {"image header", "bytes 0x04 to 0x23 must be zero", kHdrOpenZeros + i};
      return false;
    }
  }
  const struct {
    uint32_t at, value;
  } fixed[] = {{kHdrOpen28, kOpen28Value},
               {kHdrOpen2C, kOpen2CValue},
               {kHdrOpen30, kOpen30Value},
               {kHdrOpen34, kOpen34Value}};
  for (const auto& f : fixed) {
    uint32_t v = 0;
    in.PeekU32(f.at, &v);
    if (v != f.value) {
      *err = {"image header " + HexText(f.at), "must hold " + HexText(f.value), f.at};
      return false;
    }
  }
  return true;
}

bool CheckHelpZero(const ProgramImage& image, FormatError* err) {
  const Segment& help = image.seg(kHelp);
  for (size_t i = 0; i < help.stored.size(); ++i) {
    // i counts within the stored bytes; adding dataOffset gives the position in the file for the
    // message. A segment with nothing stored passes.
    if (help.stored[i] != 0) {
      *err = {"segment 'help'", "the stored service table must be all zero", help.dataOffset + i};
      return false;
    }
  }
  return true;
}

bool CheckHandlers(const ProgramImage& image, const tv::form::WindowForm& form, FormatError* err) {
  const uint64_t codeSize = image.seg(kCode).stored.size();
  for (const tv::form::Unit& u : form.units) {
    for (const tv::form::EventBinding& e : u.events) {
      // An offset equal to the code size is already outside: with 0x100 bytes of code, 0xFF passes
      // and 0x100 is refused. Empty code therefore refuses any handler. The reported offset is the
      // start of the form segment; the unit and event in the message tell which binding is meant.
      if (e.handlerOffset >= codeSize) {
        *err = {"unit " + HexText(u.id) + " event " + std::to_string(e.event),
                "the handler offset must lie inside the code (" + HexText(codeSize) + " bytes)",
                image.seg(kForm).dataOffset};
        return false;
      }
    }
  }
  return true;
}

// The ids the group-1 fields may hold: the window id and every listed unit.
std::vector<uint32_t> GroupOneIds(const tv::form::WindowForm& form) {
  std::vector<uint32_t> ids = form.UnitIds();
  ids.push_back(form.windowId);
  return ids;
}

// ---- the two modes -----------------------------------------------------------

int CheckImage(const char* path, const std::vector<uint8_t>& bytes) {
  ProgramImage image;
  FormatError err;
  // Must come first: the checks on the next line index the header bytes directly and walk segments
  // that this call fills. The short-circuit there keeps the first failure in err.
  if (!ReadImage(ByteSpan{bytes.data(), bytes.size()}, &image, &err)) return Broken(path, err);
  if (!CheckRoleOpenFields(bytes, &err) || !CheckHelpZero(image, &err)) return Broken(path, err);

  const Segment& formSeg = image.seg(kForm);
  tv::form::WindowForm form;
  if (!tv::form::ReadForm(ByteSpan{formSeg.stored.data(), formSeg.stored.size()}, &form, &err)) {
    // ReadForm counts from the start of the segment. Adding dataOffset turns that into a file
    // position: an error at 0x10 in a segment stored at 0x400 is reported at 0x410.
    err.what = "form segment: " + err.what;
    err.offset += formSeg.dataOffset;
    return Broken(path, err);
  }
  RelocGroups groups;
  const Segment& reloc = image.seg(kReloc);
  ReadRelocGroups(ByteSpan{reloc.stored.data(), reloc.stored.size()}, &groups, &err);
  // The ids come from the window definition, so the form has to be read before the relocations can
  // be checked.
  const std::vector<uint32_t> ids = GroupOneIds(form);
  if (!CheckRelocations(image, groups, &err, &ids) || !CheckHandlers(image, form, &err)) {
    return Broken(path, err);
  }

  // Nothing goes to standard output before this point, so an image that fails leaves only the
  // message on standard error.
  std::printf("image %s\n", path);
  PrintHeader(bytes, image);
  PrintDllCommands(image);
  PrintLibraries(image);
  PrintSegments(image);
  PrintRelocations(image);
  PrintGroups(image, groups);
  PrintForm(form);
  std::printf("entry: code offset %s\n", HexText(image.entryCodeOffset).c_str());
  std::printf("%s: all checks pass\n", path);
  return 0;
}

int CheckForm(const char* path, const std::vector<uint8_t>& bytes) {
  tv::form::WindowForm form;
  FormatError err;
  // Here the definition starts at the file's first byte, so the offset in err is already a file
  // position and needs no shift.
  if (!tv::form::ReadForm(ByteSpan{bytes.data(), bytes.size()}, &form, &err)) {
    return Broken(path, err);
  }
  std::printf("window definition %s\n", path);
  PrintForm(form);
  std::printf("%s: all checks pass\n", path);
  return 0;
}

int Usage() {
  std::fprintf(stderr, "usage: imgcheck FILE\n       imgcheck --form FILE\n");
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // argc is tested first, so argv[1] is read only when it exists.
  const bool formMode = argc == 3 && std::strcmp(argv[1], "--form") == 0;
  // A single argument starting with a dash is refused, so a mistyped option or a lone --form gives
  // the usage text instead of a failed file read. An image whose name starts with a dash can be
  // given as ./-name.
  if (!(argc == 2 && argv[1][0] != '-') && !formMode) return Usage();
  const char* path = argv[argc - 1];
  std::vector<uint8_t> bytes;
  // An unreadable file ends with 2, which keeps 1 for input that was read and broke a rule.
  if (!tv::ReadFileBytes(path, &bytes)) {
    std::fprintf(stderr, "imgcheck: cannot read %s\n", path);
    return kExitUsage;
  }
  return formMode ? CheckForm(path, bytes) : CheckImage(path, bytes);
}
