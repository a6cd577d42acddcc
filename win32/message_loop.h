// The user-interface thread's message loop. One hook sees every message taken
// from the queue before it is translated and dispatched, as an application's
// message hook does; both the main loop and the dispatching waits run it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace velmar::win32 {

// Returns true when it has handled the message itself (it is then not
// dispatched).
using MessageHook = std::function<bool(MSG& msg)>;
void SetMessageHook(MessageHook hook);

// Handles every message already waiting, then returns. False when WM_QUIT was
// taken; it is posted again so that the main loop ends too.
bool DispatchWaiting();

// Runs until WM_QUIT; returns its exit code. Before each wait it shows the
// error boxes queued meanwhile.
int RunMessageLoop();
// Runs until done() holds after a message was handled (or WM_QUIT).
void RunMessageLoop(const std::function<bool()>& done);

// Error boxes open only from the main loop, one at a time: never inside a
// wait that dispatches messages, inside the link thread's hand-over or
// inside another box, where a modal loop would replay queued input or keep
// a waiting thread or peer waiting on the user. All of it runs on the
// user-interface thread.
//
// The box itself (modal; returns when dismissed).
void SetErrorBox(std::function<void(const std::string& message)> show);
// Queues the message for the main loop and wakes it through `wake`. A
// message already waiting or showing is not queued again, and at most a few
// wait; a flood of failures gives one box for each distinct message.
void QueueErrorBox(HWND wake, const std::string& message);
// Shows the box now when it may open here, else queues it as above.
void ShowErrorBox(HWND wake, const std::string& message);

// While one lives, boxes wait for the main loop.
class DeferErrorBoxes {
 public:
  DeferErrorBoxes();
  ~DeferErrorBoxes();
  DeferErrorBoxes(const DeferErrorBoxes&) = delete;
  DeferErrorBoxes& operator=(const DeferErrorBoxes&) = delete;
};

}  // namespace velmar::win32
