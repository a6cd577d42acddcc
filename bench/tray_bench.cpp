// Reports to input through the tray service's window model: from the moment
// a report's last byte is in the driver's queue until the input port gets the
// cursor move (touch) or the first key-down (key). The real link thread reads
// the virtual adapter through the in-process driver; the hand-over runs the
// window's ThreadMessage on a user-interface thread of its own. The line
// model is off, so a report's bytes are queued the moment it is sent.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "bench/figures.h"
#include "sim/basic_d2xx.h"
#include "sim/rx_event_d2xx.h"
#include "sim/virtual_adapter.h"
#include "tests/fakes/tray.h"
#include "tray/usb_link.h"

namespace velmar::bench {

namespace {

using Steady = std::chrono::steady_clock;

// The time of every cursor move and key-down, in order.
class StampInput final : public tray::InputPort {
 public:
  void KeyDown(std::uint8_t) override { Stamp(keys_); }
  void KeyUp(std::uint8_t) override {}
  void MoveCursor(std::int32_t, std::int32_t) override { Stamp(moves_); }
  void MouseButton(tray::MouseButtonEvent) override {}

  // Waits (bounded) until there are n stamps and returns stamp n − 1.
  std::optional<Steady::time_point> Move(std::size_t n) { return Wait(moves_, n); }
  std::optional<Steady::time_point> Key(std::size_t n) { return Wait(keys_, n); }
  std::size_t Moves() { return Count(moves_); }
  std::size_t Keys() { return Count(keys_); }

 private:
  void Stamp(std::vector<Steady::time_point>& into) {
    const auto now = Steady::now();
    std::lock_guard<std::mutex> lock(mu_);
    into.push_back(now);
    cv_.notify_all();
  }
  std::size_t Count(const std::vector<Steady::time_point>& of) {
    std::lock_guard<std::mutex> lock(mu_);
    return of.size();
  }
  std::optional<Steady::time_point> Wait(const std::vector<Steady::time_point>& from, std::size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(2), [&] { return from.size() >= n; })) return std::nullopt;
    return from[n - 1];
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Steady::time_point> moves_, keys_;
};

// The latencies of one kind of report, and how many reports were sent: a
// report whose input never came (within 2 s) is counted as lost.
struct Samples {
  std::vector<double> ms;
  std::size_t sent = 0;
  std::size_t lost() const { return sent - ms.size(); }
};

struct Latencies {
  Samples touch_idle, touch_stream, key;
};

// Idle line: the next report goes out a few milliseconds, chosen at random,
// after the previous one was handled, so reports fall at every phase of the
// link's wait.
void IdleGap(std::mt19937& random) {
  std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 10000));
}

// idle_only: the touches on an idle line alone.
Latencies MeasureOver(sim::VirtualAdapter& adapter, D2xx& d2xx, bool idle_only) {
  tray::testing::FakePorts fakes;  // the 300 ms pause of a keystroke passes at once
  StampInput input;
  // The user-interface thread: it runs the hand-overs until the end.
  tray::testing::UiThread ui;
  std::atomic<bool> closing{false};
  std::thread ui_thread([&] { ui.RunUntil([&] { return closing.load(); }, std::chrono::hours(1)); });
  tray::TrayWindow* form_ptr = nullptr;
  tray::UsbThreadLink link(d2xx, [&ui](const std::function<void()>& fn) { ui.Synchronize(fn); },
                           [&form_ptr] { form_ptr->ThreadMessage(); });
  tray::TrayPorts ports{link,        input,       fakes.monitors, fakes.store, fakes.hold_timer, fakes.clock,
                        fakes.pump,  fakes.relay, fakes.icon,     fakes.errors, fakes.app};
  tray::TrayWindow form(ports, fakes.calibration_screen);
  form_ptr = &form;
  form.FormCreate();
  // MAP: a plain F5, no modifiers, so the first key-down is the key itself.
  form.Settings.Keys[0] = {1, 0, 0x74};

  Latencies out;
  for (auto end = Steady::now() + std::chrono::seconds(5); !link.LinkOpen() && Steady::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // LinkOpen is raised once the line is set up and its queue flushed: a
  // report from now on is not dropped with the flush.
  std::mt19937 random(7);
  const bool open = link.LinkOpen();
  // Each sample waits for one more input than had arrived before it was sent,
  // so a lost report costs that sample alone.
  auto touch = [&](Samples& into) {
    const std::size_t next = input.Moves() + 1;
    const auto t0 = Steady::now();
    ++into.sent;
    adapter.SendTouch(static_cast<std::uint8_t>(10 + into.sent % 200), 100);
    if (auto t = input.Move(next)) into.ms.push_back(Ms(*t - t0));
  };
  for (int i = 0; open && i < 300; ++i) {
    touch(out.touch_idle);
    IdleGap(random);
  }
  adapter.SendRelease();
  if (idle_only) {
    form.FormDestroy();
    link.thread()->WaitEnded(2000);
    closing = true;
    ui_thread.join();
    return out;
  }

  // A stream at 100 reports a second: each is sent on its own schedule, and
  // its move is collected afterwards, in order. Should one be lost, the later
  // moves pair with earlier reports; the run is then marked as having lost
  // reports.
  std::vector<Steady::time_point> sent;
  const std::size_t first = input.Moves();
  const auto start = Steady::now();
  for (int i = 0; open && i < 500; ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * i));
    sent.push_back(Steady::now());
    adapter.SendTouch(static_cast<std::uint8_t>(10 + i % 200), 120);
  }
  out.touch_stream.sent = sent.size();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (auto t = input.Move(first + i + 1)) out.touch_stream.ms.push_back(Ms(*t - sent[i]));
  }
  adapter.SendRelease();

  for (int i = 0; open && i < 200; ++i) {
    IdleGap(random);
    const std::size_t next = input.Keys() + 1;
    const auto t0 = Steady::now();
    ++out.key.sent;
    adapter.SendReport({0xA1, 0x84, 0x02});
    if (auto t = input.Key(next)) out.key.ms.push_back(Ms(*t - t0));
  }

  form.FormDestroy();
  link.thread()->WaitEnded(2000);
  closing = true;
  ui_thread.join();
  return out;
}

Latencies Measure(bool optional_calls) {
  sim::VirtualAdapter adapter;
  sim::RxEventD2xx sim_d2xx(adapter);
  sim::BasicCallsD2xx basic(sim_d2xx);
  return MeasureOver(adapter, optional_calls ? static_cast<D2xx&>(sim_d2xx) : basic, false);
}

// The note beside a figure: its target, the sample count and how many
// reports were lost, marked when any were.
std::string Note(const std::string& target, const Samples& now, const Samples& poll) {
  std::string note = target + "; " + std::to_string(now.ms.size()) + " samples, " +
                     std::to_string(now.lost()) + " lost";
  if (now.lost() > 0 || poll.lost() > 0)
    note += " [LOST REPORTS: " + std::to_string(now.lost()) + " here, " + std::to_string(poll.lost()) +
            " with the 11-call driver]";
  return note;
}

}  // namespace

TouchSamples IdleTouchesOver(sim::VirtualAdapter& adapter, D2xx& driver) {
  const Latencies l = MeasureOver(adapter, driver, true);
  return {l.touch_idle.ms, l.touch_idle.sent};
}

void TrayFigures(Table& table) {
  const Latencies now = Measure(true);
  const Latencies poll = Measure(false);
  const char* ref = "11-call driver";
  const auto row = [&](const char* name, const Samples Latencies::*kind, bool median, const std::string& target) {
    const Samples& a = now.*kind;
    const Samples& b = poll.*kind;
    table.Add({"input", name, median ? Median(a.ms) : Percentile99(a.ms), ref,
               median ? Median(b.ms) : Percentile99(b.ms), "ms", Note(target, a, b)});
  };
  row("touch -> cursor, idle line, median", &Latencies::touch_idle, true, "target < 2 ms");
  row("touch -> cursor, idle line, 99th pct", &Latencies::touch_idle, false, "target < 7 ms");
  row("touch -> cursor, 100 reports/s, median", &Latencies::touch_stream, true, "target < 2 ms");
  row("touch -> cursor, 100 reports/s, 99th pct", &Latencies::touch_stream, false, "target < 7 ms");
  row("key report -> first key-down, median", &Latencies::key, true, "300 ms pause excluded");
  row("key report -> first key-down, 99th pct", &Latencies::key, false, "300 ms pause excluded");
}

}  // namespace velmar::bench
