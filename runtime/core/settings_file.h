// The settings file behind kcore commands 0x8c8 (read) and 0x8cc (write):
// the layout of Windows private-profile files, worked on GBK bytes directly
// so that a file reads the same on every Windows locale.
//
//   [section]        a section line (blanks around the name are ignored)
//   key=value        an entry of the section above it (blanks around key
//                    and value are ignored)
//   key="value"      the same; one pair of quotes, double or single, that
//                    encloses the value after the blanks goes too
//   ; comment        kept as it is, never an entry
//
// A write encloses a value in double quotes only when it would not read back
// otherwise: when it begins or ends with a blank, or has two or more
// characters and begins and ends with the same quote. Every other value is
// written as it is, so a file edited by hand stays as its editor wrote it.
//
// Section and key names match without regard to the case of ASCII letters;
// GBK characters match byte for byte. Lines end with CR LF, LF or CR.
// A write changes only the line of the entry it sets (or adds one line, or a
// section line and one line); every other byte of the file stays as it was.
// Lines the write adds end with CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tv::rt {

// The value of `key` in the first entry of that name in a section named
// `section`, without its enclosing quotes; false when there is none.
bool FindSetting(ByteSpan file, const std::string& section, const std::string& key,
                 std::string* value);

// Whether a section name, key and value can be stored: names must be
// non-empty, no text may hold a line break, a key no '=' and a section no
// ']', and names may not begin or end with blanks (they would not read back).
bool CanStoreSetting(const std::string& section, const std::string& key, const std::string& value);

// Sets `key` in `section` to `value` (in quotes where it needs them):
// replaces the value of the entry that FindSetting would read, or adds
// "key=value" after the last non-blank line of the first such section, or
// adds the section at the end of the file. The arguments must pass
// CanStoreSetting.
std::vector<uint8_t> StoreSetting(ByteSpan file, const std::string& section, const std::string& key,
                                  const std::string& value);

}  // namespace tv::rt
