// Fuzz target: the settings file (set.ini) reader and writer. The input is
// the file; its last byte picks the section, key and value to store. After a
// store, the stored value reads back exactly (blanks and quotes around it
// included), storing it again changes nothing, and every other key of the
// section reads as before.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/settings_file.h"

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace {

const char* const kSections[] = {"\xb8\xc4\xbc\xfc", "s", "S"};                   // 改键
const char* const kKeys[] = {"\xd1\xa1\xd4\xf1\xcb\xf9\xd3\xd0\xb5\xa5\xce\xbb",  // 选择所有单位
                             "k", "K", "key"};
// Values with blanks and quotes around them too: they must read back as well.
const char* const kValues[] = {"",     "Q", "\xba\xf6", "a b",   "=x",  " ",    "\t",    " a",
                               "a b ", "'", "\"",       "\"x\"", "'q'", "\"x'", "\" \"", " \"x\" "};
constexpr size_t kValueCount = sizeof kValues / sizeof kValues[0];

std::string Read(const std::vector<uint8_t>& file, const char* section, const char* key,
                 bool* found) {
  std::string value;
  *found = tv::rt::FindSetting({file.data(), file.size()}, section, key, &value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  const uint8_t pick = size > 0 ? data[size - 1] : 0;
  const char* section = kSections[pick % 3];
  const char* key = kKeys[(pick / 3) % 4];
  const char* value = kValues[(pick / 12) % kValueCount];
  if (!tv::rt::CanStoreSetting(section, key, value)) return 0;

  bool found = false;
  for (const char* k : kKeys) Read(file, section, k, &found);
  const std::vector<uint8_t> stored = tv::rt::StoreSetting({data, size}, section, key, value);
  if (Read(stored, section, key, &found) != value || !found) __builtin_trap();
  if (tv::rt::StoreSetting({stored.data(), stored.size()}, section, key, value) != stored)
    __builtin_trap();
  for (const char* other : kKeys) {
    if (std::string(other).size() == std::string(key).size() &&
        (other[0] | 0x20) == (key[0] | 0x20))
      continue;  // the same key, by the case rule
    bool before = false, after = false;
    const std::string old = Read(file, section, other, &before);
    if (Read(stored, section, other, &after) != old || before != after) __builtin_trap();
  }
  return 0;
}
