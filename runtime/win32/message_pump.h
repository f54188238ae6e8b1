// The thread's message handling: the main loop (service slot 10), the
// dispatch step the image's timed wait calls (kcore 0x350) and the pause of
// misc 0x1c. All may run nested inside each other's handlers, to any depth.
//
// Messages without a window (a hotkey registered without one) go to the
// given handler instead of DispatchMessage.
#pragma once

#include <cstdint>

#include "runtime/win32/win32.h"

namespace tv::rt::win32 {

class ThreadMessageHandler {
 public:
  virtual void ThreadMessage(const MSG& message) = 0;

 protected:
  ~ThreadMessageHandler() = default;
};

// Runs until WM_QUIT (or until GetMessage fails), also when a dispatch step
// nested inside it took the quit.
void RunMessageLoop(ThreadMessageHandler* handler);

// Dispatches every waiting message, then returns. A WM_QUIT met here is kept
// (not posted again, which would wake every later wait at once) and ends the
// main loop once control is back there. Returns true once the program is
// quitting.
bool DispatchWaitingMessages(ThreadMessageHandler* handler);

// Lets `milliseconds` pass while dispatching messages as they come. Ends
// early when the program is quitting.
void PauseDispatching(uint32_t milliseconds, ThreadMessageHandler* handler);

}  // namespace tv::rt::win32
