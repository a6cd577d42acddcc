// Error boxes of the user-interface thread: shown at once only where a modal
// box may open, otherwise from the main loop, one at a time, once per
// message, and only a few.
#include "win32/message_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velmar::win32 {
namespace {

// A fault in the queue (boxes nesting, a box queued again while it shows)
// would loop or wait for ever: every loop here is bounded, so it fails in
// seconds with the boxes it showed.
constexpr std::size_t kMostBoxes = 12;
constexpr UINT kMainLoopLimitMs = 5000;

struct Boxes {
  Boxes() {
    wake = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetErrorBox([this](const std::string& message) {
      ++open;
      if (open > most_open) most_open = open;
      shown.push_back(message);
      // Beyond a handful the queue is looping: stop feeding it.
      if (during && shown.size() < kMostBoxes) during(message);
      --open;
    });
  }
  ~Boxes() {
    SetErrorBox({});
    DestroyWindow(wake);
  }
  // The main loop, until it has shown what waits, or kMainLoopLimitMs.
  void RunMainLoop() {
    PostQuitMessage(0);
    const UINT_PTR limit = SetTimer(nullptr, 0, kMainLoopLimitMs, TimedOut);
    RunMessageLoop();
    KillTimer(nullptr, limit);
  }
  static void CALLBACK TimedOut(HWND, UINT, UINT_PTR, DWORD) {
    loop_timed_out = true;
    PostQuitMessage(0);
  }
  std::string Shown() const {
    std::string all;
    for (const std::string& m : shown) all += "\"" + m + "\" ";
    return all;
  }

  HWND wake = nullptr;
  std::vector<std::string> shown;
  int open = 0, most_open = 0;
  std::function<void(const std::string&)> during;  // while a box shows
  static inline bool loop_timed_out = false;
};

TEST(ErrorBoxes, OpenOnlyFromTheMainLoopOneAtATimeAndOncePerMessage) {
  Boxes b;
  ShowErrorBox(b.wake, "now");
  EXPECT_EQ(b.shown, (std::vector<std::string>{"now"})) << "where a box may open, it opens at once";

  {
    DeferErrorBoxes hand_over;
    ShowErrorBox(b.wake, "a");
    QueueErrorBox(b.wake, "a");
    QueueErrorBox(b.wake, "b");
  }
  // A wait that dispatches messages shows none either.
  DispatchWaiting();
  EXPECT_EQ(b.shown, (std::vector<std::string>{"now"}));

  // While "a" shows, its own modal loop meets more failures.
  b.during = [&](const std::string& message) {
    if (message != "a") return;
    ShowErrorBox(b.wake, "c");
    QueueErrorBox(b.wake, "a");
    DispatchWaiting();
  };
  b.RunMainLoop();
  EXPECT_FALSE(Boxes::loop_timed_out) << "the main loop did not end; shown: " << b.Shown();
  EXPECT_EQ(b.shown, (std::vector<std::string>{"now", "a", "b", "c"})) << b.Shown();
  EXPECT_EQ(b.most_open, 1) << "boxes opened inside one another";
}

TEST(ErrorBoxes, AFloodGivesAFewBoxes) {
  Boxes b;
  {
    DeferErrorBoxes hand_over;
    for (int i = 0; i < 100; ++i) QueueErrorBox(b.wake, "bad " + std::to_string(i % 10));
  }
  b.RunMainLoop();
  EXPECT_FALSE(Boxes::loop_timed_out) << "the main loop did not end; shown: " << b.Shown();
  EXPECT_EQ(b.shown, (std::vector<std::string>{"bad 0", "bad 1", "bad 2", "bad 3"})) << b.Shown();
}

}  // namespace
}  // namespace velmar::win32
