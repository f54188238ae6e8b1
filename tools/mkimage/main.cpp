// mkimage: writes the program image from the program code's ELF32 objects
// and the window artwork.
//
//   mkimage --out IMG --program-icon ICO --net-picture ICO --shovel-picture ICO
//           [--map MAP] [--verbose] obj1.o obj2.o ...
//
// --map writes one line per routine ("<code offset> T <name>") and per global
// ("<var offset> D <name>"), hex offsets, for tests and debugging.
// The objects come in code order. On success it writes IMG and prints one
// summary line (--verbose adds the const pool, item by item); on failure it
// prints every error, sorted, removes IMG and exits with 1.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/files.h"
#include "image/program_tables.h"
#include "tools/mkimage/image_builder.h"

namespace {

using tv::mkimage::BuiltImage;
using tv::mkimage::ObjectFile;

// An empty string means the option was not given; for map that simply means no map is written.
struct Options {
  std::string out, programIcon, netPicture, shovelPicture, map;
  bool verbose = false;
  std::vector<std::string> objects;
};

// Returns false so that a caller can set the message and leave in one statement.
bool Refuse(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

// Flags that take a value are matched through a table of pointers into *o, so a new one needs a
// field and a table row. The same table then drives the check for required options.
bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  struct Valued {
    const char* flag;
    std::string* value;
  } valued[] = {{"--out", &o->out},
                {"--program-icon", &o->programIcon},
                {"--net-picture", &o->netPicture},
                {"--shovel-picture", &o->shovelPicture},
                {"--map", &o->map}};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool matched = false;
    for (Valued& v : valued) {
      if (arg != v.flag) continue;
      // The value is the next argument, taken by the ++i below, so the loop does not see it again
      // as an object path. A repeated flag overwrites the earlier value.
      if (i + 1 >= argc) return Refuse(error, arg + " needs a value");
      *v.value = argv[++i];
      matched = true;
      break;
    }
    if (matched) continue;
    if (arg == "--verbose") {
      o->verbose = true;
    } else if (arg.rfind("--", 0) == 0) {
      // Only a leading "--" marks an option; anything else, including a name with a single dash,
      // is taken as an object path.
      return Refuse(error, "unknown option " + arg);
    } else {
      o->objects.push_back(arg);
    }
  }
  // This runs after the whole command line is read, so options and objects may come in any order.
  // An explicitly empty value counts as missing.
  for (Valued& v : valued) {
    if (v.value == &o->map) continue;  // optional
    if (v.value->empty()) return Refuse(error, std::string(v.flag) + " is required");
  }
  if (o->objects.empty()) return Refuse(error, "no object files given");
  return true;
}

void PrintSummary(const Options& o, const BuiltImage& b) {
  const tv::mkimage::LinkedCode& l = b.linked;
  uint32_t kinds[tv::image::kRelocKindCount] = {};
  // The low bits of a table entry hold its kind, so masking gives the index of the counter.
  for (uint32_t e : l.table) ++kinds[e & tv::image::kRelocKindMask];
  std::printf(
      "mkimage: %s: %zu bytes; code %zu bytes; %zu relocations (kinds 0-3: %u %u %u %u); "
      "groups %zu %zu %zu %zu; const %zu bytes in %zu items\n",
      o.out.c_str(), b.bytes.size(), l.code.size(), l.table.size(), kinds[0], kinds[1], kinds[2],
      kinds[3], l.groups.lists[0].size(), l.groups.lists[1].size(), l.groups.lists[2].size(),
      l.groups.lists[3].size(), l.constData.size(), l.constItems.size());
  if (!o.verbose) return;
  for (size_t i = 0; i < l.constItems.size(); ++i) {
    std::printf(
        "  const item %2zu at 0x%04x: \"%s\"\n", i + 1, l.constItems[i].offset,
        tv::mkimage::PrintableBytes(l.constItems[i].bytes.data(), l.constItems[i].bytes.size())
            .c_str());
  }
}

// Returns false when the file cannot be opened or closed; the caller reports both as one error.
bool WriteMap(const std::string& path, const BuiltImage& b) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  for (const auto& [name, offsets] : b.linked.routines) {
    // A name with several offsets has no single address to print, so it is left out of the map.
    if (offsets.size() == 1) std::fprintf(f, "%08x T %s\n", offsets[0], name.c_str());
  }
  for (uint32_t i = 0; i < tv::image::kGlobalCount; ++i) {
    // Each global takes 4 bytes in table order, so the one at index 3 is printed at 0000000c.
    std::fprintf(f, "%08x D %s\n", 4 * i, tv::image::kGlobalNames[i]);
  }
  // Output is buffered, so a full disk may show up only when fclose flushes it.
  return std::fclose(f) == 0;
}

// Removing the output keeps an image from an earlier run from being mistaken for the result of
// this one. The name is still empty when parsing failed before --out was read. The returned 1 is
// the exit code.
int Failure(const Options& o, const std::vector<std::string>& errors) {
  for (const std::string& e : errors) std::fprintf(stderr, "mkimage: %s\n", e.c_str());
  if (!o.out.empty()) std::remove(o.out.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, &o, &error)) return Failure(o, {error});

  std::vector<std::string> errors;
  tv::window::MainWindowArt art;
  const std::pair<const std::string*, std::vector<uint8_t>*> icons[] = {
      {&o.programIcon, &art.programIcon},
      {&o.netPicture, &art.netPicture},
      {&o.shovelPicture, &art.shovelPicture}};
  for (const auto& icon : icons) {
    // A failed read is noted and the loop goes on, so one run lists all unreadable icons and
    // objects.
    if (!tv::ReadFileBytes(*icon.first, icon.second))
      errors.push_back(*icon.first + ": cannot read");
  }
  std::vector<ObjectFile> objects;
  for (const std::string& path : o.objects) {
    // The path doubles as the object's name in messages. Pushing in command-line order matters,
    // since that order fixes the layout of the code segment.
    objects.push_back(ObjectFile{path, {}});
    if (!tv::ReadFileBytes(path, &objects.back().bytes)) errors.push_back(path + ": cannot read");
  }
  // Stops before the build, which would otherwise report follow-on errors about empty inputs.
  if (!errors.empty()) return Failure(o, errors);

  BuiltImage built;
  if (!tv::mkimage::BuildImage(objects, art, &built, &errors)) return Failure(o, errors);
  if (!tv::WriteFileBytes(o.out, built.bytes)) return Failure(o, {o.out + ": cannot write"});
  // The image is already on disk here, but a map that cannot be written still goes through
  // Failure, which removes the image too.
  if (!o.map.empty() && !WriteMap(o.map, built)) return Failure(o, {o.map + ": cannot write"});
  PrintSummary(o, built);
  return 0;
}
