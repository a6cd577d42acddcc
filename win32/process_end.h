// The end of a program that owns a link thread. The process ends only once
// that thread has stopped, closed the adapter and been joined: a thread still
// running while the process takes itself down (its DLLs, its static objects,
// the thread's own exit cut short) can crash the process on its way out, and
// the exit code would then be the crash's, not the program's.
#pragma once

#include <cstdint>

#include "link/usb_thread.h"

namespace velmar::win32 {

// The longest a program waits for its link thread: the thread's last calls
// (a waiting payload, the latency timer put back, the close) are each
// bounded by the driver's time-outs.
constexpr std::uint32_t kLinkEndMs = 5000;

// Asks thread to stop (null: none was made) and joins it. False when it
// still runs after kLinkEndMs: it hangs inside a driver call.
bool StopLinkThread(USBThread* thread);

// What WinMain returns: code. A link thread that could not be joined is
// left behind by ending the process here with code, so that no static
// destructor and no DLL's detach runs beside it.
int EndProcess(int code, bool link_joined);

}  // namespace velmar::win32
