// The one way the Win32 side of the runtime includes <windows.h>: Vista-level
// declarations, wide-character functions named explicitly (never the ANSI
// ones, whose code page depends on the machine; UNICODE makes the generic
// names wide too), no min/max macros.
#pragma once

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#ifndef WINVER
#define WINVER 0x0600
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, which they need: the shell's notification area and MCI.
#include <mmsystem.h>
#include <shellapi.h>

// The runtime's Platform has a member of this name; the Win32 function of the
// same name is never used here.
#undef ReplaceFile

// The module (kcore.rtm itself) that owns the runtime's window classes.
extern "C" IMAGE_DOS_HEADER __ImageBase;
inline HINSTANCE ThisModule() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

// Registers one of the runtime's window classes the first time it is asked
// for (a null background leaves the painting to the window). True when the
// class exists.
inline bool RegisterClassOnce(const wchar_t* name, WNDPROC proc, HBRUSH background) {
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(ThisModule(), name, &existing)) return true;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = ThisModule();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}
