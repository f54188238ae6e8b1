// Whole-file reads and writes for the build tools and tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv {

// Reads the whole file; false when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out);
// Writes the bytes as the whole file; false on any failure.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace tv
