// Sorting the launcher object's references, and refusing what the
// executable writer does not resolve: each problem named by section, symbol
// and relocation type, all of them reported, sorted.
#include "tools/mkexe/launcher_object.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/pe/coff_builder.h"
#include "tools/mkexe/pe_format.h"

namespace tv::pe::test {
namespace {

bool Classify(const CoffBuilder& b, LauncherObject* out, std::vector<std::string>* problems) {
  // Build's result stays in a local, since the reader is handed only a pointer and a length. A
  // parse failure goes into problems under its own prefix, so it cannot pass for one of the
  // refusals expected below.
  const std::vector<uint8_t> bytes = b.Build();
  CoffObject obj;
  FormatError err;
  if (!ReadCoff({bytes.data(), bytes.size()}, &obj, &err)) {
    problems->push_back("unreadable: " + err.Message());
    return false;
  }
  return ClassifyLauncherObject(obj, LauncherImports(), out, problems);
}

TEST(LauncherObject, ResolvesAbsoluteAndRelativeReferences) {
  LauncherObject launcher;
  std::vector<std::string> problems;
  // problems[0] is evaluated only when the assertion fails; on success the list may be empty.
  ASSERT_TRUE(Classify(LauncherLikeObject(), &launcher, &problems)) << problems[0];
  LauncherAddresses at;
  at.code = 0x401000;
  at.texts = 0x402100;
  at.programImage = 0x403000;
  // Gives 0 for any other name, so a lookup with the decorated '__imp__MessageBoxA@16' would yield
  // 0 instead of the slot and fail below.
  at.importSlot = [](const std::string& f) { return f == "MessageBoxA" ? 0x402004u : 0u; };
  ApplyFixups(at, &launcher);
  auto field = [&](uint32_t offset) { return ByteCursor::Load32(launcher.code.data() + offset); };
  EXPECT_EQ(field(kFieldImportSlot), 0x402004u);
  EXPECT_EQ(field(kFieldText), 0x402100u + kTextAddend) << "the stored addend is kept";
  EXPECT_EQ(field(kFieldImage), 0x403000u);
  // A relative call counts from the byte after its four-byte field. Both ends lie in .text, so the
  // code address 0x401000 cancels out: a field at 0x11 calling 0x20 would store 0x20 - 0x15 = 0xB.
  EXPECT_EQ(field(kFieldCall), kSecondRoutine - (kFieldCall + 4));
  EXPECT_EQ(launcher.texts.size(), 8u);
}

struct BrokenObject {
  const char* name;
  std::function<void(CoffBuilder&)> change;
  std::vector<std::string> problems;  // exactly these, in this order
};

TEST(LauncherObject, RefusesWhatTheWriterDoesNotResolve) {
  // The indices follow LauncherLikeObject's order: relocation 0 is the import at .text+0x2,
  // relocation 3 the reference to '_Second' at .text+0x11; symbol 1 is the entry, 4 the import and
  // 5 '_ProgramImage'. Reordering that object breaks these cases. In COFF an undefined external
  // symbol with a nonzero value is a common symbol of that size, which is why value = 4 makes one.
  const BrokenObject cases[] = {
      {"relocation type other than DIR32 and REL32",
       [](CoffBuilder& b) { b.sections[0].relocations[0].type = 0x07; },
       {"relocation type 0x7 (DIR32NB) at .text+0x2 to '__imp__MessageBoxA@16' is not "
        "supported"}},
      {"import outside the eleven",
       [](CoffBuilder& b) { b.symbols[4].name = "__imp__CreateFileA@28"; },
       {"undefined symbol '__imp__CreateFileA@28' is neither ProgramImage nor an allowed import "
        "(DIR32 at .text+0x2 to '__imp__CreateFileA@28')"}},
      {"call into the C runtime",
       [](CoffBuilder& b) { b.symbols[5].name = "_memcpy"; },
       {"undefined symbol '_memcpy' is neither ProgramImage nor an allowed import (DIR32 at "
        ".text+0xC to '_memcpy')"}},
      {"common symbol (a global variable)",
       [](CoffBuilder& b) { b.symbols[5].value = 4; },
       {"symbol '_ProgramImage' is a common or absolute symbol (DIR32 at .text+0xC to "
        "'_ProgramImage')"}},
      {"initialised global variable",
       [](CoffBuilder& b) {
         b.sections[1].bytes = {1, 0, 0, 0};
       },
       {"section '.data' holds 4 bytes: the launcher has no global variables"}},
      {"zero-initialised global variable",
       [](CoffBuilder& b) { b.sections[2].uninitialisedSize = 8; },
       {"section '.bss' holds 8 bytes: the launcher has no global variables"}},
      {"section with a long name",
       [](CoffBuilder& b) {
         // The name is longer than the eight bytes a COFF section header has for it, so an object
         // file has to keep it in the string table.
         b.sections.push_back({".text.unlikely", 0x60500020, {0xc3}, 0, {}});
       },
       {"section '.text.unlikely' is not supported: the launcher has only .text and .rdata"}},
      {"entry routine not first",
       [](CoffBuilder& b) { b.symbols[1].value = kSecondRoutine; },
       {"entry symbol '_RunLauncher' must be the first byte of .text"}},
      {"entry routine missing",
       [](CoffBuilder& b) { b.symbols[1].name = "_Main"; },
       {"entry symbol '_RunLauncher' is missing"}},
      {"several at once, sorted",
       [](CoffBuilder& b) {
         // Two unsupported types in one object: both must be reported, so classifying may not stop
         // at the first.
         b.sections[0].relocations[3].type = 0x0B;
         b.sections[0].relocations[0].type = 0x0A;
       },
       {"relocation type 0xA (SECTION) at .text+0x2 to '__imp__MessageBoxA@16' is not supported",
        "relocation type 0xB (SECREL) at .text+0x11 to '_Second' is not supported"}},
  };
  for (const BrokenObject& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so that one change cannot reach the next.
    CoffBuilder b = LauncherLikeObject();
    c.change(b);
    LauncherObject launcher;
    std::vector<std::string> problems;
    EXPECT_FALSE(Classify(b, &launcher, &problems));
    EXPECT_EQ(problems, c.problems);
  }
}

}  // namespace
}  // namespace tv::pe::test
