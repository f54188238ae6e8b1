/*
 * Keeps the import list in a function-local static, built on the first call, so every caller gets
 * a reference to the same list.
 */
#include "tools/mkexe/launcher_imports.h"

namespace tv::pe {

const std::vector<ImportedLibrary>& LauncherImports() {
  static const std::vector<ImportedLibrary> imports = {
      {"USER32.dll", {"MessageBoxA"}},
      {"KERNEL32.dll",
       {"GetModuleFileNameA", "LoadLibraryA", "GetProcAddress", "FreeLibrary", "lstrcatA",
        "lstrlenA", "ExitProcess"}},
      {"ADVAPI32.dll", {"RegOpenKeyExA", "RegQueryValueExA", "RegCloseKey"}},
  };
  return imports;
}

}  // namespace tv::pe
