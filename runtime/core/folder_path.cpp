#include "runtime/core/folder_path.h"

namespace tv::rt {

// Both texts are GBK. `folder` is whole characters, so where the path holds
// the same bytes it ends on a character boundary too, and the byte after it
// begins a character: a '\' there is a separator, never a trail byte.
bool SplitAtFolder(const std::string& path, const std::string& folder, std::string* rest) {
  if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
  if (path.size() > folder.size()) {
    const char next = path[folder.size()];
    if (next != '\\' && next != '/') return false;
  }
  *rest = path.substr(folder.size());
  return true;
}

}  // namespace tv::rt
