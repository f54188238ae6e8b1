// Whole-file access for the settings file. Paths are UTF-16 (converted from
// the image's GBK texts by the caller).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv::rt::win32 {

// Files larger than this are not read: a settings file is a few hundred bytes.
constexpr uint64_t kMaxReadFile = 16u << 20;

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* out);

// Writes the bytes to a new file beside `path`, then moves it over `path` in
// one step: a failure at any point leaves the old file whole.
bool ReplaceFileContents(const std::wstring& path, const std::vector<uint8_t>& bytes);

}  // namespace tv::rt::win32
