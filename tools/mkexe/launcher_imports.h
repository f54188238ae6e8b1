// The Windows functions the launcher imports, by name, library by library in
// the order of the executable's import directory. Nothing else is imported.
#pragma once

#include <string>
#include <vector>

namespace tv::pe {

struct ImportedLibrary {
  std::string name;                    // e.g. "KERNEL32.dll"
  std::vector<std::string> functions;  // imported by name, in slot order
};

const std::vector<ImportedLibrary>& LauncherImports();

}  // namespace tv::pe
