/*
 * Reads a file whole into memory and replaces a file's contents by way of a temporary file.
 * Writing goes to the temporary file first, is flushed to disk, and only then takes over the
 * target's name. Failures come back as false.
 */
#include "runtime/win32/files.h"

#include <algorithm>

#include "runtime/win32/handles.h"

namespace tv::rt::win32 {
namespace {

std::wstring DirectoryOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  // For "C:\a.ini" the slash is at 2, so "C:\" is kept; a bare "C:" would mean the drive's current
  // directory.
  if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);  // a root
  return path.substr(0, slash);
}

bool WriteAll(HANDLE file, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
      return false;
    done += written;
  }
  return FlushFileBuffers(file) != 0;
}

}  // namespace

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* out) {
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<uint64_t>(size.QuadPart) > kMaxReadFile)
    return false;
  out->assign(static_cast<size_t>(size.QuadPart), 0);
  size_t done = 0;
  while (done < out->size()) {
    DWORD read = 0;
    // The size check above caps this at 16 MiB, so the cast to DWORD loses nothing.
    const DWORD want = static_cast<DWORD>(out->size() - done);
    if (!ReadFile(file.get(), out->data() + done, want, &read, nullptr)) return false;
    if (read == 0) break;  // the file shrank meanwhile
    done += read;
  }
  // Drops the zero filling left when fewer bytes arrived than the size promised.
  out->resize(done);
  return true;
}

bool ReplaceFileContents(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  wchar_t temp[MAX_PATH + 1] = {};
  const std::wstring directory = DirectoryOf(path);
  // With 0 as its number, this call also creates the file, so every later failure must delete it.
  if (!GetTempFileNameW(directory.c_str(), L"tv", 0, temp)) return false;
  bool written;
  {
    // The block closes the handle before the move, which would fail while the file is open without
    // sharing.
    UniqueFile file(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    written = file && WriteAll(file.get(), bytes);
  }
  if (written &&
      MoveFileExW(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileW(temp);
  return false;
}

}  // namespace tv::rt::win32
