// The kcore commands that need no system: the first character's code (0x144)
// and the settings file (0x8c8 read, 0x8cc write). The platform serves the
// rest.
#include <vector>

#include "runtime/core/gbk.h"
#include "runtime/core/runtime.h"
#include "runtime/core/settings_file.h"

namespace tv::rt {

uint32_t Runtime::KcoreCommand(uint32_t command, const ArgList& args) {
  switch (command) {
    case kCmdCharCode:
      return FirstCharacterCode(args.Text(0));
    case kCmdReadSetting:
      return ReadSetting(args);
    case kCmdWriteSetting:
      return WriteSetting(args);
    default:
      return platform_->KcoreCommand(command, args);
  }
}

// (path, section, key, no default) -> a new text: the value, or the empty
// text for a missing file, section or key.
uint32_t Runtime::ReadSetting(const ArgList& args) {
  std::vector<uint8_t> file;
  std::string value;
  if (platform_->ReadWholeFile(args.Text(0), &file))
    FindSetting(ByteSpan{file.data(), file.size()}, args.Text(1), args.Text(2), &value);
  return NewText(value);
}

// (path, section, key, value) -> 1 when the file now holds the value, else
// 0. The whole file is rewritten at once, so a failed write loses nothing; a
// file that exists but cannot be read is left alone.
uint32_t Runtime::WriteSetting(const ArgList& args) {
  const std::string path = args.Text(0), section = args.Text(1), key = args.Text(2),
                    value = args.Text(3);
  if (!CanStoreSetting(section, key, value)) {
    Trace("%s  settings write refused: a name or value the file cannot hold", Indent().c_str());
    return 0;
  }
  std::vector<uint8_t> file;
  if (!platform_->ReadWholeFile(path, &file)) {
    if (platform_->FileExists(path)) {
      Trace("%s  settings write refused: the file exists but cannot be read", Indent().c_str());
      return 0;
    }
    file.clear();
  }
  const std::vector<uint8_t> updated =
      StoreSetting(ByteSpan{file.data(), file.size()}, section, key, value);
  return platform_->ReplaceFile(path, updated) ? 1 : 0;
}

}  // namespace tv::rt
