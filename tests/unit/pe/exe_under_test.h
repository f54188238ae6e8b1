// The executables the layout tests examine, each with the program image and
// icon it was made from: a synthetic one (a launcher-shaped object, a tiny
// image, a generated icon) written by BuildExecutable in the test, and the
// real dist/Tarvolin.exe with dist/tarvolin.img and program.ico.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/files.h"
#include "tools/mkexe/pe_reader.h"

namespace tv::pe::test {

struct ExeUnderTest {
  std::string name;  // "synthetic" or "dist"
  std::string path;  // a file holding the executable (for outside readers)
  std::vector<uint8_t> exe, image, icon;
  std::string problem;  // why it could not be had; empty when it could
};

// Made once per process and kept.
const ExeUnderTest& Synthetic();
const ExeUnderTest& Dist();

// Both executables, as test parameters, their names in test names and how a
// parameter prints.
using ExeSource = const ExeUnderTest& (*)();
std::string ExeSourceName(const ::testing::TestParamInfo<ExeSource>& info);
void PrintTo(ExeSource source, std::ostream* out);
#define TV_INSTANTIATE_FOR_BOTH_EXECUTABLES(suite) \
  INSTANTIATE_TEST_SUITE_P(Executables, suite, ::testing::Values(&Synthetic, &Dist), ExeSourceName)

// The icon the synthetic executable carries: two generated images.
std::vector<uint8_t> GeneratedIcon();

using tv::ReadFileBytes;

}  // namespace tv::pe::test
