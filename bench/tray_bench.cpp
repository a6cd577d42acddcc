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
#include "sim/eleven_call_d2xx.h"
#include "sim/sim_d2xx.h"
#include "sim/virtual_adapter.h"
#include "tests/unit/tray/fakes.h"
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

 private:
  void Stamp(std::vector<Steady::time_point>& into) {
    const auto now = Steady::now();
    std::lock_guard<std::mutex> lock(mu_);
    into.push_back(now);
    cv_.notify_all();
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

struct Latencies {
  std::vector<double> touch_idle, touch_stream, key;
};

// Idle line: the next report goes out a few milliseconds, chosen at random,
// after the previous one was handled, so reports fall at every phase of the
// link's wait.
void IdleGap(std::mt19937& random) {
  std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 10000));
}

Latencies Measure(bool optional_calls) {
  sim::VirtualAdapter adapter;
  sim::SimD2xx sim_d2xx(adapter);
  sim::ElevenCallD2xx eleven(sim_d2xx);
  D2xx& d2xx = optional_calls ? static_cast<D2xx&>(sim_d2xx) : eleven;

  tray::testing::FakePorts fakes;  // the 300 ms pause of a keystroke passes at once
  StampInput input;
  // The user-interface thread: it runs the hand-overs until the end.
  tray::testing::UiThread ui;
  std::atomic<bool> closing{false};
  std::thread ui_thread([&] { ui.RunUntil([&] { return closing.load(); }, std::chrono::hours(1)); });
  tray::TForm1* form_ptr = nullptr;
  tray::UsbThreadLink link(d2xx, [&ui](const std::function<void()>& fn) { ui.Synchronize(fn); },
                           [&form_ptr] { form_ptr->ThreadMessage(); });
  tray::TrayPorts ports{link,        input,       fakes.monitors, fakes.store, fakes.timer2, fakes.clock,
                        fakes.pump,  fakes.relay, fakes.icon,     fakes.errors, fakes.app};
  tray::TForm1 form(ports, fakes.form4);
  form_ptr = &form;
  form.FormCreate();
  // MAP: a plain F5, no modifiers, so the first key-down is the key itself.
  form.Settings.Keys[0] = {1, 0, 0x74};

  Latencies out;
  for (auto end = Steady::now() + std::chrono::seconds(5); link.LinkOpen() == 0 && Steady::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::mt19937 random(7);
  const bool open = link.LinkOpen() != 0;
  std::size_t moves = 0;
  auto touch = [&](std::vector<double>& into) {
    const auto t0 = Steady::now();
    adapter.SendTouch(static_cast<std::uint8_t>(10 + moves % 200), 100);
    if (auto t = input.Move(++moves)) into.push_back(Ms(*t - t0));
  };
  for (int i = 0; open && i < 300; ++i) {
    touch(out.touch_idle);
    IdleGap(random);
  }
  adapter.SendRelease();

  // A stream at 100 reports a second: each is sent on its own schedule, and
  // its move is collected afterwards.
  std::vector<Steady::time_point> sent;
  const std::size_t first = moves;
  const auto start = Steady::now();
  for (int i = 0; open && i < 500; ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * i));
    sent.push_back(Steady::now());
    adapter.SendTouch(static_cast<std::uint8_t>(10 + i % 200), 120);
  }
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (auto t = input.Move(first + i + 1)) out.touch_stream.push_back(Ms(*t - sent[i]));
  }
  adapter.SendRelease();

  for (std::size_t i = 1; open && i <= 200; ++i) {
    IdleGap(random);
    const auto t0 = Steady::now();
    adapter.SendReport({0xA1, 0x84, 0x02});
    if (auto t = input.Key(i)) out.key.push_back(Ms(*t - t0));
  }

  form.FormDestroy();
  link.thread()->WaitEnded(2000);
  closing = true;
  ui_thread.join();
  return out;
}

std::string Target(const char* target) { return std::string("target < ") + target; }

}  // namespace

void TrayFigures(Table& table) {
  const Latencies now = Measure(true);
  const Latencies poll = Measure(false);
  const char* ref = "11-call driver";
  table.Add({"input", "touch -> cursor, idle line, median", Median(now.touch_idle), ref,
             Median(poll.touch_idle), "ms", Target("2 ms")});
  table.Add({"input", "touch -> cursor, idle line, 99th pct", Percentile99(now.touch_idle), ref,
             Percentile99(poll.touch_idle), "ms", Target("7 ms")});
  table.Add({"input", "touch -> cursor, 100 reports/s, median", Median(now.touch_stream), ref,
             Median(poll.touch_stream), "ms", Target("2 ms")});
  table.Add({"input", "touch -> cursor, 100 reports/s, 99th pct", Percentile99(now.touch_stream), ref,
             Percentile99(poll.touch_stream), "ms", Target("7 ms")});
  table.Add({"input", "key report -> first key-down, median", Median(now.key), ref, Median(poll.key),
             "ms", "300 ms pause excluded"});
  table.Add({"input", "key report -> first key-down, 99th pct", Percentile99(now.key), ref,
             Percentile99(poll.key), "ms", "300 ms pause excluded"});
}

}  // namespace velmar::bench
