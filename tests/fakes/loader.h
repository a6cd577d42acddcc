// Test doubles for the loader's ports, on one manual timeline. Things that
// happen "later" (a reply from the adapter, a message posted to the window)
// are events at a time; sleeping and waiting move the clock and run the
// events that fall due. Every fake writes what it is asked to do into one
// shared log, so tests can check the order across ports.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "link/clock.h"
#include "link/frame.h"
#include "link/hex.h"
#include "link/protocol.h"
#include "loader/commands.h"
#include "loader/loader_window.h"
#include "loader/ports.h"
#include "sim/boot_check.h"
#include "sim/bootloader_model.h"

namespace velmar::loader::testing {

using Bytes = std::vector<std::uint8_t>;
using Log = std::vector<std::string>;

using velmar::HexBytes;

// A frame as the link thread leaves it: payload, checksum byte, zeros.
inline RxFrameBuffer FrameOf(const Bytes& payload) {
  RxFrameBuffer f{};
  for (std::size_t i = 0; i < payload.size(); ++i) f[i] = payload[i];
  f[payload.size()] = Checksum(payload.data(), payload.size());
  return f;
}

// The clock, and what is due at which tick. Time runs on in 64 bits; the
// tick count wraps at 2^32 as the system's does.
class Timeline : public Clock {
 public:
  explicit Timeline(Log& log) : log_(log) {}
  std::uint32_t TickCount() override { return static_cast<std::uint32_t>(now); }
  void Sleep(std::uint32_t ms) override {
    log_.push_back("sleep " + std::to_string(ms));
    RunUntil(now + ms);
  }
  void At(std::uint64_t tick, std::function<void()> event) { events_.emplace(tick, std::move(event)); }
  void After(std::uint32_t ms, std::function<void()> event) { At(now + ms, std::move(event)); }
  // The tick of the next event, if one falls due by `limit`.
  std::optional<std::uint64_t> NextBy(std::uint64_t limit) const {
    if (events_.empty() || events_.begin()->first > limit) return std::nullopt;
    return events_.begin()->first;
  }
  // Moves the clock to `tick`, running each event on its way at its own time.
  void RunUntil(std::uint64_t tick) {
    while (!events_.empty() && events_.begin()->first <= tick) {
      auto node = events_.extract(events_.begin());
      now = std::max(now, node.key());
      node.mapped()();
    }
    now = std::max(now, tick);
  }
  std::uint64_t now = 0;

 private:
  Log& log_;
  std::multimap<std::uint64_t, std::function<void()>> events_;
};

// The adapter as far as the loader sees it: the bootloader model the virtual
// adapter answers with too (sim/bootloader_model.h), waiting in its
// bootloader, as the entry sequence leaves it. After the restart the firmware
// answers its version query, until the entry sequence comes again.
// check_passes false: the bootloader's check never matches.
struct FakeBootloader {
  static constexpr std::uint8_t kDevice = 0x62;  // the code the firmware's version report carries
  sim::BootloaderModel model{sim::Mode::kBootloader};
  bool check_passes = true;

  std::optional<Bytes> Reply(const Bytes& p) {
    std::optional<Bytes> reply = model.Handle(p, kDevice);
    if (!check_passes && reply && KindOf(p) == CommandKind::kReadCheck)
      return Bytes{protocol::kBootCheckReply, protocol::kBootCheckMismatch};
    return reply;
  }
  bool firmware_runs() const { return model.mode() == sim::Mode::kApplication; }
  void RunFirmware(bool runs) { model.set_mode(runs ? sim::Mode::kApplication : sim::Mode::kBootloader); }
};

// The link thread and the adapter behind it. A payload is written at once
// while the link is open (or after write_ms); the reply comes reply_ms later.
// `respond` decides the reply; by default the bootloader model answers.
class FakeLink : public LinkPort {
 public:
  FakeLink(Log& log, Timeline& time) : log_(log), time_(time) {
    respond = [this](const Bytes& p) { return bootloader.Reply(p); };
  }

  void Start() override {
    ++starts;
    released_ = false;
    log_.push_back("link start");
  }
  // What is waiting goes out first; then the adapter is closed.
  void Release() override {
    if (auto write = std::exchange(pending_, nullptr)) write();
    released_ = true;
    log_.push_back("link release");
  }
  bool Started() const override { return starts > 0; }
  bool Send(const std::uint8_t* payload, std::size_t len) override {
    if (!Started() || len < 1 || len > kMaxPayload) return false;
    Bytes p(payload, payload + len);
    tx_request_ = true;
    const std::uint64_t seq = ++seq_;
    pending_ = nullptr;
    if (LinkOpen() && writes) {
      auto write = [this, p, seq] {
        if (seq_ != seq || !LinkOpen()) return;  // replaced, or the adapter is gone
        pending_ = nullptr;
        tx_request_ = false;
        sent.push_back(p);
        log_.push_back("send " + HexBytes(p));
        if (auto reply = respond(p)) time_.After(reply_ms, [this, r = *reply] { Deliver(r); });
      };
      if (write_ms == 0) {
        write();
      } else {
        pending_ = write;
        time_.After(write_ms, write);
      }
    }
    return true;
  }
  bool TxRequest() const override { return tx_request_; }
  bool LinkOpen() const override { return !released_ && link_open; }
  bool DriverMissing() const override { return driver_missing; }
  bool HeldElsewhere() const override { return held_elsewhere; }
  bool TakeFrame(ReceivedFrame& out) override {
    if (ready_.empty()) return false;
    out = ready_.front();
    ready_.pop_front();
    return true;
  }
  // Kept apart from the shared log: it is no step the window shows.
  void LowerLatencyTimer(bool lower) override {
    latency_requests.push_back(lower);
    latency_sent_before.push_back(sent.size());
  }

  // Each Start opens the line anew; lost_payloads is the test's to raise.
  LinkCounts Counts() const override { return {static_cast<std::uint64_t>(starts), lost_payloads}; }
  // Kept apart from the shared log, like the latency requests.
  void Note(std::string_view line) override { notes.emplace_back(line); }

  // A good frame from the adapter: it waits behind those not yet taken.
  void Deliver(const Bytes& payload) { ready_.push_back({FrameOf(payload), payload.size()}); }
  bool FrameReady() const { return !ready_.empty(); }
  // The payloads of one command.
  std::vector<Bytes> SentWith(CommandKind kind) const {
    std::vector<Bytes> out;
    for (const Bytes& p : sent)
      if (KindOf(p) == kind) out.push_back(p);
    return out;
  }

  FakeBootloader bootloader;
  std::function<std::optional<Bytes>(const Bytes&)> respond;
  bool link_open = true;
  // No driver: the adapter never opens, and the link says why.
  bool driver_missing = false;
  bool held_elsewhere = false;  // the adapter is listed, and another program has it open
  bool writes = true;
  std::uint32_t write_ms = 0;
  std::uint32_t reply_ms = 5;
  int starts = 0;
  std::uint64_t lost_payloads = 0;
  std::vector<std::string> notes;  // the trace's lines
  std::vector<Bytes> sent;
  // Every LowerLatencyTimer request, and how many payloads had gone out then.
  std::vector<bool> latency_requests;
  std::vector<std::size_t> latency_sent_before;

 private:
  Log& log_;
  Timeline& time_;
  std::deque<ReceivedFrame> ready_;
  std::function<void()> pending_;  // the write of the payload waiting, if any
  bool released_ = false;
  bool tx_request_ = false;
  std::uint64_t seq_ = 0;
};

// The window's message queue on the timeline.
class FakePump : public MessagePump {
 public:
  FakePump(Timeline& time, const FakeLink& link) : time_(time), link_(link) {}
  void DispatchWaiting() override {
    ++dispatches;
    while (!queue_.empty()) {
      auto handler = std::move(queue_.front());
      queue_.erase(queue_.begin());
      handler();
    }
  }
  void WaitForFrameOrMessage(std::uint32_t ms) override {
    waits.push_back(ms);
    const std::uint64_t limit = time_.now + ms;
    while (queue_.empty() && !link_.FrameReady()) {
      auto next = time_.NextBy(limit);
      if (!next) {
        time_.RunUntil(limit);
        return;
      }
      time_.RunUntil(*next);
    }
  }
  // A message that reaches the queue now, or ms from now.
  void Post(std::function<void()> handler) { queue_.push_back(std::move(handler)); }
  void PostAt(std::uint64_t tick, std::function<void()> handler) {
    time_.At(tick, [this, h = std::move(handler)]() mutable { Post(std::move(h)); });
  }

  int dispatches = 0;
  std::vector<std::uint32_t> waits;

 private:
  Timeline& time_;
  const FakeLink& link_;
  std::vector<std::function<void()>> queue_;
};

// For the real link thread, in real time: sleeps until the link thread has
// raised FrameReady (Wake, from on_frame_ready) or the time is up, as the
// loader's message wait does. No window messages come to it.
class FramePump : public MessagePump {
 public:
  void DispatchWaiting() override {}
  void WaitForFrameOrMessage(std::uint32_t ms) override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return woken_; });
    woken_ = false;
  }
  void Wake() {
    std::lock_guard<std::mutex> lock(mu_);
    woken_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool woken_ = false;
};

class FakeTimer : public TimerPort {
 public:
  FakeTimer(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
  void SetEnabled(bool enabled) override {
    enabled_ = enabled;
    log_.push_back(name_ + (enabled ? " on" : " off"));
  }
  bool Enabled() const override { return enabled_; }

 private:
  Log& log_;
  std::string name_;
  bool enabled_ = false;
};

class FakeRelay : public RelayPort {
 public:
  explicit FakeRelay(Log& log) : log_(log) {}
  void BroadcastRequest() override {
    ++broadcasts;
    log_.push_back("broadcast");
  }
  std::int32_t SendText(WindowHandle to, std::string_view text) override {
    texts.emplace_back(text);
    targets.push_back(to);
    log_.push_back("relay " + std::string(text));
    if (on_text) on_text(texts.back());
    return result;
  }
  int broadcasts = 0;
  std::vector<std::string> texts;
  std::vector<WindowHandle> targets;
  std::int32_t result = 1;
  std::function<void(const std::string&)> on_text;  // the tray service's side

 private:
  Log& log_;
};

class FakeView : public ViewPort {
 public:
  explicit FakeView(Log& log) : log_(log) {}
  void SetCaption(ControlId, std::string_view) override {}
  void SetVisible(ControlId, bool) override {}
  void SetEnabled(ControlId, bool) override {}
  void SetProgress(std::int32_t max, std::int32_t position) override {
    progress.emplace_back(max, position);
  }
  void ShowMessage(std::string_view text) override {
    messages.emplace_back(text);
    log_.push_back("box " + std::string(text));
    if (while_box_shows) while_box_shows();
  }
  void ShowError(std::string_view message) override { errors.emplace_back(message); }
  void PostError(std::string_view message) override { posted.emplace_back(message); }
  Size ScreenSize() const override { return screen; }
  Size WindowSize() const override { return window; }
  void MoveWindow(std::int32_t left, std::int32_t top) override { moved = {left, top}; }
  // The click reaches the window from its queue.
  void PostLoadClick() override {
    ++posted_clicks;
    log_.push_back("click posted");
    if (on_post_click) on_post_click();
  }
  void CloseWindow() override {
    ++closes;
    log_.push_back("window closed");
  }

  std::vector<std::pair<std::int32_t, std::int32_t>> progress;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  std::vector<std::string> posted;
  Size screen{1024, 768};
  Size window{350, 297};
  Point moved{-1, -1};
  int closes = 0;
  int posted_clicks = 0;
  std::function<void()> on_post_click;
  std::function<void()> while_box_shows;  // what happens while the user reads

 private:
  Log& log_;
};

// "LEN", "HEX", "CHK" of type "BIN", found without regard to case.
class FakeResources : public ResourcePort {
 public:
  std::optional<Bytes> Find(std::string_view name) const override {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = resources.find(upper);
    if (it == resources.end()) return std::nullopt;
    return it->second;
  }
  void SetText(const std::string& name, const std::string& text) {
    resources[name] = Bytes(text.begin(), text.end());
  }
  std::map<std::string, Bytes> resources;
};

// An image of len bytes with a recognisable content, and its check bytes.
inline Bytes ImageBytes(std::size_t len) {
  Bytes data(len);
  for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<std::uint8_t>((i * 7 + i / 256 + 3) & 0xFF);
  return data;
}

inline void CarryImage(FakeResources& r, const Bytes& data, std::uint8_t chk1, std::uint8_t chk2) {
  const auto n = static_cast<std::uint16_t>(data.size());
  r.SetText("LEN", Hex2(static_cast<std::uint8_t>(n >> 8)) + Hex2(static_cast<std::uint8_t>(n)) + "\r\n");
  r.resources["HEX"] = data;
  r.SetText("CHK", Hex2(chk1) + Hex2(chk2) + "\r\n");
}
// With the check bytes the bootloader's check gives over the image.
inline void CarryImage(FakeResources& r, const Bytes& data) {
  const std::uint16_t check = sim::BootCheck(data.data(), data.size());
  CarryImage(r, data, sim::BootCheckHigh(check), sim::BootCheckLow(check));
}

// The version the fixtures' builds give with the image.
inline constexpr ImageVersion kImageVersion{3, 2, false};

// The image as the adapter holds it after a complete update: the version
// write puts major, minor and its marker at 0x00FD to 0x00FF.
inline Bytes AfterUpdate(Bytes image) {
  const std::uint8_t version[] = {kImageVersion.major, kImageVersion.minor, protocol::kVersionMarker};
  for (std::size_t i = 0; i < 3 && protocol::kVersionAddress + i < image.size(); ++i)
    image[protocol::kVersionAddress + i] = version[i];
  return image;
}

inline constexpr std::uint32_t kAnswerMsg = 0xC123;
inline constexpr WindowHandle kTrayWnd = 0x7700;

// Every port on fakes, without the link.
struct FakePorts {
  explicit FakePorts(ImageVersion version = kImageVersion) : image_version(version) {}
  Log log;
  Timeline time{log};
  FakeResources resources;
  FakeTimer answer_timer{log, "answer_timer"};
  FakeTimer close_timer{log, "close_timer"};
  FakeTimer version_timer{log, "version_timer"};
  FakeRelay relay{log};
  FakeView view{log};
  ImageVersion image_version;

  LoaderPorts With(LinkPort& link, MessagePump& pump, Clock& clock) {
    return LoaderPorts{resources, link, pump, answer_timer, close_timer, version_timer,
                       relay, view, clock, kAnswerMsg, image_version};
  }
};

// A loader window on fakes with the shipped image length.
struct LoaderFixture : FakePorts {
  explicit LoaderFixture(std::size_t image_len = 7104, ImageVersion version = kImageVersion)
      : FakePorts(version), image(ImageBytes(image_len)) {
    CarryImage(resources, image);
  }
  Bytes image;
  FakeLink link{log, time};
  FakePump pump{time, link};
  LoaderWindow form{With(link, pump, time)};

  // No tray service answered: the start on its own.
  void StartStandalone() {
    form.FormCreate();
    time.RunUntil(time.now + kAnswerWaitMs);
    form.AnswerTimerTick();
  }
  // A tray service answered and relayed the adapter's version.
  void StartAttached(std::string version_text = "04AF020C") {
    form.FormCreate();
    bool handled = false;
    form.OnAppMessage(kAnswerMsg, kTrayWnd, handled);
    form.WMCopyData(kTrayWnd, version_text);
  }
  // The tray service lets go of the adapter when asked to, and takes it back.
  void TrayHoldsTheAdapter() {
    link.link_open = false;
    relay.on_text = [this](const std::string& text) {
      if (text == "03B000") link.link_open = true;
    };
  }
  void ClearLogs() {
    log.clear();
    link.sent.clear();
    relay.texts.clear();
    view.messages.clear();
    view.progress.clear();
  }
  std::vector<int> Updated() const {
    Bytes b = AfterUpdate(image);
    return {b.begin(), b.end()};
  }
  // The bytes the bootloader now holds at addresses from..from+len-1.
  std::vector<int> Memory(std::uint16_t from, std::size_t len) const {
    const Bytes held = link.bootloader.model.Memory(from, len);
    return {held.begin(), held.end()};
  }
};

// Commands by what they are, so that a test names "the check" or "the 3rd
// block", not its place in the update, and a command added to the update
// cannot silently move what a test aims at.
// None for a payload that is no command of the loader's.
using Kinds = std::vector<std::optional<CommandKind>>;
inline Kinds KindsOf(const std::vector<Bytes>& payloads) {
  Kinds kinds;
  for (const Bytes& p : payloads) kinds.push_back(KindOf(p));
  return kinds;
}

// The commands a complete update of an image of this length sends from the
// click on, once the start on its own has offered it, by kind: the update
// made on the fakes.
inline Kinds UpdateCommands(std::size_t image_len) {
  LoaderFixture t(image_len);
  t.StartStandalone();
  t.ClearLogs();
  t.form.LoadClick();
  return KindsOf(t.link.sent);
}

// A command of a sequence: the occurrence-th of its kind, from 1; −1 the last.
struct CommandOf {
  CommandKind kind;
  int occurrence = 1;
};

// Its place in the sequence, from 1; 0 when the sequence has none such.
inline std::uint32_t NumberOf(CommandOf command, const Kinds& sequence) {
  const auto count = std::count(sequence.begin(), sequence.end(), command.kind);
  const auto wanted = command.occurrence < 0 ? count + 1 + command.occurrence : command.occurrence;
  std::int64_t seen = 0;
  for (std::size_t i = 0; i < sequence.size(); ++i)
    if (sequence[i] == command.kind && ++seen == wanted) return static_cast<std::uint32_t>(i + 1);
  return 0;
}

// Its number in the update from the click on: what a fault armed at the
// click for "the n-th command from now" meets.
inline std::uint32_t UpdateCommandNumber(CommandOf command, std::size_t image_len) {
  return NumberOf(command, UpdateCommands(image_len));
}

// The payload of that command among these; empty when there is none.
inline Bytes PayloadOf(CommandOf command, const std::vector<Bytes>& payloads) {
  const std::uint32_t n = NumberOf(command, KindsOf(payloads));
  return n == 0 ? Bytes{} : payloads[n - 1];
}

}  // namespace velmar::loader::testing
