#include "runtime/win32/message_pump.h"

namespace tv::rt::win32 {
namespace {

// Set once a dispatch step has taken WM_QUIT off the queue. The quit is kept
// here rather than posted again: a posted-again quit wakes every wait at
// once, so the rest of a running action would spin instead of waiting.
bool g_quitting = false;

void DispatchOne(const MSG& message, ThreadMessageHandler* handler) {
  if (!message.hwnd && handler) {
    handler->ThreadMessage(message);
    return;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

void RunMessageLoop(ThreadMessageHandler* handler) {
  MSG message;
  while (!g_quitting) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) return;  // WM_QUIT, or a failure that would repeat forever
    DispatchOne(message, handler);
  }
}

bool DispatchWaitingMessages(ThreadMessageHandler* handler) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      g_quitting = true;
      break;
    }
    DispatchOne(message, handler);
  }
  return g_quitting;
}

void PauseDispatching(uint32_t milliseconds, ThreadMessageHandler* handler) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  while (!g_quitting) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return;
    const DWORD result =
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    if (result != WAIT_OBJECT_0) return;  // time is up (or the wait failed)
    if (DispatchWaitingMessages(handler)) return;
  }
}

}  // namespace tv::rt::win32
