// Runs one launcher case under Wine and reports what a person would see.
//
//   launcher_probe.exe [--hkcu STATE] [--hklm STATE] -- EXE
//
// First it puts the install key "Software\Halyard\Rt\Install" into a known
// state: removed under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, then created
// again as STATE says: "key" (the key without values), "sz:HEX" (a "Path"
// value of type REG_SZ holding the bytes HEX plus a terminator) or "bin:HEX"
// (a "Path" value of type REG_BINARY holding exactly the bytes HEX, no
// terminator). Then it starts EXE (in the probe's own current directory),
// reports every message box the process shows ("box caption=... text=...")
// and closes it with OK, and finally prints "exit=XXXXXXXX" and ends with the
// process's exit code. The probe is linked at a base of its own so that the
// relay trace of the launcher (image base 0x400000) is told apart from it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

const char kInstallKey[] = "Software\\Halyard\\Rt\\Install";
constexpr DWORD kPollMs = 50;
constexpr DWORD kGiveUpMs = 120000;  // a hung case ends the run instead of hanging the test

bool DecodeHex(const char* hex, std::vector<BYTE>* out) {
  size_t n = std::strlen(hex);
  if (n % 2 != 0) return false;
  for (size_t i = 0; i < n; i += 2) {
    unsigned v = 0;
    if (std::sscanf(hex + i, "%2x", &v) != 1) return false;
    out->push_back(static_cast<BYTE>(v));
  }
  return true;
}

void RemoveKey(HKEY root) { RegDeleteKeyA(root, kInstallKey); }

bool SetKey(HKEY root, const char* spec) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, kInstallKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != 0)
    return false;
  bool ok = true;
  std::vector<BYTE> bytes;
  if (std::strncmp(spec, "sz:", 3) == 0 && DecodeHex(spec + 3, &bytes)) {
    bytes.push_back(0);
    ok =
        RegSetValueExA(key, "Path", 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())) == 0;
  } else if (std::strncmp(spec, "bin:", 4) == 0 && DecodeHex(spec + 4, &bytes)) {
    ok = RegSetValueExA(key, "Path", 0, REG_BINARY, bytes.data(),
                        static_cast<DWORD>(bytes.size())) == 0;
  } else {
    ok = std::strcmp(spec, "key") == 0;
  }
  RegCloseKey(key);
  return ok;
}

struct BoxSearch {
  DWORD processId;
  std::set<HWND>* seen;
};

BOOL CALLBACK CollectStaticText(HWND child, LPARAM param) {
  char cls[64] = {}, text[512] = {};
  GetClassNameA(child, cls, sizeof cls);
  GetWindowTextA(child, text, sizeof text);
  if (lstrcmpiA(cls, "Static") == 0 && text[0] != '\0')
    *reinterpret_cast<std::string*>(param) += text;
  return TRUE;
}

BOOL CALLBACK ReportBox(HWND window, LPARAM param) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(param);
  DWORD owner = 0;
  char cls[64] = {}, caption[256] = {};
  GetWindowThreadProcessId(window, &owner);
  GetClassNameA(window, cls, sizeof cls);
  if (owner != search->processId || std::strcmp(cls, "#32770") != 0 || !IsWindowVisible(window) ||
      search->seen->count(window) != 0)
    return TRUE;
  search->seen->insert(window);
  GetWindowTextA(window, caption, sizeof caption);
  std::string text;
  EnumChildWindows(window, CollectStaticText, reinterpret_cast<LPARAM>(&text));
  std::printf("box caption=%s text=%s\n", caption, text.c_str());
  std::fflush(stdout);
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  return TRUE;
}

DWORD RunAndWatch(const char* exe) {
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::string commandLine = std::string("\"") + exe + "\"";
  if (!CreateProcessA(exe, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    std::printf("probe: cannot start %s (error %lu)\n", exe, GetLastError());
    return 0xDEADBEEF;
  }
  std::set<HWND> seen;
  BoxSearch search{pi.dwProcessId, &seen};
  DWORD waited = 0;
  while (WaitForSingleObject(pi.hProcess, kPollMs) == WAIT_TIMEOUT) {
    EnumWindows(ReportBox, reinterpret_cast<LPARAM>(&search));
    if ((waited += kPollMs) >= kGiveUpMs) {
      std::printf("probe: gave up waiting, ending the process\n");
      TerminateProcess(pi.hProcess, 0xDEADBEEF);
      WaitForSingleObject(pi.hProcess, INFINITE);
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const char* hkcu = nullptr;
  const char* hklm = nullptr;
  int i = 1;
  for (; i + 1 < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
    if (std::strcmp(argv[i], "--hkcu") == 0)
      hkcu = argv[i + 1];
    else if (std::strcmp(argv[i], "--hklm") == 0)
      hklm = argv[i + 1];
    else
      break;
  }
  if (i + 2 != argc || std::strcmp(argv[i], "--") != 0) {
    std::fprintf(stderr, "usage: launcher_probe [--hkcu STATE] [--hklm STATE] -- EXE\n");
    return 2;
  }
  RemoveKey(HKEY_CURRENT_USER);
  RemoveKey(HKEY_LOCAL_MACHINE);
  if ((hkcu && !SetKey(HKEY_CURRENT_USER, hkcu)) || (hklm && !SetKey(HKEY_LOCAL_MACHINE, hklm))) {
    std::fprintf(stderr, "probe: cannot set up the install key\n");
    return 2;
  }
  DWORD code = RunAndWatch(argv[i + 1]);
  std::printf("exit=%08lX\n", code);
  std::fflush(stdout);
  return static_cast<int>(code);
}
