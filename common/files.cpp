/*
 * Moves whole files between disk and a byte vector, in binary mode so no byte is translated.
 */
#include "common/files.h"

#include <fstream>
#include <iterator>

namespace tv {

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes buffered bytes, so a late write error still shows in the state returned below.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace tv
