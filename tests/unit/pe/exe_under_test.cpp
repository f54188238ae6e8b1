/*
 * Provides the layout tests with two executables and the inputs they were made from, one built in
 * the process and one read from disk. Each is made on the first call to its accessor and kept in a
 * function-local static, so references stay valid between tests and a failure is not retried.
 * Failures are recorded as text in problem, which a caller must check before relying on the bytes.
 */
#include "tests/unit/pe/exe_under_test.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/unit/pe/coff_builder.h"
#include "tools/mkexe/exe_builder.h"
#include "window/ico.h"

namespace tv::pe::test {
namespace {

// The bytes need only be predictable and varied. A plain i * 7 would repeat every 256 bytes; the i
// / 1021 term shifts the pattern as it goes, and the seed makes the two icon images start
// differently.
ico::RgbaImage Pattern(uint32_t side, uint8_t seed) {
  ico::RgbaImage image;
  image.side = side;
  image.rgba.resize(static_cast<size_t>(side) * side * 4);
  for (size_t i = 0; i < image.rgba.size(); ++i)
    image.rgba[i] = static_cast<uint8_t>(i * 7 + seed + i / 1021);
  return image;
}

ExeUnderTest MakeSynthetic() {
  ExeUnderTest t;
  t.name = "synthetic";
  t.image = {'I', 'M', 'G', '!', 1, 2, 3, 4, 5};
  t.icon = GeneratedIcon();
  const std::vector<uint8_t> object = LauncherLikeObject().Build();
  std::vector<std::string> problems;
  if (!BuildExecutable({{object.data(), object.size()},
                        {t.image.data(), t.image.size()},
                        {t.icon.data(), t.icon.size()}},
                       &t.exe, &problems)) {
    t.problem = "BuildExecutable failed: " + (problems.empty() ? "" : problems[0]);
    return t;
  }
  t.path = std::string(TV_PE_TEST_TEMP_DIR) + "/synthetic.exe";
  // The file on disk is for readers outside the process. If it cannot be written, the whole
  // executable is marked unusable although its bytes are in memory.
  if (!WriteFileBytes(t.path, t.exe)) t.problem = "cannot write " + t.path;
  return t;
}

ExeUnderTest LoadDist() {
  ExeUnderTest t;
  t.name = "dist";
  t.path = TV_TARVOLIN_EXE;
  // The pairs point into t, so the files are read straight into its fields; the first one that
  // cannot be read ends the loop.
  for (auto [path, bytes] : {std::pair{std::string(TV_TARVOLIN_EXE), &t.exe},
                             std::pair{std::string(TV_IMAGE_FILE), &t.image},
                             std::pair{std::string(TV_PROGRAM_ICO), &t.icon}}) {
    if (!ReadFileBytes(path, bytes)) {
      t.problem = "cannot read " + path + " (build the win32 tree and the dist target first)";
      return t;
    }
  }
  return t;
}

}  // namespace

std::vector<uint8_t> GeneratedIcon() {
  std::vector<uint8_t> ico;
  std::string err;
  ico::WritePicture(Pattern(ico::kLargeSide, 1), Pattern(ico::kSmallSide, 2), &ico, &err);
  return ico;
}

// Sources are told apart by function address, so a third source would also be named "Dist" until
// this and PrintTo are extended.
std::string ExeSourceName(const ::testing::TestParamInfo<ExeSource>& info) {
  return info.param == &Synthetic ? "Synthetic" : "Dist";
}

void PrintTo(ExeSource source, std::ostream* out) {
  *out << (source == &Synthetic ? "the synthetic executable" : "dist/Tarvolin.exe");
}

const ExeUnderTest& Synthetic() {
  static const ExeUnderTest t = MakeSynthetic();
  return t;
}

const ExeUnderTest& Dist() {
  static const ExeUnderTest t = LoadDist();
  return t;
}

}  // namespace tv::pe::test
