// An update cut short, cell by cell: a fault at a point of a standalone
// update (of the adapter, the user, the tray service or the driver itself)
// through the loader window, the real link thread and the virtual adapter. Whatever the window ends by showing must agree with the adapter
// ("ЗАГРУЗКА ЗАВЕРШЕНА" only while it runs the new firmware), the loader
// must have let go of the adapter, and a second run of the loader must then
// complete the update.
//
// Time runs four times faster than real time for the loader, the link and
// the adapter alike, so the time-outs the faults provoke cost a quarter (the
// shortest, 1000 ms, still leaves a round trip 250 ms of real time on a
// loaded machine); the cells run side by side, one worker for each kind of
// fault.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/tray_hand_over.h"
#include "link/usb_thread.h"
#include "loader/usb_link.h"
#include "sim/rx_event_d2xx.h"
#include "sim/virtual_adapter.h"
#include "tests/fakes/loader.h"
#include "tests/unit/sim/sim_test_util.h"

namespace velmar::loader {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;

constexpr std::uint32_t kSpeed = 4;
constexpr std::size_t kImageLen = 7104;  // 112 blocks

// Ticks kSpeed times as fast as real time. A loader's sleep also lasts until
// the link thread has done what the sleep is for (opened an adapter that is
// there), so that a loaded machine sees what an idle one sees.
class FastClock : public Clock {
 public:
  std::uint32_t TickCount() override {
    const auto real = std::chrono::steady_clock::now() - start_;
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(real).count() *
                                      kSpeed / 1000);
  }
  void Sleep(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::microseconds(std::uint64_t{ms} * 1000 / kSpeed));
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (settled && !settled() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  }
  std::function<bool()> settled;

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The loader's message queue: no window messages, but a scripted event that
// comes when the adapter has received a given number of payloads (the user
// closes the window, the tray service sends a text). Waits last a kSpeed-th.
class ScriptedPump : public MessagePump {
 public:
  void DispatchWaiting() override {
    if (when && !fired && when()) {
      fired = true;
      then();
    }
  }
  void WaitForFrameOrMessage(std::uint32_t ms) override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::microseconds(std::uint64_t{ms} * 1000 / kSpeed + 200),
                 [this] { return woken_; });
    woken_ = false;
  }
  void Wake() {
    std::lock_guard<std::mutex> lock(mu_);
    woken_ = true;
    cv_.notify_all();
  }
  std::function<bool()> when;
  std::function<void()> then;
  bool fired = false;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// One run of the loader on the adapter: its window on fakes, its own link
// thread. The link thread is stopped when the run ends, as the program's
// exit does.
struct LoaderRun : testing::FakePorts {
  LoaderRun(sim::VirtualAdapter& adapter, sim::RxEventD2xx& d2xx, const Bytes& image, Clock& link_clock)
      : adapter(adapter), link(d2xx, [this] { pump.Wake(); }, {}, &link_clock) {
    testing::CarryImage(resources, image);
    clock.settled = [this] { return !form.Holding() || link.LinkOpen() || !this->adapter.present(); };
  }
  ~LoaderRun() {
    if (link.Started()) {
      link.thread()->Terminate();
      link.thread()->WaitEnded(3000);
    }
  }
  // The start on its own: true when the update is offered.
  bool Start() {
    form.FormCreate();
    form.AnswerTimerTick();
    return form.LoadButton.visible;
  }
  // Closes the window as the user or the close timer would (once closed, it stays so).
  void End() { form.Close(); }

  sim::VirtualAdapter& adapter;
  ScriptedPump pump;
  FastClock clock;
  UsbThreadLink link;
  LoaderWindow form{With(link, pump, clock)};
};

enum class Kind {
  kUnplug,
  kSilence,
  kCorrupt,
  kLate,
  kDouble,
  kUnasked,
  kWindowClosed,
  kTrayTakesBack,
  // The driver's own: the command's write cut and its rest failing, its
  // write failing, a queue query or a read failing right after it.
  kCutAndRestFails,
  kWriteFails,
  kQueueFails,
  kReadShort,
};

struct Point {
  const char* name;
  testing::CommandOf command;  // of the update
  std::uint32_t late_ms;       // beyond the command's time-out
};

const Point kPoints[] = {
    {"the first block", {CommandKind::kWriteMem, 1}, 2500},
    {"a middle block", {CommandKind::kWriteMem, 57}, 2500},
    {"the last block", {CommandKind::kWriteMem, -1}, 2500},
    {"the check", {CommandKind::kReadCheck}, 2500},
    {"the version write", {CommandKind::kWriteVers}, 1500},
    {"the version read", {CommandKind::kReadVers, -1}, 1500},
    {"the restart", {CommandKind::kReset}, 2500},
};

struct KindCase {
  const char* name;
  Kind kind;
};
const KindCase kKinds[] = {
    {"unplug and replug", Kind::kUnplug},   {"silence from then on", Kind::kSilence},
    {"a corrupted reply", Kind::kCorrupt},  {"a reply later than the time-out", Kind::kLate},
    {"a reply sent twice", Kind::kDouble},   {"an unasked reply after it", Kind::kUnasked},
    {"the window closed", Kind::kWindowClosed}, {"03B001 from the tray service", Kind::kTrayTakesBack},
    {"its write cut, the rest failing", Kind::kCutAndRestFails}, {"its write failing", Kind::kWriteFails},
    {"a queue query failing after it", Kind::kQueueFails},  {"a short read after it", Kind::kReadShort},
};

// The bootloader answers out of time or more than it was asked: the flash
// and the version end right, so the update must say so.
bool OfTheReplies(Kind kind) { return kind == Kind::kLate || kind == Kind::kDouble || kind == Kind::kUnasked; }

bool OfTheDriver(Kind kind) {
  return kind == Kind::kCutAndRestFails || kind == Kind::kWriteFails || kind == Kind::kQueueFails ||
         kind == Kind::kReadShort;
}

// What went wrong in one cell; empty when it held.
std::vector<std::string> RunCell(Kind kind, const Point& point) {
  std::vector<std::string> problems;
  auto expect = [&problems](bool holds, const std::string& what) {
    if (!holds) problems.push_back(what);
  };
  // Its number among the update's commands, from 1, as a fault armed at the
  // click counts them.
  const std::uint32_t command = testing::UpdateCommandNumber(point.command, kImageLen);
  if (command == 0) return {"the update sends no such command"};
  const Bytes image = testing::ImageBytes(kImageLen);
  const Bytes updated = testing::AfterUpdate(image);
  FastClock adapter_clock;
  sim::VirtualAdapter adapter(adapter_clock);
  sim::RxEventD2xx d2xx(adapter);
  auto runs_new_firmware = [&] {
    return adapter.mode() == sim::Mode::kApplication &&
           adapter.version() == std::make_pair(testing::kImageVersion.major, testing::kImageVersion.minor) &&
           adapter.Memory(0, kImageLen) == updated;
  };

  // A tray service that takes the adapter back when it hears "03B001": its
  // link thread tries to open it from then on.
  std::shared_ptr<USBThread> tray;
  {
    LoaderRun run(adapter, d2xx, image, adapter_clock);
    if (!run.Start()) return {"the first run offered no update: " + run.form.StatusLine.caption};
    const std::size_t base = adapter.Received().size();
    const std::size_t calls_base = adapter.Calls().size();
    switch (kind) {
      case Kind::kUnplug:
        adapter.FaultAt(command, sim::Fault::kUnplug, 3000);
        break;
      case Kind::kSilence:
        adapter.FaultAt(command, sim::Fault::kSilence);
        break;
      case Kind::kCorrupt:
        adapter.FaultAt(command, sim::Fault::kCorrupt);
        break;
      case Kind::kLate:
        adapter.FaultAt(command, sim::Fault::kLate, point.late_ms);
        break;
      case Kind::kDouble:
        adapter.FaultAt(command, sim::Fault::kDouble, 300);
        break;
      case Kind::kUnasked:
        adapter.FaultAt(command, sim::Fault::kUnasked, 300);
        break;
      case Kind::kCutAndRestFails:
        // Each command is one write while nothing fails.
        adapter.DriverFaultAt(sim::DriverFault::kCutWrite, command);
        adapter.DriverFaultAt(sim::DriverFault::kFailWrite, command + 1);
        break;
      case Kind::kWriteFails:
        adapter.DriverFaultAt(sim::DriverFault::kFailWrite, command);
        break;
      case Kind::kWindowClosed:
      case Kind::kTrayTakesBack:
      case Kind::kQueueFails:
      case Kind::kReadShort:
        run.pump.when = [&adapter, base, command] { return adapter.Received().size() >= base + command; };
        break;
    }
    if (kind == Kind::kQueueFails || kind == Kind::kReadShort) {
      run.pump.then = [&adapter, kind] {
        adapter.DriverFaultAt(kind == Kind::kQueueFails ? sim::DriverFault::kFailQueue : sim::DriverFault::kShortRead, 1);
      };
    }
    int closes_while_updating = -1;
    if (kind == Kind::kWindowClosed) {
      run.pump.then = [&run, &closes_while_updating] {
        run.form.Close();
        closes_while_updating = run.view.closes;
      };
    }
    if (kind == Kind::kTrayTakesBack) {
      run.pump.then = [&run, &tray, &d2xx, &adapter_clock] {
        run.form.WMCopyData(testing::kTrayWnd, "03B001");
        USBThread::Options options;
        options.d2xx = &d2xx;
        options.clock = &adapter_clock;
        tray = USBThread::Create(std::make_shared<TrayHandOver>(nullptr, nullptr), options);
        tray->Resume();
        tray->SetLinkEnabled(true);
      };
    }

    run.form.LoadClick();
    const std::string shown = run.form.StatusLine.caption;
    const bool done = shown == "ЗАГРУЗКА ЗАВЕРШЕНА";
    expect(!done || runs_new_firmware(), "\"ЗАГРУЗКА ЗАВЕРШЕНА\" while the adapter does not run the new firmware");
    expect(done == (run.form.AdapterVersionLabel.caption == "3.2"), "the adapter's version shown as 3.2 without success");
    // A failed check or a block that never went through: no version written.
    const bool write_failed = !run.view.messages.empty() && run.view.messages.back() == "Error Write";
    if (shown == "Ошибка CRC" || write_failed) {
      expect(adapter.version() != std::make_pair(testing::kImageVersion.major, testing::kImageVersion.minor),
             "a version was written after the update failed before it");
    }
    if (OfTheDriver(kind)) {
      // One fault of the driver costs at most one command's wait, and breaks
      // no frame the fault map did not break on the line itself.
      expect(std::count(run.view.messages.begin(), run.view.messages.end(), "Time out") <= 1,
             "more than one command timed out");
      expect(adapter.bad_frames() == adapter.faulted_frames(), "a frame reached the adapter broken");
      // A lost block is written again; a failed queue query or a read
      // without its byte is tried again and loses nothing.
      const bool lost_command = kind == Kind::kCutAndRestFails || kind == Kind::kWriteFails;
      if (!lost_command || point.command.kind == CommandKind::kWriteMem)
        expect(done, "the update did not complete: " + shown);
      if (!lost_command) expect(run.pump.fired, "the scripted event never came");
    }
    if (OfTheReplies(kind)) {
      expect(done, "the update did not complete: " + shown);
      // A late reply costs its own wait and no other.
      expect(std::count(run.view.messages.begin(), run.view.messages.end(), "Time out") <= 1,
             "more than one command timed out");
    }
    if (kind == Kind::kWindowClosed || kind == Kind::kTrayTakesBack) {
      expect(run.pump.fired, "the scripted event never came");
      expect(done, "the update did not complete: " + shown);
    }
    if (kind == Kind::kWindowClosed) {
      expect(closes_while_updating == 0, "the window closed while the update ran");
      expect(run.view.closes == 0 && run.close_timer.Enabled(), "the outcome was not left to the close timer");
      run.form.CloseTimerTick();
      expect(run.view.closes == 1, "the close timer did not close the window");
    }
    if (kind == Kind::kTrayTakesBack) {
      // The tray service's link opened the adapter only after the loader had closed it.
      const auto calls = adapter.Calls();
      std::size_t first_open = calls.size(), first_close = calls.size();
      for (std::size_t i = calls_base; i < calls.size(); ++i) {
        if (calls[i].text.rfind("OpenEx", 0) == 0 && calls[i].status == kFtOk && first_open == calls.size())
          first_open = i;
        if (calls[i].text == "Close" && first_close == calls.size()) first_close = i;
      }
      expect(first_open == calls.size() || first_open > first_close,
             "the tray service's link opened the adapter while the loader held it");
    }
    run.End();
    if (!tray) {
      // The loader let go of the adapter, whichever way its run ended.
      expect(sim::testing::WaitFor([&] { return !adapter.open(); }, 1s),
             "the loader still holds the adapter after its run");
    }
  }
  if (tray) {
    tray->Terminate();
    tray->WaitEnded(3000);
  }
  expect(adapter.mode() == sim::Mode::kApplication || adapter.mode() == sim::Mode::kBootloader,
         "the adapter neither runs its firmware nor waits in its bootloader");

  // The adapter comes back (power and line restored) and the loader runs again.
  adapter.SetSilent(false);
  if (!adapter.present()) adapter.Replug();
  LoaderRun second(adapter, d2xx, image, adapter_clock);
  if (!second.Start()) {
    problems.push_back("the second run offered no update: " + second.form.StatusLine.caption);
    return problems;
  }
  second.form.LoadClick();
  expect(second.form.StatusLine.caption == "ЗАГРУЗКА ЗАВЕРШЕНА",
         "the second run did not complete: " + second.form.StatusLine.caption);
  expect(runs_new_firmware(), "after the second run the adapter does not run the new firmware");
  second.End();
  return problems;
}

TEST(UpdateCutShort, EveryFaultAtEveryPointEndsAgreedAndASecondRunCompletes) {
  struct Result {
    std::string cell;
    std::vector<std::string> problems;
  };
  std::vector<std::vector<Result>> results(std::size(kKinds));
  std::vector<std::thread> workers;
  for (std::size_t k = 0; k < std::size(kKinds); ++k) {
    workers.emplace_back([k, &results] {
      for (const Point& point : kPoints)
        results[k].push_back({std::string(kKinds[k].name) + " at " + point.name, RunCell(kKinds[k].kind, point)});
    });
  }
  for (std::thread& w : workers) w.join();
  for (const auto& kind : results) {
    for (const Result& r : kind) {
      std::ostringstream all;
      for (const std::string& p : r.problems) all << "\n  " << p;
      EXPECT_TRUE(r.problems.empty()) << r.cell << ":" << all.str();
    }
  }
}

}  // namespace
}  // namespace velmar::loader
