// A broken image is refused before anything of it runs, with a message that
// says what is wrong.
#include <gtest/gtest.h>

#include <functional>

#include "image/image.h"
#include "tests/program/harness/case_name.h"
#include "tests/program/harness/program_harness.h"
#include "window/form.h"

namespace tv::harness {
namespace {

using Bytes = std::vector<uint8_t>;

using ImageChange = std::function<void(image::ProgramImage&)>;
using FormChange = std::function<void(form::WindowForm&, const image::ProgramImage&)>;

// The built image read, changed and written again (the image's own writer
// keeps every offset consistent, so only the change itself is wrong): first
// the window definition, then the image.
Bytes Rebuilt(const FormChange& formChange, const ImageChange& imageChange = nullptr) {
  const Bytes built = ProgramHarness::BuiltImage();
  image::ProgramImage img;
  form::WindowForm form;
  FormatError err;
  // A failed read returns no bytes, which Prepare refuses as a damaged image. A case that expects
  // another message then fails instead of passing for the wrong reason.
  if (!image::ReadImage(ByteSpan{built.data(), built.size()}, &img, &err)) return {};
  const Bytes& formBytes = img.seg(image::kForm).stored;
  if (!form::ReadForm(ByteSpan{formBytes.data(), formBytes.size()}, &form, &err)) return {};
  if (formChange) formChange(form, img);
  // The form is written back before the image change runs, so a change that cuts the stored form
  // segment acts on the final bytes and is not overwritten.
  img.seg(image::kForm).stored = form::WriteForm(form);
  if (imageChange) imageChange(img);
  return image::WriteImage(img);
}

// The bytes come from a function, so an image is built when its test runs and not while the table
// is initialized. A row breaks either the bytes or the platform; platform is null when the bytes
// carry the fault.
struct BrokenCase {
  const char* name;
  std::function<Bytes()> bytes;
  std::function<void(FakePlatform&)> platform;
  const char* message;  // a part of the refusal
};

// Edits the finished bytes directly, without the reader and writer that Rebuilt uses, so nothing
// is brought back into line after the change.
Bytes Changed(const std::function<void(Bytes&)>& change) {
  Bytes bytes = ProgramHarness::BuiltImage();
  change(bytes);
  return bytes;
}

const BrokenCase kBrokenCases[] = {
    {"flipped magic byte", [] { return Changed([](Bytes& b) { b[1] ^= 0xFF; }); }, nullptr,
     "program image is damaged"},
    {"flipped code header offset",
     [] { return Changed([](Bytes& b) { b[image::kHdrCodeHeader] ^= 0x01; }); }, nullptr,
     "program image is damaged"},
    {"first half only", [] { return Changed([](Bytes& b) { b.resize(b.size() / 2); }); }, nullptr,
     "program image is damaged"},
    {"last byte missing", [] { return Changed([](Bytes& b) { b.pop_back(); }); }, nullptr,
     "program image is damaged"},
    {"empty input", [] { return Bytes(); }, nullptr, "program image is damaged"},
    {"window definition cut short",
     [] {
       // Only the form is cut, to 40 bytes; the image around it is written anew to match. The
       // refusal therefore has to come from reading the window definition, not from the image
       // format.
       return Rebuilt(nullptr,
                      [](image::ProgramImage& img) { img.seg(image::kForm).stored.resize(40); });
     },
     nullptr, "window definition is damaged"},
    {"handler outside the code",
     [] {
       // Code offsets run from 0 to size - 1, so an offset equal to the size is the first one
       // outside.
       return Rebuilt([](form::WindowForm& form, const image::ProgramImage& img) {
         form.units[0].events.at(0).handlerOffset =
             static_cast<uint32_t>(img.seg(image::kCode).stored.size());
       });
     },
     nullptr, "outside the code"},
    {"unknown support library in sysutil's place",
     [] {
       // Libraries are counted from 0, so at(1) is the second one and the message calls it library
       // 1.
       return Rebuilt(nullptr,
                      [](image::ProgramImage& img) { img.libraries.at(1).name = "netutil"; });
     },
     nullptr, "'netutil' as library 1"},
    {"Windows function not found", [] { return ProgramHarness::BuiltImage(); },
     [](FakePlatform& f) { f.ReplaceApi("SetWaitableTimer", nullptr); },
     "'SetWaitableTimer' (DLL command 3) cannot be found"},
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class BrokenImage : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenImage, IsRefusedWithAMessageAndNothingRuns) {
  const BrokenCase& c = GetParam();
  const Bytes bytes = c.bytes();
  ProgramHarness h(bytes);
  if (c.platform) {
    c.platform(h.fake());
  } else {
    // Makes sure the row really altered the image; a change without effect would hand Prepare a
    // good one. Rows with a platform change skip this, since they use the built image as it is.
    ASSERT_NE(bytes, ProgramHarness::BuiltImage());
  }
  std::string error;
  EXPECT_FALSE(h.Prepare(&error));
  EXPECT_NE(error.find(c.message), std::string::npos) << error;
  EXPECT_FALSE(h.runtime().Prepared());
  // Start after a refused Prepare must do nothing: the fake has recorded no call and no block is
  // live.
  h.runtime().Start();
  EXPECT_TRUE(h.fake().calls().empty());
  EXPECT_EQ(h.runtime().LiveBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenImage, testing::ValuesIn(kBrokenCases), CaseName());

// The rebuilt image itself is sound, so each refusal above comes from its
// one change.
TEST(RebuiltImage, UnchangedIsAcceptedAndRuns) {
  // With both changes null the image still goes through reading and writing, so this run covers
  // the round trip itself.
  ProgramHarness h(Rebuilt(nullptr));
  std::string error;
  ASSERT_TRUE(h.Prepare(&error)) << error;
  h.Run();
  EXPECT_TRUE(h.fake().ProgramEnded());
}

TEST(PreparedImage, IsNotPreparedTwice) {
  ProgramHarness h;
  ASSERT_TRUE(h.Prepare());
  std::string error;
  // The second attempt passes the same good bytes straight to the runtime, so only its prepared
  // state can cause the refusal.
  EXPECT_FALSE(h.runtime().Prepare(ByteSpan{h.imageBytes().data(), h.imageBytes().size()}, &error));
  EXPECT_NE(error.find("already prepared"), std::string::npos);
}

}  // namespace
}  // namespace tv::harness
