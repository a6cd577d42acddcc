#include "win32/message_loop.h"

namespace velmar::win32 {

namespace {

MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}

void Handle(MSG& msg) {
  if (Hook() && Hook()(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

}  // namespace

void SetMessageHook(MessageHook hook) { Hook() = std::move(hook); }

bool DispatchWaiting() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    Handle(msg);
  }
  return true;
}

int RunMessageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) Handle(msg);
  return static_cast<int>(msg.wParam);
}

void RunMessageLoop(const std::function<bool()>& done) {
  MSG msg;
  while (!done() && GetMessageW(&msg, nullptr, 0, 0) > 0) Handle(msg);
}

}  // namespace velmar::win32
