#include "runtime/win32/program_folder.h"

#include <utility>

#include "runtime/core/folder_path.h"
#include "runtime/win32/gbk_text.h"
#include "runtime/win32/win32.h"

namespace tv::rt::win32 {
namespace {

std::wstring ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
}

}  // namespace

ProgramFolder::ProgramFolder(std::wstring folder)
    : folder_(std::move(folder)), text_(WideToGbk(folder_)) {}

// The executable's directory without its trailing separator ("C:" for a
// program in a drive's root, so "\set.ini" can be joined to it).
ProgramFolder ProgramFolder::OfExecutable() {
  std::wstring path = ExecutablePath();
  const size_t slash = path.find_last_of(L"\\/");
  path.resize(slash == std::wstring::npos ? 0 : slash);
  return ProgramFolder(std::move(path));
}

std::wstring ProgramFolder::RealPath(const std::string& gbkPath) const {
  std::string rest;
  if (SplitAtFolder(gbkPath, text_, &rest)) return folder_ + GbkToWide(rest);
  return GbkToWide(gbkPath);
}

}  // namespace tv::rt::win32
