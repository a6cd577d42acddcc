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

struct Boxes {
  Boxes() {
    wake = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetErrorBox([this](const std::string& message) {
      ++open;
      if (open > most_open) most_open = open;
      shown.push_back(message);
      if (during) during(message);
      --open;
    });
  }
  ~Boxes() {
    SetErrorBox({});
    DestroyWindow(wake);
  }
  // The main loop, until it has shown what waits.
  void RunMainLoop() {
    PostQuitMessage(0);
    RunMessageLoop();
  }

  HWND wake = nullptr;
  std::vector<std::string> shown;
  int open = 0, most_open = 0;
  std::function<void(const std::string&)> during;  // while a box shows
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
  EXPECT_EQ(b.shown, (std::vector<std::string>{"now", "a", "b", "c"}));
  EXPECT_EQ(b.most_open, 1);
}

TEST(ErrorBoxes, AFloodGivesAFewBoxes) {
  Boxes b;
  {
    DeferErrorBoxes hand_over;
    for (int i = 0; i < 100; ++i) QueueErrorBox(b.wake, "bad " + std::to_string(i % 10));
  }
  b.RunMainLoop();
  EXPECT_EQ(b.shown, (std::vector<std::string>{"bad 0", "bad 1", "bad 2", "bad 3"}));
}

}  // namespace
}  // namespace velmar::win32
