// Finding the program's folder text at the head of a path the image gives
// back, so the runtime can put the real folder in its place.
#include "runtime/core/folder_path.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/program/harness/case_name.h"

namespace tv::rt {
namespace {

struct SplitCase {
  const char* name;
  std::string path, folder;
  std::optional<std::string> rest;  // nullopt: not inside the folder
};

// What "Jörg Müller" becomes in GBK: it holds the ü (bytes A8 B9, among
// GB2312's pinyin letters) but not the ö.
const std::string kFolder = "Z:\\home\\J?rg M\xA8\xB9ller";

const SplitCase kSplitCases[] = {
    {"settings file in the folder", kFolder + "\\set.ini", kFolder, "\\set.ini"},
    {"the folder itself", kFolder, kFolder, ""},
    {"forward slash after the folder", kFolder + "/on.mp3", kFolder, "/on.mp3"},
    {"deeper path", kFolder + "\\a\\b.mp3", kFolder, "\\a\\b.mp3"},
    {"drive root as folder", "C:\\set.ini", "C:", "\\set.ini"},
    {"longer folder name", kFolder + "2\\set.ini", kFolder, std::nullopt},
    {"other folder", "Z:\\home\\other\\set.ini", kFolder, std::nullopt},
    {"path shorter than the folder", "Z:\\home", kFolder, std::nullopt},
    {"relative path", "set.ini", kFolder, std::nullopt},
    {"letters in another case", "z:\\HOME\\J?RG M\xA8\xB9LLER\\set.ini", kFolder, std::nullopt},
    {"empty folder holds nothing", "\\set.ini", "", std::nullopt},
    {"empty path", "", kFolder, std::nullopt},
    {"GBK folder name", "C:\\\xd6\xd0\\set.ini", "C:\\\xd6\xd0", "\\set.ini"},  // 中
};

class SplitAtFolderTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitAtFolderTest, FindsTheRestOnlyInsideTheFolder) {
  const SplitCase& c = GetParam();
  std::string rest = "<unset>";
  const bool inside = SplitAtFolder(c.path, c.folder, &rest);
  EXPECT_EQ(inside, c.rest.has_value());
  if (c.rest) {
    EXPECT_EQ(rest, *c.rest);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitAtFolderTest, testing::ValuesIn(kSplitCases),
                         harness::CaseName());
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

}  // namespace
}  // namespace tv::rt
