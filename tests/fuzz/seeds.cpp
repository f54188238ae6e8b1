// Writes small valid inputs for the fuzz targets and the imgcheck tests:
//   OUT/image/*.img   program images (the test sample, with and without a
//                     real window definition in its form segment)
//   OUT/form/*.form   window definitions
//   OUT/ico/*.ico     icon files of tiny 32-bit images
//   OUT/settings/*.ini settings files
//   OUT/broken/*.img  images that imgcheck must refuse (not fuzz seeds)
// Every seed is read back before it is written, so a seed that its reader
// refuses stops the build instead of fuzzing nothing.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "image/image.h"
#include "tests/unit/image/sample_image.h"
#include "window/form.h"
#include "window/ico.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool Save(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (out) return true;
  std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
  return false;
}

void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An icon file of square 32-bit images with the given sides.
Bytes TinyIcon(const std::vector<uint32_t>& sides) {
  using namespace tv::ico;
  Bytes b;
  Put16(b, 0);
  Put16(b, kTypeIcon);
  Put16(b, static_cast<uint16_t>(sides.size()));
  uint32_t offset = kHeaderSize + kEntrySize * static_cast<uint32_t>(sides.size());
  for (uint32_t side : sides) {
    b.push_back(static_cast<uint8_t>(side));
    b.push_back(static_cast<uint8_t>(side));
    b.push_back(0);
    b.push_back(0);
    Put32(b, 0);  // planes and bit count
    Put32(b, ImageBytes(side, side));
    Put32(b, offset);
    offset += ImageBytes(side, side);
  }
  for (uint32_t side : sides) {
    Put32(b, kBihLength);
    Put32(b, side);
    Put32(b, 2 * side);
    Put16(b, 1);
    Put16(b, kBitsPerPixel);
    Put32(b, kBiRgb);
    Put32(b, PixelBytes(side, side));
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    for (uint32_t i = 0; i < PixelBytes(side, side); ++i) b.push_back(static_cast<uint8_t>(i * 37));
    b.insert(b.end(), MaskRowBytes(side) * side, 0);
  }
  return b;
}

tv::form::Unit MakeUnit(uint32_t id, uint32_t kind, const std::string& name) {
  tv::form::Unit u;
  u.id = id;
  u.kind = kind;
  u.name = name;
  u.left = 8;
  u.top = 8;
  u.width = 120;
  u.height = 24;
  u.flags = tv::form::kFlagVisible;
  u.backColor = 0xFF000000;
  return u;
}

// A window with one unit of each kind; handlers point into the sample code.
tv::form::WindowForm SampleForm(bool windowOnly) {
  using namespace tv::form;
  WindowForm form;
  form.windowId = tv::image::sample::kWindowId;
  Unit window = MakeUnit(kWindowAsUnitId, kKindWindow, "");
  window.caption = "Tarvolin";
  window.picture = TinyIcon({2, 1});
  window.events = {{0, tv::image::sample::kEntry}, {9, tv::image::sample::kEntry}};
  form.units.push_back(window);
  if (windowOnly) return form;
  Unit label = MakeUnit(0x1601000c, kKindLabel, "\xb1\xea\xc7\xa9_\xd7\xb4\xcc\xac");  // 标签_状态
  label.caption = "\xd7\xb4\xcc\xac";                                                  // 状态
  label.events = {{0, tv::image::sample::kEntry}};
  Unit edit = MakeUnit(0x16010006, kKindEdit, "edit");
  edit.flags |= kFlagTakesFocus;
  edit.maxLength = 1;
  FontInfo font;
  font.height = -12;
  font.faceName = "Sans";
  edit.font = EncodeLogFont(font);
  Unit button = MakeUnit(0x1601000d, kKindButton, "button");
  button.flags |= kFlagTakesFocus;
  button.caption = "OK";
  Unit picture = MakeUnit(0x16010010, kKindPicture, "picture");
  picture.picture = TinyIcon({1});
  Unit group = MakeUnit(0x16010011, kKindGroup, "group");
  group.emptyBlock = true;
  form.units.insert(form.units.end(), {label, edit, button, picture, group});
  return form;
}

bool FormPasses(const Bytes& bytes) {
  tv::form::WindowForm form;
  tv::FormatError err;
  if (tv::form::ReadForm(tv::ByteSpan{bytes.data(), bytes.size()}, &form, &err)) return true;
  std::fprintf(stderr, "fuzz_seeds: seed form refused: %s\n", err.Message().c_str());
  return false;
}

bool ImagePasses(const Bytes& bytes) {
  tv::image::ProgramImage image;
  tv::FormatError err;
  if (tv::image::ReadImage(tv::ByteSpan{bytes.data(), bytes.size()}, &image, &err)) return true;
  std::fprintf(stderr, "fuzz_seeds: seed image refused: %s\n", err.Message().c_str());
  return false;
}

bool IconPasses(const Bytes& bytes) {
  tv::ico::IconFile file;
  tv::FormatError err;
  if (tv::ico::ReadIcon(tv::ByteSpan{bytes.data(), bytes.size()}, &file, &err)) return true;
  std::fprintf(stderr, "fuzz_seeds: seed icon refused: %s\n", err.Message().c_str());
  return false;
}

Bytes SampleImage(const Bytes& form) {
  tv::image::ProgramImage image = tv::image::sample::Image(form);
  return tv::image::WriteImage(image);
}

}  // namespace

// set.ini as the program writes it, and one edited by hand.
const char kProgramSettings[] =
    "[\xb8\xc4\xbc\xfc]\r\n\xd1\xa1\xd4\xf1\xcb\xf9\xd3\xd0\xb5\xa5\xce\xbb=Q\r\n"
    "\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf_\xd4\xad\xbc\xfc=W\r\n";
const char kHandEditedSettings[] =
    "; keys\n[other]\nk = 1\n\n[ S ]\nK=v\r\nkey=\" \"\n[s]\nk=2\nkey = 'x' ";

Bytes SettingsText(const char* text) { return Bytes(text, text + std::string(text).size()); }

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
    return 2;
  }
  const std::string out = argv[1];
  for (const char* sub : {"", "/image", "/form", "/ico", "/settings", "/broken"}) {
    mkdir((out + sub).c_str(), 0755);
  }
  const Bytes form = tv::form::WriteForm(SampleForm(false));
  const Bytes windowOnly = tv::form::WriteForm(SampleForm(true));
  const Bytes image = SampleImage(form);
  const Bytes plainImage = SampleImage({'f', 'o', 'r', 'm'});
  const Bytes icon = TinyIcon({2, 1});
  Bytes badMagic = image;
  badMagic[1] = 'K';
  Bytes roleOpen = image;  // the reader accepts it; imgcheck wants the written values
  roleOpen[tv::image::kHdrOpen2C] = 4;
  const bool seedsPass = FormPasses(form) && FormPasses(windowOnly) && ImagePasses(image) &&
                         ImagePasses(plainImage) && IconPasses(icon) && IconPasses(TinyIcon({3}));
  const bool ok =
      seedsPass && Save(out + "/form/sample.form", form) &&
      Save(out + "/form/window_only.form", windowOnly) && Save(out + "/image/sample.img", image) &&
      Save(out + "/image/plain_form.img", plainImage) && Save(out + "/ico/two_images.ico", icon) &&
      Save(out + "/ico/odd_side.ico", TinyIcon({3})) &&
      Save(out + "/settings/program.ini", SettingsText(kProgramSettings)) &&
      Save(out + "/settings/hand_edited.ini", SettingsText(kHandEditedSettings)) &&
      Save(out + "/broken/bad_magic.img", badMagic) &&
      Save(out + "/broken/role_open_2c.img", roleOpen);
  return ok ? 0 : 1;
}
