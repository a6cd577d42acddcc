// The user-interface thread's message loop. One hook sees every message taken
// from the queue before it is translated and dispatched, as an application's
// message hook does; both the main loop and the dispatching waits run it.
#pragma once

#include <windows.h>

#include <functional>

namespace velmar::win32 {

// Returns true when it has handled the message itself (it is then not
// dispatched).
using MessageHook = std::function<bool(MSG& msg)>;
void SetMessageHook(MessageHook hook);

// Handles every message already waiting, then returns. False when WM_QUIT was
// taken; it is posted again so that the main loop ends too.
bool DispatchWaiting();

// Runs until WM_QUIT; returns its exit code.
int RunMessageLoop();
// Runs until done() holds after a message was handled (or WM_QUIT).
void RunMessageLoop(const std::function<bool()>& done);

}  // namespace velmar::win32
