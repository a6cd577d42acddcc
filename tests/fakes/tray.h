// Test doubles for the tray service's ports, and a fixture that wires a main
// window and a calibration screen to them. Every fake writes what it is asked
// to do into one shared log, so tests can check the order across ports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "link/clock.h"
#include "link/frame.h"
#include "link/hex.h"
#include "tray/convert.h"
#include "tray/tray_window.h"
#include "tray/ports.h"
#include "tray/calibration_screen.h"

namespace velmar::tray::testing {

using Log = std::vector<std::string>;

using velmar::HexBytes;

class FakeLink : public LinkPort {
 public:
  explicit FakeLink(Log& log) : log_(log) {}
  void Start() override {
    started = true;
    log_.push_back("link start");
  }
  bool Send(const std::uint8_t* payload, std::size_t len) override {
    sent.push_back(HexBytes(payload, len));
    log_.push_back("send " + sent.back());
    return true;
  }
  bool TxRequest() const override { return tx_request; }
  bool LinkOpen() const override { return link_open; }
  LinkState State() const override { return link_open ? LinkState::kOpen : state; }
  void SetLinkEnabled(bool enabled) override {
    link_enabled = enabled;
    log_.push_back(enabled ? "link enabled" : "link disabled");
  }
  const RxFrameBuffer& RxFrame() const override { return frame; }
  std::size_t RxFrameLength() const override { return frame_length; }
  void Terminate() override { terminated = true; }

  // Leaves a payload in the frame as the link thread does: payload,
  // checksum byte, zeros.
  void SetFrame(std::vector<std::uint8_t> payload) {
    frame.fill(0);
    frame_length = payload.size();
    for (std::size_t i = 0; i < payload.size(); ++i) frame[i] = payload[i];
    frame[payload.size()] = Checksum(payload.data(), payload.size());
  }

  RxFrameBuffer frame{};
  std::size_t frame_length = 0;
  std::vector<std::string> sent;
  bool link_open = false;
  LinkState state = LinkState::kNoDevice;  // while link_open is false
  bool tx_request = false;  // a payload sent still waits for the link thread
  bool link_enabled = false;
  bool started = false;
  bool terminated = false;

 private:
  Log& log_;
};

class FakeInput : public InputPort {
 public:
  explicit FakeInput(Log& log) : log_(log) {}
  void KeyDown(std::uint8_t vk) override { Add("key down " + Hex2(vk)); }
  void KeyUp(std::uint8_t vk) override { Add("key up " + Hex2(vk)); }
  void MoveCursor(std::int32_t x, std::int32_t y) override {
    Add("cursor " + std::to_string(x) + "," + std::to_string(y));
  }
  void MouseButton(MouseButtonEvent e) override {
    switch (e) {
      case MouseButtonEvent::kLeftDown: Add("left down"); break;
      case MouseButtonEvent::kLeftUp: Add("left up"); break;
      case MouseButtonEvent::kRightDown: Add("right down"); break;
      case MouseButtonEvent::kRightUp: Add("right up"); break;
    }
  }
  std::vector<std::string> events;

 private:
  void Add(std::string e) {
    events.push_back(e);
    log_.push_back(std::move(e));
  }
  Log& log_;
};

class FakeMonitors : public MonitorsPort {
 public:
  std::int32_t Count() const override { return static_cast<std::int32_t>(monitors.size()); }
  MonitorRect Monitor(std::int32_t i) const override { return monitors.at(static_cast<std::size_t>(i)); }
  std::vector<MonitorRect> monitors{{0, 0, 800, 480}};
};

// An in-memory registry key: values with their type, a chosen decimal
// separator, and faults to inject.
// The registry as keys of values by path; `values` is the settings key.
class MemoryStore : public SettingsStore {
 public:
  bool OpenKey(const std::string& path) override {
    opened_path = path;
    if (!openable || unopenable.count(path)) return false;
    is_open = true;
    return true;
  }
  bool CloseKey() override {
    is_open = false;
    return closable;
  }
  Value Read(const std::string& name) override {
    reads.push_back(name);
    auto& key = keys[opened_path];
    auto it = key.find(name);
    return it == key.end() ? Value{} : it->second;
  }
  bool Write(const std::string& name, const std::string& text) override {
    if (fail_writes.count(name)) return false;
    writes.push_back(name);
    keys[opened_path][name] = {Kind::kText, text};
    return true;
  }
  std::string DecimalSeparator() const override { return separator; }
  std::vector<std::string> ValueNames() override {
    std::vector<std::string> names;
    for (const auto& [name, value] : keys[opened_path]) names.push_back(name);
    return names;
  }
  bool DeleteValue(const std::string& name) override {
    keys[opened_path].erase(name);
    return true;
  }

  void SetText(const std::string& name, const std::string& text) { values[name] = {Kind::kText, text}; }
  void SetOtherType(const std::string& name) { values[name] = {Kind::kOtherType, ""}; }
  std::string Text(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? "<missing>" : it->second.text;
  }

  std::map<std::string, std::map<std::string, Value>> keys;
  std::map<std::string, Value>& values = keys[kSettingsKeyPath];
  std::string separator = ".";
  bool openable = true;
  bool closable = true;  // false: a store that writes at the close cannot write
  std::set<std::string> unopenable;  // paths that can be neither opened nor created
  bool is_open = false;
  std::string opened_path;
  std::set<std::string> fail_writes;
  std::vector<std::string> reads;
  std::vector<std::string> writes;
};

// How many values a save writes: every value of the settings table to the
// settings key, then one per learned key to their subkey. A load reads as
// many back when the store holds what that save wrote.
inline std::size_t SavedValueCount(const LearnedKeys& learned = {}) {
  return static_cast<std::size_t>(kSettingCount) + learned.list().size();
}

// A user-interface timer driven by hand, with the semantics the hold logic
// relies on.
class ManualTimer : public TimerPort {
 public:
  explicit ManualTimer(Log& log) : log_(log) {}
  void SetEnabled(bool enabled) override {
    if (enabled && !enabled_) elapsed_ = 0;
    enabled_ = enabled;
  }
  bool Enabled() const override { return enabled_; }
  void SetInterval(std::uint32_t ms) override {
    interval_ = ms;
    elapsed_ = 0;
  }
  std::uint32_t Interval() const override { return interval_; }

  // Lets ms milliseconds pass, firing the handler at each elapsed interval.
  void Advance(std::uint32_t ms) {
    for (std::uint32_t t = 0; t < ms; ++t) {
      if (!enabled_ || interval_ == 0) continue;
      if (++elapsed_ >= interval_) {
        elapsed_ = 0;
        log_.push_back("hold timer fires");
        if (on_fire) on_fire();
      }
    }
  }
  std::function<void()> on_fire;

 private:
  Log& log_;
  bool enabled_ = false;
  std::uint32_t interval_ = 3000;
  std::uint32_t elapsed_ = 0;
};

// A clock that only moves when slept on or advanced.
class ManualClock : public Clock {
 public:
  explicit ManualClock(Log& log) : log_(log) {}
  std::uint32_t TickCount() override { return now; }
  void Sleep(std::uint32_t ms) override {
    log_.push_back("sleep " + std::to_string(ms));
    now += ms;
  }
  std::uint32_t now = 0;

 private:
  Log& log_;
};

class ScriptedPump : public MessagePump {
 public:
  explicit ScriptedPump(Log& log) : log_(log) {}
  void DispatchWaiting() override {
    log_.push_back("dispatch");
    auto waiting = std::move(queue);
    queue.clear();
    for (auto& handler : waiting) handler();
  }
  std::vector<std::function<void()>> queue;

 private:
  Log& log_;
};

class FakeRelay : public RelayPort {
 public:
  explicit FakeRelay(Log& log) : log_(log) {}
  void PostAnswer(WindowHandle to) override { answers.push_back(to); }
  bool SendText(WindowHandle to, std::string_view text) override {
    texts.emplace_back(text);
    targets.push_back(to);
    log_.push_back("relay " + std::string(text));
    return delivers && PeerExists(to);
  }
  bool PeerExists(WindowHandle to) const override { return gone.count(to) == 0; }
  bool delivers = true;          // false: every text times out
  std::set<WindowHandle> gone;   // windows that no longer exist
  std::vector<WindowHandle> answers;
  std::vector<std::string> texts;
  std::vector<WindowHandle> targets;

 private:
  Log& log_;
};

class FakeIcon : public TrayIconPort {
 public:
  explicit FakeIcon(Log& log) : log_(log) {}
  void SetImage(int index) override {
    images.push_back(index);
    log_.push_back("icon " + std::to_string(index));
  }
  void SetTip(const std::string& text) override {
    tips.push_back(text);
    log_.push_back("tip " + text);
  }
  void ShowBalloon(const std::string& title, const std::string& text) override {
    balloons.push_back(title + ": " + text);
    log_.push_back("balloon " + balloons.back());
  }
  int last() const { return images.empty() ? -1 : images.back(); }
  std::string tip() const { return tips.empty() ? "" : tips.back(); }
  std::vector<int> images;
  std::vector<std::string> tips;
  std::vector<std::string> balloons;

 private:
  Log& log_;
};

class FakeErrors : public ErrorReport {
 public:
  void ShowError(const std::string& message) override { shown.push_back(message); }
  void PostError(const std::string& message) override { posted.push_back(message); }
  std::vector<std::string> shown;
  std::vector<std::string> posted;
};

class FakeApp : public AppPort {
 public:
  explicit FakeApp(Log& log) : log_(log) {}
  bool AcquireSingleInstance() override {
    log_.push_back("mutex");
    return first_instance;
  }
  void Terminate() override { terminated = true; }
  void HideMainWindow() override { hidden = true; }
  bool first_instance = true;
  bool terminated = false;
  bool hidden = false;

 private:
  Log& log_;
};

inline std::string ColorName(Color c) {
  if (c == kRed) return "red";
  if (c == kWhite) return "white";
  return "rgb";
}

class RecordingCanvas : public CanvasPort {
 public:
  void SetPenColor(Color c) override { ops.push_back("pen color " + ColorName(c)); }
  void SetPenWidth(std::int32_t w) override { ops.push_back("pen width " + std::to_string(w)); }
  void SetBrushColor(Color c) override { ops.push_back("brush color " + ColorName(c)); }
  void SetBrushStyle(BrushStyle s) override {
    ops.push_back(s == BrushStyle::kHollow ? "brush hollow" : "brush solid");
  }
  void MoveTo(std::int32_t x, std::int32_t y) override { ops.push_back("move " + P(x, y)); }
  void LineTo(std::int32_t x, std::int32_t y) override { ops.push_back("line " + P(x, y)); }
  void Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override {
    ops.push_back("ellipse " + P(x1, y1) + " " + P(x2, y2));
  }
  void Rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override {
    ops.push_back("rectangle " + P(x1, y1) + " " + P(x2, y2));
  }
  void TextLine(std::int32_t x, std::int32_t y, std::string_view text, Color c) override {
    ops.push_back("text " + ColorName(c) + " " + P(x, y) + " " + std::string(text));
  }
  std::vector<std::string> ops;

 private:
  static std::string P(std::int32_t x, std::int32_t y) {
    return std::to_string(x) + "," + std::to_string(y);
  }
};

class FakeScreenWindow : public ScreenWindowPort {
 public:
  void SetBounds(const MonitorRect& b) override { bounds = b; }
  void Show() override { ++shows; }
  void BringToFront() override { ++to_front; }
  void Hide() override { ++hides; }
  MonitorRect bounds;
  int shows = 0;
  int to_front = 0;
  int hides = 0;
};

// Runs the link thread's hand-overs on the thread that calls RunUntil, and
// makes the link thread wait for each one to finish.
class UiThread {
 public:
  // Runs once right after the next hand-over's handler, on this thread,
  // while the link thread still waits.
  std::function<void()> after_handover;

  void Synchronize(const std::function<void()>& fn) {
    Job job{&fn};
    std::unique_lock lock(mu_);
    queue_.push_back(&job);
    cv_.notify_all();
    cv_.wait(lock, [&] { return job.done; });
  }

  // Handles hand-overs until done() holds or the time is up. done() is also
  // checked every few milliseconds, for states the link thread changes
  // without a hand-over.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !queue_.empty(); })) continue;
      Job* job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      (*job->fn)();
      // What the user-interface thread does next, before the link thread
      // goes on: a timer that fell due while the handler ran.
      if (auto then = std::exchange(after_handover, nullptr)) then();
      lock.lock();
      job->done = true;
      cv_.notify_all();
    }
    return true;
  }

 private:
  struct Job {
    const std::function<void()>* fn;
    bool done = false;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job*> queue_;
};

// Raw Y is sent complemented: byte 2 = 255 − raw Y.
constexpr std::uint8_t Y(int raw_y) { return static_cast<std::uint8_t>(255 - raw_y); }

// Every port but the link, on fakes, with the calibration screen.
struct FakePorts {
  Log log;
  FakeInput input{log};
  FakeMonitors monitors;
  MemoryStore store;
  ManualTimer hold_timer{log};
  ManualClock clock{log};
  ScriptedPump pump{log};
  FakeRelay relay{log};
  FakeIcon icon{log};
  FakeErrors errors;
  FakeApp app{log};
  RecordingCanvas canvas;
  FakeScreenWindow screen;
  CalibrationScreen calibration_screen{screen, canvas};

  TrayPorts With(LinkPort& link) {
    return TrayPorts{link, input, monitors, store, hold_timer, clock, pump, relay, icon, errors, app};
  }
};

// A main window and a calibration screen on fakes.
struct TrayFixture : FakePorts {
  FakeLink link{log};
  TrayWindow form{With(link), calibration_screen};

  TrayFixture() { hold_timer.on_fire = [this] { form.HoldTimerTick(); }; }

  // Hands one frame to ThreadMessage as the link thread would.
  void Frame(std::vector<std::uint8_t> payload) {
    link.SetFrame(std::move(payload));
    form.ThreadMessage();
  }
  void Touch(std::uint8_t x, std::uint8_t y_complement) { Frame({0xA0, x, y_complement}); }
  void Release() { Frame({0xA0, 0x00, 0x00}); }
  void AttachLoader(WindowHandle loader = 0x1234) { form.OnRequestMsg(loader); }
  void ClearLogs() {
    log.clear();
    link.sent.clear();
    input.events.clear();
    relay.texts.clear();
  }
};

}  // namespace velmar::tray::testing
