/* The launcher: the process entry point of Tarvolin.exe.
 *
 * It finds the language runtime (kcore.rtm beside the executable, else
 * kcore.rtl in the install directory that the registry names), asks the
 * runtime's GetRunEntry(1000) for an entry function and hands that function
 * the address of the program image, which lies at the first byte of .data.
 * Every failure ends in one fixed error box and exit code -1.
 *
 * Freestanding: no C runtime, no start-up code, no libgcc, no globals, nothing
 * on the heap; RunLauncher itself is the process entry point. Built by
 *   i686-w64-mingw32-gcc -c -O2 -ffreestanding -nostdlib -fno-builtin
 *     -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables
 *     -fno-toplevel-reorder -fno-reorder-blocks-and-partition -fno-ident
 *     -fno-jump-tables -fno-tree-loop-distribute-patterns -Wall -Wextra -Werror
 * into one COFF object that is never linked by a system linker: tools/mkexe
 * lays it out, resolves its relocations (the import slots, the texts, the
 * ProgramImage) and requires RunLauncher at the first byte of .text, which
 * -fno-toplevel-reorder guarantees because it is the first routine below.
 */

typedef void* Handle;
typedef unsigned long Dword;

#define WINAPI __attribute__((stdcall))
#define IMPORTED __attribute__((dllimport))

/* The eleven Windows functions the launcher uses, and nothing else. */
IMPORTED int WINAPI MessageBoxA(Handle owner, const char* text, const char* caption, unsigned type);
IMPORTED Dword WINAPI GetModuleFileNameA(Handle module, char* buffer, Dword size);
IMPORTED Handle WINAPI LoadLibraryA(const char* path);
IMPORTED void* WINAPI GetProcAddress(Handle module, const char* name);
IMPORTED int WINAPI FreeLibrary(Handle module);
IMPORTED char* WINAPI lstrcatA(char* text, const char* tail);
IMPORTED int WINAPI lstrlenA(const char* text);
IMPORTED __attribute__((noreturn)) void WINAPI ExitProcess(unsigned exitCode);
IMPORTED long WINAPI RegOpenKeyExA(Handle key, const char* subKey, Dword options, Dword access,
                                   Handle* result);
IMPORTED long WINAPI RegQueryValueExA(Handle key, const char* name, Dword* reserved, Dword* type,
                                      unsigned char* data, Dword* size);
IMPORTED long WINAPI RegCloseKey(Handle key);

/* The program image: the executable writer places its first byte at the
 * first byte of .data. The launcher never reads it, it only passes its
 * address on. */
extern unsigned char ProgramImage[];

#define HKEY_CURRENT_USER ((Handle)0x80000001ul)
#define KEY_READ 0x20019ul
#define MB_OK_ICONHAND 0x10u
#define RUN_ENTRY_SELECTOR 1000u

enum {
  kPathBufferSize = 260,  /* MAX_PATH */
  kModuleNameLimit = 128, /* the size passed to GetModuleFileNameA */
  kUnscannedTail = 6,     /* the scan starts at the sixth character from the end */
  kValueSizeLimit = 259,  /* bytes the registry read may fill, terminator included */
  kRuntimeNameLength = 9, /* "kcore.rtl" */
  /* The install directory with its separator must leave room for
   * "kcore.rtl" and the terminator: 260 - 9 - 1. */
  kInstallDirLimit = kPathBufferSize - kRuntimeNameLength - 1
};

void RunLauncher(void) __attribute__((noreturn, noinline, noclone));
int LoadRuntimeAndRunImage(void) __attribute__((noinline, noclone));
void GetModuleDirectory(char* buffer) __attribute__((noinline, noclone));

/* Calls a runtime function with one 32-bit argument. Whether the runtime's
 * GetRunEntry and entry function remove their argument (stdcall) or leave it
 * to the caller (cdecl) is the runtime's own, so the stack pointer is kept in
 * a register that both conventions preserve and restored after the call. */
static __inline__ __attribute__((always_inline)) void* CallRuntime(void* function, Dword argument) {
  void* result;
  __asm__ __volatile__(
      "movl %%esp, %%esi\n\t"
      "pushl %[argument]\n\t"
      "call *%[function]\n\t"
      "movl %%esi, %%esp"
      : "=a"(result)
      : [function] "r"(function), [argument] "r"(argument)
      : "esi", "ecx", "edx", "memory", "cc");
  return result;
}

/* The process entry point: never returns. */
void RunLauncher(void) { ExitProcess((unsigned)LoadRuntimeAndRunImage()); }

/* Returns -1 after a failure, once the error box is closed. After a
 * successful hand-off it does not return: if the entry function comes back,
 * the process ends here with exit code 0 and the runtime stays loaded. */
int LoadRuntimeAndRunImage(void) {
  char path[kPathBufferSize];
  Handle runtime = 0;
  Handle installKey;
  Dword valueSize;
  long readResult;
  int length;
  int needsSeparator;
  void* getRunEntry;
  void* entry;

  /* The own directory. An empty one (no backslash found) is not tried: a
   * bare "kcore.rtm" would be looked for along the system's search order. */
  GetModuleDirectory(path);
  if (path[0] != '\0') runtime = LoadLibraryA(lstrcatA(path, "kcore.rtm"));

  if (runtime == 0) {
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Halyard\\Rt\\Install", 0, KEY_READ,
                      &installKey) != 0)
      goto fail;
    valueSize = kValueSizeLimit;
    readResult = RegQueryValueExA(installKey, "Path", 0, 0, (unsigned char*)path, &valueSize);
    RegCloseKey(installKey);
    if (readResult != 0 || valueSize > kValueSizeLimit) goto fail;
    /* A value stored without its terminator ends with the bytes read, not
     * with what the buffer held before. */
    path[valueSize] = '\0';
    length = lstrlenA(path);
    /* An empty value names no install directory: it is a failure rather
     * than a bare "kcore.rtl" looked for along the system's search order. */
    if (length == 0) goto fail;
    needsSeparator = path[length - 1] != '\\';
    /* A directory too long to leave room for "kcore.rtl" is a failure. */
    if (length + needsSeparator > kInstallDirLimit) goto fail;
    if (needsSeparator) {
      path[length] = '\\';
      path[length + 1] = '\0';
    }
    runtime = LoadLibraryA(lstrcatA(path, "kcore.rtl"));
    if (runtime == 0) goto fail;
  }

  getRunEntry = GetProcAddress(runtime, "GetRunEntry");
  if (getRunEntry != 0) {
    entry = CallRuntime(getRunEntry, RUN_ENTRY_SELECTOR);
    if (entry != 0) {
      CallRuntime(entry, (Dword)ProgramImage);
      ExitProcess(0);
    }
  }
  FreeLibrary(runtime);

fail:
  MessageBoxA(0, "Not found the runtime library or the runtime library is invalid!", "Error",
              MB_OK_ICONHAND);
  return -1;
}

/* Writes the executable's directory, with its trailing backslash, into the
 * buffer (at least kModuleNameLimit bytes). The last five characters of the
 * file name are never examined, so a file name shorter than five characters
 * yields an ancestor directory. When no backslash lies at or before the
 * start of the scan (no file name, or a very short name in a drive's root),
 * the scan stops at the first byte and the result is the empty text. */
void GetModuleDirectory(char* buffer) {
  Dword count = GetModuleFileNameA(0, buffer, kModuleNameLimit);
  int index;

  if (count > kModuleNameLimit) count = kModuleNameLimit;
  index = (int)count - kUnscannedTail;
  while (index > 0 && buffer[index] != '\\') --index;
  if (index >= 0 && buffer[index] == '\\')
    buffer[index + 1] = '\0';
  else
    buffer[0] = '\0';
}
