/*
 * Builds the executable in three steps: ReadInputs checks and collects the inputs, LayOut gives
 * every section its address and contents, and WritePe turns the result into bytes. Addresses are
 * settled before the launcher's references are patched, and the patched code is then copied into
 * its section. Problems from the inputs are gathered in one list, and layout starts only when
 * there are none.
 */
#include "tools/mkexe/exe_builder.h"

#include "tools/mkexe/coff_reader.h"
#include "tools/mkexe/launcher_object.h"
#include "tools/mkexe/pe_writer.h"
#include "tools/mkexe/program_resources.h"
#include "tools/mkexe/rdata_section.h"

namespace tv::pe {
namespace {

constexpr size_t kMaxImageBytes = 0x10000000;  // far above any real image

// The image is a view of the caller's bytes, which must stay alive until LayOut has copied them.
struct Inputs {
  LauncherObject launcher;
  ProgramIcon icon;
  ByteSpan image;
};

// A malformed object yields one problem, as ReadCoff stops at the first; a readable one can yield
// several from the classification.
bool ReadLauncher(ByteSpan bytes, LauncherObject* out, std::vector<std::string>* problems) {
  CoffObject obj;
  FormatError err;
  if (!ReadCoff(bytes, &obj, &err)) {
    problems->push_back("launcher object: " + err.Message());
    return false;
  }
  return ClassifyLauncherObject(obj, LauncherImports(), out, problems);
}

// Checks all three inputs, so that every problem is reported at once.
bool ReadInputs(const ExeInputs& in, Inputs* out, std::vector<std::string>* problems) {
  bool ok = ReadLauncher(in.launcherObject, &out->launcher, problems);
  std::string iconProblem;
  if (!ReadProgramIcon(in.programIcon, &out->icon, &iconProblem)) {
    problems->push_back(iconProblem);
    ok = false;
  }
  if (in.programImage.size == 0 || in.programImage.size > kMaxImageBytes) {
    problems->push_back("program image: it must hold between 1 byte and 256 MiB");
    ok = false;
  }
  out->image = in.programImage;
  return ok;
}

std::vector<uint8_t> PaddedImage(ByteSpan image) {
  std::vector<uint8_t> bytes(image.data, image.data + image.size);
  bytes.resize(AlignUp(static_cast<uint32_t>(bytes.size()), kFileAlignment), 0);
  return bytes;
}

// The size is taken before the bytes are moved away, and serves as the section's virtual size.
PeSection Section(const char* name, uint32_t characteristics, uint32_t rva,
                  std::vector<uint8_t> bytes) {
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  return PeSection{name, characteristics, rva, size, std::move(bytes)};
}

// Lays the sections out one after another; each one's contents depend on
// its own address, which depends only on the sizes before it.
PeFileSpec LayOut(Inputs& in) {
  const uint32_t textRva = kFirstSectionRva;
  const uint32_t rdataRva = NextSectionRva(textRva, static_cast<uint32_t>(in.launcher.code.size()));
  const RdataSection rdata =
      BuildRdata(rdataRva, LauncherImports(), in.launcher.texts, in.launcher.textsAlignment);
  const uint32_t dataRva = NextSectionRva(rdataRva, static_cast<uint32_t>(rdata.bytes.size()));
  std::vector<uint8_t> data = PaddedImage(in.image);
  const uint32_t rsrcRva = NextSectionRva(dataRva, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> rsrc = BuildResourceSection(rsrcRva, ProgramResources(in.icon));

  // Fixups need full virtual addresses, hence the image base added to each; the directories and
  // sections below take addresses relative to it.
  LauncherAddresses at;
  at.code = kImageBase + textRva;
  at.texts = kImageBase + rdata.textsRva;
  at.programImage = kImageBase + dataRva;
  // Accepted import names and the slots in rdata come from the same LauncherImports() list. The
  // lambda refers to the local rdata and must not outlive this function.
  at.importSlot = [&](const std::string& f) { return kImageBase + rdata.slotRva.at(f); };
  // Has to come before the code is copied into .text below, or the section would hold unpatched
  // fields.
  ApplyFixups(at, &in.launcher);

  PeFileSpec spec;
  spec.entryRva = textRva;  // RunLauncher, the first byte of .text
  spec.directories[kDirImport] = {rdata.importDirectoryRva, rdata.importDirectorySize};
  spec.directories[kDirIat] = {rdata.addressTableRva, rdata.addressTableSize};
  // Read the size here, while rsrc still holds its bytes; it is moved into its section further
  // down.
  spec.directories[kDirResource] = {rsrcRva, static_cast<uint32_t>(rsrc.size())};
  spec.sections.push_back(Section(".text", kTextCharacteristics, textRva, in.launcher.code));
  spec.sections.push_back(Section(".rdata", kRdataCharacteristics, rdataRva, rdata.bytes));
  spec.sections.push_back(Section(".data", kDataCharacteristics, dataRva, std::move(data)));
  spec.sections.push_back(Section(".rsrc", kRsrcCharacteristics, rsrcRva, std::move(rsrc)));
  return spec;
}

}  // namespace

// On failure exe is left as it was, and the problems are appended to the caller's list.
bool BuildExecutable(const ExeInputs& in, std::vector<uint8_t>* exe,
                     std::vector<std::string>* problems) {
  Inputs inputs;
  if (!ReadInputs(in, &inputs, problems)) return false;
  *exe = WritePe(LayOut(inputs));
  return true;
}

}  // namespace tv::pe
