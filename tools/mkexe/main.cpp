// mkexe --launcher launcher.o --image tarvolin.img --icon program.ico --out Tarvolin.exe
//
// Writes the program's executable from the launcher's COFF object, the
// program image and the program icon. Every problem with the inputs is
// reported, each on its own line; then nothing is written.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/files.h"
#include "tools/mkexe/exe_builder.h"

namespace {

struct Options {
  std::string launcher, image, icon, out;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string* field = std::strcmp(argv[i], "--launcher") == 0 ? &o->launcher
                         : std::strcmp(argv[i], "--image") == 0  ? &o->image
                         : std::strcmp(argv[i], "--icon") == 0   ? &o->icon
                         : std::strcmp(argv[i], "--out") == 0    ? &o->out
                                                                 : nullptr;
    if (field == nullptr) return false;
    *field = argv[i + 1];
  }
  return argc % 2 == 1 && !o->launcher.empty() && !o->image.empty() && !o->icon.empty() &&
         !o->out.empty();
}

bool Load(const std::string& path, std::vector<uint8_t>* bytes) {
  if (tv::ReadFileBytes(path, bytes)) return true;
  std::fprintf(stderr, "mkexe: cannot read %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fprintf(stderr, "usage: mkexe --launcher OBJ --image IMAGE --icon ICO --out EXE\n");
    return 2;
  }
  std::vector<uint8_t> launcher, image, icon, exe;
  if (!Load(o.launcher, &launcher) || !Load(o.image, &image) || !Load(o.icon, &icon)) return 1;
  tv::pe::ExeInputs in{
      {launcher.data(), launcher.size()}, {image.data(), image.size()}, {icon.data(), icon.size()}};
  std::vector<std::string> problems;
  if (!tv::pe::BuildExecutable(in, &exe, &problems)) {
    for (const std::string& p : problems) std::fprintf(stderr, "mkexe: %s\n", p.c_str());
    return 1;
  }
  if (!tv::WriteFileBytes(o.out, exe)) {
    std::fprintf(stderr, "mkexe: cannot write %s\n", o.out.c_str());
    std::remove(o.out.c_str());
    return 1;
  }
  return 0;
}
