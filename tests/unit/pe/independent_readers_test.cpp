// Two readers that share nothing with this project, llvm-readobj and
// Python's pefile, read the synthetic executable and dist/Tarvolin.exe; what
// they report must agree with the project's own reader, field by field.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/pe/exe_under_test.h"
#include "tools/mkexe/pe_reader.h"
#include "tools/mkexe/version_block.h"

namespace tv::pe::test {
namespace {

// Runs a reader in the C locale, so that what it prints is never translated.
bool RunCommand(const std::string& command, std::string* out) {
  // The shell applies the LC_ALL assignment to this command alone. The pipe carries standard
  // output; what the reader writes to standard error goes to the test's own and is not collected
  // in out.
  FILE* pipe = popen(("LC_ALL=C " + command).c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
  // pclose gives the wait status, which is zero only when the command exited with 0. For a program
  // that is not installed the shell exits with 127, so the result is false.
  return pclose(pipe) == 0;
}

// Plain ASCII passes through and each UTF-16 unit outside it becomes one '?', so a character
// stored as a surrogate pair gives two.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Joins the value's bytes in pairs, low byte first, and drops zero units, so terminators and
// padding do not show: 41 00 42 00 00 00 gives "AB". An odd last byte is left out.
std::u16string TextValue(const VersionNode& n) {
  std::u16string s;
  for (size_t i = 0; i + 1 < n.value.size(); i += 2)
    if (char16_t c = static_cast<char16_t>(n.value[i] | (n.value[i + 1] << 8))) s.push_back(c);
  return s;
}

// What the project's reader sees, in the shape pefile_dump.py prints.
class OwnFacts {
 public:
  // Keeps a reference, not a copy: the PeFile must outlive this object.
  explicit OwnFacts(const PeFile& pe) : pe_(pe) {}

  std::string Headers() const {
    const PeHeaders& h = pe_.headers;
    std::ostringstream o;
    o << "file " << h.machine << " " << h.sectionCount << " " << h.characteristics << "\n";
    o << "optional " << h.magic << " " << h.entryRva << " " << h.imageBase << " "
      << h.sectionAlignment << " " << h.fileAlignment << " " << h.osMajor << " " << h.osMinor << " "
      << h.imageMajor << " " << h.imageMinor << " " << h.subsystemMajor << " " << h.subsystemMinor
      << " " << h.sizeOfImage << " " << h.sizeOfHeaders << " " << h.checksum << " " << h.subsystem
      << " " << h.dllCharacteristics << " " << h.stackReserve << " " << h.stackCommit << " "
      << h.heapReserve << " " << h.heapCommit << " " << h.directoryCount << "\n";
    for (uint32_t i = 0; i < kDirectoryCount; ++i)
      o << "directory " << i << " " << h.directories[i].rva << " " << h.directories[i].size << "\n";
    return o.str();
  }
  std::string Sections() const {
    std::ostringstream o;
    for (const PeSectionHeader& s : pe_.sections)
      o << "section " << s.name << " " << s.rva << " " << s.virtualSize << " " << s.rawPointer
        << " " << s.rawSize << " " << s.characteristics << "\n";
    return o.str();
  }
  std::string Imports() const {
    std::vector<ImportedLibraryView> libs;
    FormatError err;
    // EXPECT_TRUE, since gtest's ASSERT macros need a function returning void. After a failure the
    // text is still built from whatever was read, and the test is already marked as failed.
    EXPECT_TRUE(ReadImports(pe_, &libs, &err)) << err.Message();
    std::ostringstream o;
    for (const auto& lib : libs)
      for (const auto& f : lib.functions) o << "import " << lib.name << " " << f.name << "\n";
    return o.str();
  }
  // Leaves the parsed tree with the caller, because Version works on the same leaves; this call
  // must therefore come before Version.
  std::string Resources(ResourceTreeView* tree) const {
    FormatError err;
    EXPECT_TRUE(ReadResources(pe_, tree, &err)) << err.Message();
    std::ostringstream o;
    for (const auto& l : tree->leaves)
      o << "resource " << l.type << " " << l.id << " " << l.language << " " << l.dataRva << " "
        << l.size << " " << l.codePage << "\n";
    return o.str();
  }
  std::string Version(const ResourceTreeView& tree) const {
    std::ostringstream o;
    for (const auto& l : tree.leaves) {
      if (l.type != kRtVersion) continue;
      VersionNode root;
      FormatError err;
      EXPECT_TRUE(ReadVersionNode(l.data, &root, &err)) << err.Message();
      // The root's value is printed as 32-bit words without naming the fields: the 52-byte fixed
      // information gives 13 numbers after "fixed".
      o << "fixed";
      for (size_t i = 0; i + 4 <= root.value.size(); i += 4)
        o << " " << ByteCursor::Load32(root.value.data() + i);
      o << "\n";
      for (const VersionNode& info : root.children) {
        for (const VersionNode& table : info.children) {
          // The two kinds of block nest differently. Under StringFileInfo each child is a table
          // whose own children are the strings; elsewhere the child itself holds a language and
          // code page pair, and a value that is not four bytes long prints nothing.
          if (info.key == u"StringFileInfo") {
            for (const VersionNode& s : table.children)
              o << "string " << Utf8(table.key) << " " << Utf8(s.key) << " " << Utf8(TextValue(s))
                << "\n";
          } else if (table.value.size() == 4) {
            char pair[32];
            // Shift binds tighter than or, so each pair joins low byte first: 09 04 B0 04 prints
            // as 0x0409 0x04b0.
            std::snprintf(pair, sizeof pair, "0x%04x 0x%04x", table.value[0] | table.value[1] << 8,
                          table.value[2] | table.value[3] << 8);
            o << "var " << Utf8(table.key) << " " << pair << "\n";
          }
        }
      }
    }
    return o.str();
  }

 private:
  const PeFile& pe_;
};

// llvm-readobj's "Key: Value" and "Key [ (0x...)" (flag sets) lines,
// trimmed, in output order.
std::vector<std::pair<std::string, std::string>> KeyValues(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t start = line.find_first_not_of(' ');
    // Splits at the first ": ", so a value may contain another one. For a flag set the split is
    // the space before the bracket, and skipping one character leaves "[ (0x10F)" as the value,
    // which Number can read.
    size_t split = line.find(": "), skip = 2;
    if (split == std::string::npos) split = line.find(" [ ("), skip = 1;
    if (start == std::string::npos || split == std::string::npos || split < start) continue;
    out.emplace_back(line.substr(start, split - start), line.substr(split + skip));
  }
  return out;
}

// "0x1000", "4096", "IMAGE_FILE_MACHINE_I386 (0x14C)", "[ (0x10F)", "(ID 3)".
uint64_t Number(const std::string& value) {
  // The last parenthesis wins, so a symbolic name before it is ignored, and strtoull stops at the
  // closing one. Base 0 takes 0x as hexadecimal: "IMAGE_FILE_MACHINE_I386 (0x14C)" gives 332. Text
  // that does not start with a number gives 0.
  size_t open = value.rfind('(');
  std::string digits = open == std::string::npos ? value : value.substr(open + 1);
  if (digits.compare(0, 3, "ID ") == 0) digits = digits.substr(3);
  return std::strtoull(digits.c_str(), nullptr, 0);
}

// The facts llvm-readobj gives, in pefile_dump.py's shape where they
// overlap: file header, sections, imports, resources.
struct LlvmFacts {
  std::map<std::string, std::vector<uint64_t>> numbers;  // every numeric key, in order
  std::string sections, imports, resources;
};

LlvmFacts ParseLlvm(const std::string& text) {
  LlvmFacts f;
  std::vector<std::string> names;
  std::string library, type, id, language, rva, size;
  for (const auto& [key, value] : KeyValues(text)) {
    // Recorded before the key is interpreted, with plain text counting as 0, so a position in
    // numbers[key] is the occurrence of that key in the whole output.
    f.numbers[key].push_back(Number(value));
    // Sections, numbered resources and imported libraries all print a Name; the first character
    // tells them apart. Reading value[0] of an empty string is defined and gives a null character.
    if (key == "Name" && value.size() > 1 && value[0] == '.') {
      names.push_back(value.substr(0, value.find(' ')));
    } else if (key == "Name" && value[0] == '(') {
      id = std::to_string(Number(value));
    } else if (key == "Name") {
      library = value;
    } else if (key == "Symbol") {
      f.imports += "import " + library + " " + value.substr(0, value.find(' ')) + "\n";
    } else if (key == "Type") {
      type = std::to_string(Number(value));
    } else if (key == "Language") {
      language = std::to_string(Number(value));
    } else if (key == "DataRVA") {
      rva = std::to_string(Number(value));
    } else if (key == "DataSize") {
      size = std::to_string(Number(value));
    } else if (key == "Codepage") {
      // Codepage comes after DataRVA and DataSize, so the line is put together here; doing it
      // earlier would take the address or size of the previous leaf.
      f.resources += "resource " + type + " " + id + " " + language + " " + rva + " " + size + " " +
                     std::to_string(Number(value)) + "\n";
    }
  }
  // Sections wait until all lines are read, since their fields come after the name. Section i
  // takes entry i of each key; at() throws when one is missing, which gtest reports as a failure.
  for (size_t i = 0; i < names.size(); ++i) {
    f.sections += "section " + names[i];
    for (const char* k : {"VirtualAddress", "VirtualSize", "PointerToRawData", "RawDataSize"})
      f.sections += " " + std::to_string(f.numbers[k].at(i));
    // The file header's flags are occurrence 0 and the DLL flags occurrence 1, so section 0 starts
    // at 2.
    f.sections += " " + std::to_string(f.numbers["Characteristics"].at(2 + i)) + "\n";
  }
  return f;
}

class IndependentReaders : public ::testing::TestWithParam<ExeSource> {
 protected:
  void SetUp() override {
    t_ = &GetParam()();
    ASSERT_TRUE(t_->problem.empty()) << t_->name << ": " << t_->problem;
    FormatError err;
    ASSERT_TRUE(ReadPe({t_->exe.data(), t_->exe.size()}, &pe_, &err)) << err.Message();
  }
  const ExeUnderTest* t_ = nullptr;
  PeFile pe_;
};

TEST_P(IndependentReaders, PefileAgreesOnEverything) {
  std::string out;
  ASSERT_TRUE(RunCommand(
      std::string(TV_PEFILE_PYTHON) + " " + TV_PEFILE_DUMP + " '" + t_->path + "'", &out))
      << "python3 with pefile (python3-pefile) must run: " << out;
  const OwnFacts own(pe_);
  ResourceTreeView tree;
  // Called on its own line because it fills tree. Inside the sum below the compiler could evaluate
  // Version(tree) first and find no leaves.
  const std::string resources = own.Resources(&tree);
  // The whole text is compared at once, so the script must print these parts in the same order,
  // and an extra line on either side fails.
  EXPECT_EQ(out, own.Headers() + own.Sections() + own.Imports() + resources + own.Version(tree));
}

TEST_P(IndependentReaders, LlvmReadobjAgreesOnHeadersSectionsImportsAndResources) {
  std::string out;
  ASSERT_TRUE(RunCommand(std::string(TV_LLVM_READOBJ) +
                             " --file-headers --sections --coff-imports --coff-resources '" +
                             t_->path + "'",
                         &out))
      << "llvm-readobj (package llvm) must run";
  LlvmFacts llvm = ParseLlvm(out);
  const PeHeaders& h = pe_.headers;
  // The occurrence picks among repeated keys, as for the two kinds of Characteristics. The last
  // seven rows expect zero: an executable with a relocation, export, debug, TLS, certificate,
  // delay-import or bound-import table fails the test.
  const struct {
    const char* key;
    size_t occurrence;
    uint64_t own;
  } fields[] = {
      {"Machine", 0, h.machine},
      {"SectionCount", 0, h.sectionCount},
      {"Characteristics", 0, h.characteristics},
      {"Characteristics", 1, h.dllCharacteristics},
      {"AddressOfEntryPoint", 0, h.entryRva},
      {"BaseOfCode", 0, h.baseOfCode},
      {"ImageBase", 0, h.imageBase},
      {"SectionAlignment", 0, h.sectionAlignment},
      {"FileAlignment", 0, h.fileAlignment},
      {"MajorOperatingSystemVersion", 0, h.osMajor},
      {"MinorOperatingSystemVersion", 0, h.osMinor},
      {"MajorImageVersion", 0, h.imageMajor},
      {"MinorImageVersion", 0, h.imageMinor},
      {"MajorSubsystemVersion", 0, h.subsystemMajor},
      {"MinorSubsystemVersion", 0, h.subsystemMinor},
      {"SizeOfImage", 0, h.sizeOfImage},
      {"SizeOfHeaders", 0, h.sizeOfHeaders},
      {"Subsystem", 0, h.subsystem},
      {"SizeOfStackReserve", 0, h.stackReserve},
      {"SizeOfStackCommit", 0, h.stackCommit},
      {"SizeOfHeapReserve", 0, h.heapReserve},
      {"SizeOfHeapCommit", 0, h.heapCommit},
      {"NumberOfRvaAndSize", 0, h.directoryCount},
      {"ImportTableRVA", 0, h.directories[kDirImport].rva},
      {"ImportTableSize", 0, h.directories[kDirImport].size},
      {"ResourceTableRVA", 0, h.directories[kDirResource].rva},
      {"ResourceTableSize", 0, h.directories[kDirResource].size},
      {"IATRVA", 0, h.directories[kDirIat].rva},
      {"IATSize", 0, h.directories[kDirIat].size},
      {"BaseRelocationTableRVA", 0, 0},
      {"ExportTableRVA", 0, 0},
      {"DebugRVA", 0, 0},
      {"TLSTableRVA", 0, 0},
      {"CertificateTableRVA", 0, 0},
      {"DelayImportDescriptorRVA", 0, 0},
      {"BoundImportRVA", 0, 0},
  };
  for (const auto& f : fields) {
    // operator[] adds an empty list for an absent key, so the size check has to come before the
    // indexing and is what catches a key that was not printed.
    const auto& seen = llvm.numbers[f.key];
    ASSERT_GT(seen.size(), f.occurrence) << f.key << " missing from llvm-readobj's output";
    EXPECT_EQ(seen[f.occurrence], f.own) << f.key;
  }
  const OwnFacts own(pe_);
  ResourceTreeView tree;
  EXPECT_EQ(llvm.sections, own.Sections());
  EXPECT_EQ(llvm.imports, own.Imports());
  EXPECT_EQ(llvm.resources, own.Resources(&tree));
}

TV_INSTANTIATE_FOR_BOTH_EXECUTABLES(IndependentReaders);

}  // namespace
}  // namespace tv::pe::test
