#include "win32/message_loop.h"

#include <algorithm>
#include <deque>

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

// A handful of distinct messages is all a user can take in.
constexpr std::size_t kMaxWaitingBoxes = 4;

struct ErrorBoxes {
  std::function<void(const std::string&)> show;
  std::deque<std::string> waiting;
  std::string showing;
  int deferring = 0;  // live DeferErrorBoxes
};

ErrorBoxes& Boxes() {
  static ErrorBoxes boxes;
  return boxes;
}

void Show(const std::string& message) {
  ErrorBoxes& boxes = Boxes();
  if (!boxes.show) return;
  DeferErrorBoxes one_at_a_time;
  boxes.showing = message;
  boxes.show(message);
  boxes.showing.clear();
}

void ShowWaitingBoxes() {
  ErrorBoxes& boxes = Boxes();
  while (boxes.deferring == 0 && !boxes.waiting.empty()) {
    const std::string message = boxes.waiting.front();
    boxes.waiting.pop_front();
    Show(message);
  }
}

}  // namespace

void SetMessageHook(MessageHook hook) { Hook() = std::move(hook); }

bool DispatchWaiting() {
  DeferErrorBoxes inside_a_wait;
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
  for (;;) {
    ShowWaitingBoxes();
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
    Handle(msg);
  }
  return static_cast<int>(msg.wParam);
}

void RunMessageLoop(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    ShowWaitingBoxes();
    if (done() || GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
    Handle(msg);
  }
}

void SetErrorBox(std::function<void(const std::string& message)> show) { Boxes().show = std::move(show); }

void QueueErrorBox(HWND wake, const std::string& message) {
  ErrorBoxes& boxes = Boxes();
  const bool known = message == boxes.showing ||
                     std::find(boxes.waiting.begin(), boxes.waiting.end(), message) != boxes.waiting.end();
  if (known || boxes.waiting.size() >= kMaxWaitingBoxes) return;
  boxes.waiting.push_back(message);
  // The main loop may be waiting for a message: give it one.
  PostMessageW(wake, WM_NULL, 0, 0);
}

void ShowErrorBox(HWND wake, const std::string& message) {
  if (Boxes().deferring == 0) {
    Show(message);
  } else {
    QueueErrorBox(wake, message);
  }
}

DeferErrorBoxes::DeferErrorBoxes() { ++Boxes().deferring; }
DeferErrorBoxes::~DeferErrorBoxes() { --Boxes().deferring; }

}  // namespace velmar::win32
