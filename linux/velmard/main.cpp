// velmard: the tray service on Linux, without a tray. It polls the adapter,
// turns its keys into keystrokes and its touches into absolute pointer moves
// and clicks on two uinput devices, beeps, selects the emulated device, and
// lends the adapter to velmar-boot over its Unix socket. One thread (this
// one) takes every decision, as the Windows program's window thread does;
// the link thread hands each frame over and waits.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/clock.h"
#include "link/hex.h"
#include "link/protocol.h"
#include "link/trace_file.h"
#include "linux/adapter_lookup.h"
#include "linux/evdev_input.h"
#include "linux/ini_store.h"
#include "linux/log.h"
#include "linux/monitors.h"
#include "linux/socket.h"
#include "linux/tty_d2xx.h"
#include "linux/wayland_layout.h"
#include "tray/devices.h"
#include "tray/tray_window.h"
#include "tray/usb_link.h"

namespace velmar::linux_port {
namespace {

using Clock = std::chrono::steady_clock;
using tray::WindowHandle;

constexpr char kUsage[] =
    "usage: velmard [--tty PATH] [--config FILE] [--socket PATH] [--input-log FILE]\n"
    "       velmard --help | --version\n"
    "  --tty PATH         the adapter's tty (default: $VELMAR_ADAPTER_TTY, or found by udev\n"
    "                     by its USB product: $VELMAR_ADAPTER_PRODUCT, Product= in [Linux]\n"
    "                     of the settings, or \"Velmar adapter\")\n"
    "  --config FILE      the settings file (default: $XDG_CONFIG_HOME/velmar/velmar.ini)\n"
    "  --socket PATH      the socket (default: $XDG_RUNTIME_DIR/velmar.sock)\n"
    "  --input-log FILE   write the key and pointer events to FILE, one line each, instead\n"
    "                     of making uinput devices (default: $VELMAR_INPUT_LOG)\n";

// The hold-to-right-click timer, with the semantics of TimerPort.
class LoopTimer final : public tray::TimerPort {
 public:
  void SetEnabled(bool enabled) override {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled) due_ = Clock::now() + std::chrono::milliseconds(interval_);
  }
  bool Enabled() const override { return enabled_; }
  void SetInterval(std::uint32_t ms) override {
    interval_ = ms;
    if (enabled_) due_ = Clock::now() + std::chrono::milliseconds(interval_);
  }
  std::uint32_t Interval() const override { return interval_; }
  // True once when the countdown has run out (and a new one starts).
  bool Fired() {
    if (!enabled_ || interval_ == 0 || Clock::now() < due_) return false;
    due_ = Clock::now() + std::chrono::milliseconds(interval_);
    return true;
  }
  int WaitMs() const {
    if (!enabled_ || interval_ == 0) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due_ - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left) + 1;
  }

 private:
  bool enabled_ = false;
  std::uint32_t interval_ = 1000;
  Clock::time_point due_{};
};

// A repeating timer of the loop (the poll timer, the loader-link timer).
struct Every {
  std::chrono::milliseconds period;
  Clock::time_point due = Clock::now() + period;
  bool Fired() {
    if (Clock::now() < due) return false;
    due = Clock::now() + period;
    return true;
  }
  int WaitMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left) + 1;
  }
};

class NullSink final : public EventSink {
 public:
  void Emit(std::uint16_t, std::uint16_t, std::int32_t) override {}
};

class Daemon;

class Pump final : public tray::MessagePump {
 public:
  explicit Pump(Daemon& d) : d_(d) {}
  void DispatchWaiting() override;

 private:
  Daemon& d_;
};

class SocketRelay final : public tray::RelayPort {
 public:
  explicit SocketRelay(Daemon& d) : d_(d) {}
  void PostAnswer(WindowHandle to) override;
  bool SendText(WindowHandle to, std::string_view text) override;
  bool PeerExists(WindowHandle to) const override;

 private:
  Daemon& d_;
};

// Without a tray there is nothing to rest the pointer on: the daemon tells
// the adapter's state in the log when it changes and in velmarctl status
// (Daemon::AdapterState); the tip says whether an open adapter answers.
class LogIcon final : public tray::TrayIconPort {
 public:
  void SetImage(int) override {}
  void SetTip(const std::string& text) override { tip_ = text; }
  void ShowBalloon(const std::string&, const std::string&) override {}
  bool silent() const { return tip_ == tray::kTipSilent; }

 private:
  std::string tip_;
};

// The model's messages; a settings failure ("Failed to ...") with the file's
// own reason beside it (a folder in its place, no permission).
class LogErrors final : public tray::ErrorReport {
 public:
  explicit LogErrors(const IniStore& store) : store_(store) {}
  void ShowError(const std::string& message) override { Tell(message); }
  void PostError(const std::string& message) override { Tell(message); }

 private:
  void Tell(const std::string& message) {
    if (message.rfind("Failed to", 0) == 0 && !store_.error().empty())
      Log(LogLevel::kErr, "%s (%s)", message.c_str(), store_.error().c_str());
    else
      Log(LogLevel::kErr, "%s", message.c_str());
  }
  const IniStore& store_;
};

class App final : public tray::AppPort {
 public:
  explicit App(std::string lock_path) : lock_path_(std::move(lock_path)) {}
  bool AcquireSingleInstance() override {
    fd_ = open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  void Terminate() override { terminated_ = true; }
  void HideMainWindow() override {}
  bool terminated() const { return terminated_; }

 private:
  std::string lock_path_;
  int fd_ = -1;
  bool terminated_ = false;
};

// The calibration screen is drawn by velmarctl: the screen's model runs
// here, with the touches, and every call on its window and canvas goes to
// the velmarctl connection that asked for it, one line each.
class RemoteScreen final : public tray::ScreenWindowPort, public tray::CanvasPort {
 public:
  explicit RemoteScreen(Daemon& d) : d_(d) {}
  void SetViewer(WindowHandle viewer) {
    viewer_ = viewer;
    held_.clear();
  }
  WindowHandle viewer() const { return viewer_; }
  // While the adapter's frame is handled, the lines wait: a touch that ends
  // the calibration closes the screen before its values are stored, and
  // velmarctl, which ends at the close, must answer only once they are.
  void Hold() { holding_ = true; }
  void Release();

  void SetBounds(const tray::MonitorRect& m) override {
    Put("bounds " + Num(m.left) + " " + Num(m.top) + " " + Num(m.width) + " " + Num(m.height));
  }
  void Show() override { Put("show"); }
  void BringToFront() override { Put("front"); }
  void Hide() override { Put("hide"); }
  void SetPenColor(tray::Color c) override { Put("pen " + Rgb(c)); }
  void SetPenWidth(std::int32_t w) override { Put("penwidth " + Num(w)); }
  void SetBrushColor(tray::Color c) override { Put("brush " + Rgb(c)); }
  void SetBrushStyle(tray::BrushStyle s) override {
    Put(s == tray::BrushStyle::kSolid ? "brushstyle solid" : "brushstyle hollow");
  }
  void MoveTo(std::int32_t x, std::int32_t y) override { Put("moveto " + Num(x) + " " + Num(y)); }
  void LineTo(std::int32_t x, std::int32_t y) override { Put("lineto " + Num(x) + " " + Num(y)); }
  void Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override {
    Put("ellipse " + Num(x1) + " " + Num(y1) + " " + Num(x2) + " " + Num(y2));
  }
  void Rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override {
    Put("rectangle " + Num(x1) + " " + Num(y1) + " " + Num(x2) + " " + Num(y2));
  }
  void TextLine(std::int32_t x, std::int32_t y, std::string_view text, tray::Color c) override {
    Put("text " + Num(x) + " " + Num(y) + " " + Rgb(c) + " " + std::string(text));
  }

 private:
  static std::string Num(std::int32_t v) { return std::to_string(v); }
  static std::string Rgb(tray::Color c) { return Num(c.r) + " " + Num(c.g) + " " + Num(c.b); }
  void Put(const std::string& line);

  Daemon& d_;
  WindowHandle viewer_ = 0;
  bool holding_ = false;
  std::vector<std::string> held_;
};

class Daemon {
 public:
  Daemon(std::string tty, std::string config, std::string socket_path, std::string input_log)
      : config_(std::move(config)),
        socket_path_(std::move(socket_path)),
        input_log_(std::move(input_log)),
        store_(config_),
        driver_(MakeAdapterLookup(tty, AdapterProduct(config_))),
        pump_(*this),
        relay_(*this),
        icon_(),
        errors_(store_),
        app_(socket_path_ + ".lock"),
        wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

  int Run();
  void DispatchSockets(bool accept_new);
  // False when the line could not be written: no such connection, or it broke.
  bool Send(WindowHandle to, const std::string& line) {
    auto it = clients_.find(to);
    if (it == clients_.end()) return false;
    if (WriteLine(it->second.fd, line)) return true;
    Drop(to);
    return false;
  }
  bool Connected(WindowHandle id) const { return clients_.count(id) != 0; }

 private:
  struct Client {
    int fd;
    LineReader reader;
    // velmarctl events: the adapter's events go to it as they come, each
    // after the last one it was sent.
    bool follows_events = false;
    std::uint64_t events_sent = 0;
  };

  void ReadMonitors();
  void AimPointer();
  bool MakeInput();
  std::string AdapterState() const;
  // velmarctl status's version and device lines: what the adapter reported
  // on the link open now, or what it reported before, said to be so.
  std::vector<std::string> ReportedLines() const;
  // Reads the adapter's events recorded since the last call: whether the
  // version and device shown were reported on the link open now, and the
  // events for the clients that follow them.
  void ObserveEvents();
  void SendEvents(WindowHandle id, Client& client);
  void NoteAdapterState();
  void Synchronize(const std::function<void()>& fn);
  void RunSynchronized();
  void HandleLine(WindowHandle id, const std::string& line);
  void Drop(WindowHandle id);

  const std::string config_;
  const std::string socket_path_;
  const std::string input_log_;
  IniStore store_;
  TtyD2xx driver_;
  ListMonitors monitors_;
  std::string monitor_source_;  // where monitors_ came from, as status tells it
  WaylandLayout wayland_;
  std::unique_ptr<EventSink> keyboard_, pointer_;
  bool uinput_ = false;  // keyboard_ and pointer_ are uinput devices
  std::unique_ptr<EvdevInput> input_;
  LoopTimer hold_timer_;
  Pump pump_;
  SocketRelay relay_;
  LogIcon icon_;
  LogErrors errors_;
  App app_;
  std::unique_ptr<tray::UsbThreadLink> link_;
  std::unique_ptr<RemoteScreen> screen_;
  std::unique_ptr<tray::CalibrationScreen> calibration_screen_;
  std::unique_ptr<tray::TrayWindow> form_;

  // The link thread's hand-over: one call at a time, run here.
  const int wake_;
  std::mutex sync_mu_;
  std::condition_variable sync_cv_;
  const std::function<void()>* sync_fn_ = nullptr;
  bool sync_done_ = false;

  int listen_fd_ = -1;
  std::map<WindowHandle, Client> clients_;
  WindowHandle next_id_ = 1;
  bool handling_ = false;  // inside DispatchSockets: no nested reads
  std::string adapter_state_;  // as last logged
  std::string input_state_ = "input not made";
  // From the adapter's events (ObserveEvents): the last one read; whether a
  // version report came since the link last opened; the device asked for
  // with "device N" that no version report has shown yet (0: none).
  std::uint64_t observed_seq_ = 0;
  std::uint64_t observed_opens_ = 0;
  bool reported_on_this_link_ = false;
  std::uint8_t asked_device_ = 0;
};

void Pump::DispatchWaiting() { d_.DispatchSockets(false); }
void SocketRelay::PostAnswer(WindowHandle to) { d_.Send(to, kAnswerLine); }
bool SocketRelay::SendText(WindowHandle to, std::string_view text) { return d_.Send(to, std::string(text)); }
bool SocketRelay::PeerExists(WindowHandle to) const { return d_.Connected(to); }

void RemoteScreen::Put(const std::string& line) {
  if (viewer_ == 0) return;
  if (holding_)
    held_.push_back(line);
  else
    d_.Send(viewer_, line);
}

void RemoteScreen::Release() {
  holding_ = false;
  std::vector<std::string> lines;
  lines.swap(held_);
  for (const std::string& line : lines) Put(line);
}

// The monitors from their sources (at start, on a reload, when the
// compositor comes, goes or changes its layout); logged when they change.
void Daemon::ReadMonitors() {
  std::string warning;
  MonitorSource m = ReadMonitorSource(config_, wayland_, &warning);
  if (!warning.empty()) Log(LogLevel::kWarning, "%s", warning.c_str());
  if (m.list == monitors_.list() && m.source == monitor_source_) return;
  monitors_.Set(std::move(m.list));
  monitor_source_ = m.source;
  if (monitors_.Count() == 0) {
    Log(LogLevel::kWarning, "no monitor known (%s): set Monitors in [Linux] of %s", monitor_source_.c_str(),
        config_.c_str());
  } else {
    std::string all;
    for (int i = 0; i < monitors_.Count(); ++i) all += "; " + MonitorLine(i + 1, monitors_.list()[i]).substr(8);
    Log(LogLevel::kInfo, "monitors from %s: %s", monitor_source_.c_str(), all.substr(2).c_str());
  }
  AimPointer();
}

// The pointer's axes span the monitors' bounding box, pixel for pixel, as
// the compositors map an absolute pointer that no setting maps to one
// output. A device's axes keep the range it was made with, so a box of
// another size takes a new pointer device, made the same way.
void Daemon::AimPointer() {
  if (!input_) return;
  const tray::MonitorRect screen = monitors_.Bounds();
  const tray::MonitorRect was = input_->screen();
  if (screen == was) return;
  if (uinput_ && (screen.width != was.width || screen.height != was.height)) {
    std::string error;
    if (auto pointer = UinputSink::Create(NewPointerDescription(screen), &error)) {
      input_->Retarget(*pointer, screen);
      pointer_ = std::move(pointer);
      Log(LogLevel::kInfo, "pointer remade for a screen of %d x %d", screen.width, screen.height);
      return;
    }
    Log(LogLevel::kErr, "cannot remake the pointer for a screen of %d x %d: %s", screen.width, screen.height,
        error.c_str());
  }
  input_->Retarget(*pointer_, screen);
}

bool Daemon::MakeInput() {
  const tray::MonitorRect screen = monitors_.Bounds();
  if (!input_log_.empty()) {
    keyboard_ = std::make_unique<FileSink>(input_log_, "keyboard");
    pointer_ = std::make_unique<FileSink>(input_log_, "pointer");
    if (std::FILE* f = std::fopen(input_log_.c_str(), "a")) {
      std::fclose(f);
      Log(LogLevel::kNotice, "input events go to %s, not to uinput", input_log_.c_str());
      input_state_ = "input " + input_log_;
    } else {
      Log(LogLevel::kErr, "cannot write the input log %s: %s", input_log_.c_str(), std::strerror(errno));
    }
  } else {
    std::string error;
    keyboard_ = UinputSink::Create(NewKeyboardDescription(), &error);
    if (keyboard_) pointer_ = UinputSink::Create(NewPointerDescription(screen), &error);
    if (!keyboard_ || !pointer_) {
      if (error.find("Permission denied") != std::string::npos)
        error += " (the package's udev rule gives /dev/uinput to the user logged in at the seat; without a seat, "
                 "a group that may write /dev/uinput)";
      else if (error.find("No such file") != std::string::npos)
        error += " (no /dev/uinput: the package's modules-load entry loads uinput at boot; sudo modprobe uinput)";
      input_state_ = "input none: " + error;
      Log(LogLevel::kErr, "%s; keys and touches are not passed on", error.c_str());
      keyboard_ = std::make_unique<NullSink>();
      pointer_ = std::make_unique<NullSink>();
    } else {
      input_state_ = "input uinput";
      uinput_ = true;
    }
  }
  input_ = std::make_unique<EvdevInput>(*keyboard_, *pointer_, screen);
  return true;
}

// The adapter's state as the log and velmarctl status tell it: open, silent,
// lent to the loader, or why it is not open. Empty while not yet known.
std::string Daemon::AdapterState() const {
  if (link_->LinkOpen()) {
    const std::string path = driver_.opened_path();
    return icon_.silent() ? "silent: the adapter on " + path + " does not answer" : "open (" + path + ")";
  }
  if (link_->State() == LinkState::kReleased) {
    const std::string path = driver_.opened_path().empty() ? driver_.FixedPath() : driver_.opened_path();
    return "lent to velmar-boot" + (path.empty() ? std::string() : " (" + path + ")");
  }
  const std::string reason = driver_.NotOpenReason();
  return reason.empty() ? std::string() : "not open: " + reason;
}

// The events recorded after seq, oldest first.
std::vector<const tray::AdapterEvent*> EventsAfter(const tray::AdapterLog& log, std::uint64_t seq) {
  std::vector<const tray::AdapterEvent*> events;
  for (std::size_t i = log.size(); i-- > 0;) {
    const tray::AdapterEvent& e = log.Newest(i);
    if (e.seq > seq) events.push_back(&e);
  }
  return events;
}

bool IsVersionReport(const tray::AdapterEvent& e) {
  return e.kind == tray::AdapterEvent::Kind::kReport && e.len >= 4 && e.bytes[0] == protocol::kVersionReport;
}

std::string DeviceCaption(std::uint8_t code) {
  for (const auto& row : tray::kDeviceTable)
    if (row.device_code == code) return row.caption;
  return "";
}

void Daemon::ObserveEvents() {
  const tray::AdapterLog& log = form_->Log();
  // Opened again since the last look, however briefly it was closed: what
  // was reported is from before.
  const std::uint64_t opens = link_->thread() ? link_->thread()->Opens() : 0;
  if (opens != observed_opens_) {
    observed_opens_ = opens;
    reported_on_this_link_ = false;
    asked_device_ = 0;
  }
  for (const tray::AdapterEvent* e : EventsAfter(log, observed_seq_)) {
    if (e->kind == tray::AdapterEvent::Kind::kLinkOpen || e->kind == tray::AdapterEvent::Kind::kLinkClosed) {
      reported_on_this_link_ = false;
      asked_device_ = 0;
    } else if (IsVersionReport(*e)) {
      reported_on_this_link_ = true;
      if (e->bytes[3] == asked_device_) asked_device_ = 0;
    }
    observed_seq_ = e->seq;
  }
  std::vector<WindowHandle> followers;
  for (auto& [id, c] : clients_)
    if (c.follows_events) followers.push_back(id);
  for (WindowHandle id : followers) {
    auto it = clients_.find(id);
    if (it != clients_.end()) SendEvents(id, it->second);
  }
}

void Daemon::SendEvents(WindowHandle id, Client& client) {
  const tray::AdapterLog& log = form_->Log();
  for (const tray::AdapterEvent* e : EventsAfter(log, client.events_sent)) {
    // A follower that does not read (its terminal stopped) is not waited
    // for: it is let go once the socket's buffer is full.
    if (!WriteLine(client.fd, log.Text(*e), 0)) {
      Drop(id);
      return;
    }
    client.events_sent = e->seq;
  }
}

std::vector<std::string> Daemon::ReportedLines() const {
  const tray::TrayWindow& f = *form_;
  const bool open = link_->LinkOpen();
  // What the values shown are, when they are not from the link open now.
  std::string before;
  if (link_->State() == LinkState::kReleased)
    before = " (from before: the adapter is lent to velmar-boot)";
  else if (!open)
    before = " (from before: the adapter is not open)";
  else if (!reported_on_this_link_)
    before = " (from before the adapter was opened again; not reported since)";
  const bool reported = f.EmulatedDevice() != 0 || f.AdapterVersionLabel.caption != "X.X";
  if (!reported) return {"version none reported", "device none reported"};
  std::string device = DeviceCaption(f.EmulatedDevice());
  if (device.empty()) device = "code " + Hex2(f.EmulatedDevice());
  std::string device_line = "device " + device + before;
  if (before.empty() && asked_device_ != 0)
    device_line = "device " + device + " (" + DeviceCaption(asked_device_) + " asked for, not yet reported by the adapter)";
  return {"version " + f.AdapterVersionLabel.caption + before, device_line};
}

// Once per change, as the tray's tip changes on Windows.
void Daemon::NoteAdapterState() {
  const std::string state = AdapterState();
  if (state.empty() || state == adapter_state_) return;
  adapter_state_ = state;
  const bool fine = state.rfind("open", 0) == 0 || state.rfind("lent", 0) == 0;
  Log(fine ? LogLevel::kInfo : LogLevel::kWarning, "adapter %s", state.c_str());
}

void Daemon::Synchronize(const std::function<void()>& fn) {
  std::unique_lock<std::mutex> lock(sync_mu_);
  sync_fn_ = &fn;
  sync_done_ = false;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
  sync_cv_.wait(lock, [this] { return sync_done_; });
}

void Daemon::RunSynchronized() {
  std::uint64_t count;
  [[maybe_unused]] ssize_t n = read(wake_, &count, sizeof count);
  const std::function<void()>* fn = nullptr;
  {
    std::lock_guard<std::mutex> lock(sync_mu_);
    fn = sync_fn_;
  }
  if (fn == nullptr) return;
  screen_->Hold();
  (*fn)();
  screen_->Release();
  std::lock_guard<std::mutex> lock(sync_mu_);
  sync_fn_ = nullptr;
  sync_done_ = true;
  sync_cv_.notify_all();
}

void Daemon::Drop(WindowHandle id) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  close(it->second.fd);
  clients_.erase(it);
  // A loader that vanished gives the adapter back, as its "03B001" would.
  // A calibration screen closed before its second point: the old
  // calibration stays, as when the screen is closed on Windows.
  if (screen_ && screen_->viewer() == id) {
    calibration_screen_->Close();
    form_->RestartCalibration();
    screen_->SetViewer(0);
  }
  if (form_ && form_->LoaderGone(id)) {
    link_->SetLinkEnabled(true);
    Log(LogLevel::kInfo, "loader detached");
  }
}

void Daemon::HandleLine(WindowHandle id, const std::string& line) {
  tray::TrayWindow& f = *form_;
  if (line == kRequestLine) {
    // Which tty is lent: the loader opens that one when it takes the adapter.
    const std::string lent = link_->LinkOpen() ? driver_.opened_path() : driver_.FixedPath();
    if (!lent.empty()) Send(id, kLentTtyPrefix + lent);
    f.OnRequestMsg(id);
    Log(LogLevel::kInfo, "loader attached");
  } else if (line == "status") {
    Send(id, std::string("link ") + (link_->LinkOpen() ? "open" : "closed"));
    const std::string state = AdapterState();
    Send(id, "adapter " + (state.empty() ? std::string("not looked for yet") : state));
    Send(id, input_state_);
    Send(id, "monitors " + std::to_string(monitors_.Count()) + " from " + monitor_source_);
    for (int i = 0; i < monitors_.Count(); ++i) Send(id, MonitorLine(i + 1, monitors_.list()[i]));
    for (const std::string& l : ReportedLines()) Send(id, l);
    Send(id, "ok");
  } else if (line.rfind("device ", 0) == 0) {
    const std::string n = line.substr(7);
    if (n.size() == 1 && n[0] >= '1' && n[0] <= '5') {
      f.SelectDevice(n[0] - '0');
      // Until a version report shows it, status tells it as asked for.
      const std::uint8_t code = tray::kDeviceTable[static_cast<std::size_t>(n[0] - '1')].device_code;
      asked_device_ = code == f.EmulatedDevice() ? 0 : code;
      Send(id, "ok");
    } else {
      Send(id, "error device is 1 to 5");
    }
  } else if (line == "calibrate") {
    if (screen_->viewer() != 0 && screen_->viewer() != id) {
      Send(id, "error a calibration runs already");
      return;
    }
    if (!f.CanCalibrate()) {
      Send(id, "error no monitor known, nothing calibrated: velmard reads none from a display and finds no "
               "Monitors=LEFT,TOP,WIDTH,HEIGHT in [Linux] of " + config_);
      return;
    }
    if (!link_->LinkOpen()) {
      Send(id, "error the adapter is not open");
      return;
    }
    screen_->SetViewer(id);
    f.RestartCalibration();
    f.CalibrateClick();
    Log(LogLevel::kInfo, "calibration started");
  } else if (line == "paint") {
    if (screen_->viewer() == id && calibration_screen_->Visible()) calibration_screen_->FormPaint();
  } else if (line == "events") {
    // The events the ring holds, oldest first, then "ok"; from then on each
    // new one as it comes, until the connection ends.
    Client& client = clients_.at(id);
    client.events_sent = 0;
    SendEvents(id, client);
    if (!Connected(id)) return;
    client.follows_events = true;
    Send(id, "ok");
  } else if (line == "reload") {
    ReadMonitors();
    f.CancelClick();
    Log(LogLevel::kInfo, "settings reloaded from %s", config_.c_str());
    Send(id, "ok");
  } else {
    // A relay text; the model checks who sent it and what it says.
    f.WMCopyData(id, line);
  }
}

void Daemon::DispatchSockets(bool accept_new) {
  if (handling_) return;
  handling_ = true;
  std::vector<pollfd> fds;
  std::vector<WindowHandle> ids;
  if (accept_new && listen_fd_ >= 0) {
    fds.push_back({listen_fd_, POLLIN, 0});
    ids.push_back(0);
  }
  for (auto& [id, c] : clients_) {
    fds.push_back({c.fd, POLLIN, 0});
    ids.push_back(id);
  }
  if (!fds.empty() && poll(fds.data(), fds.size(), 0) > 0) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      if (ids[i] == 0) {
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (!PeerIsSameUser(fd)) {
          Log(LogLevel::kWarning, "refused a connection from another user");
          close(fd);
          continue;
        }
        clients_[next_id_++] = Client{fd, {}};
        continue;
      }
      auto it = clients_.find(ids[i]);
      if (it == clients_.end()) continue;
      const bool open = it->second.reader.Fill(it->second.fd);
      std::string line;
      while (clients_.count(ids[i]) && clients_[ids[i]].reader.Next(&line)) {
        if (line.size() <= kMaxLine) HandleLine(ids[i], line);
      }
      if (!open) Drop(ids[i]);
    }
  }
  handling_ = false;
}

int Daemon::Run() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int sfd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);

  ReadMonitors();
  MakeInput();
  screen_ = std::make_unique<RemoteScreen>(*this);
  calibration_screen_ = std::make_unique<tray::CalibrationScreen>(*screen_, *screen_);
  // The link thread and what it reaches live until the process ends: the
  // daemon waits for it only a moment on its way out.
  D2xx& port =
      TraceIfAsked(driver_, "velmard", [](const std::string& why) { Log(LogLevel::kWarning, "%s", why.c_str()); });
  link_ = std::make_unique<tray::UsbThreadLink>(
      port, [this](const std::function<void()>& fn) { Synchronize(fn); },
      [this] { form_->ThreadMessage(); });
  form_ = std::make_unique<tray::TrayWindow>(
      tray::TrayPorts{*link_, *input_, monitors_, store_, hold_timer_, SystemClock(), pump_, relay_, icon_,
                      errors_, app_},
      *calibration_screen_);
  form_->FormCreate();
  if (app_.terminated()) {
    // Started twice (the user unit and the autostart entry): the second one
    // ends at once, and not as a failure that systemd would restart.
    Log(LogLevel::kNotice, "another velmard runs already (%s.lock)", socket_path_.c_str());
    form_->FormDestroy();
    return 0;
  }
  std::string error;
  listen_fd_ = ListenSocket(socket_path_, &error);
  if (listen_fd_ < 0) Log(LogLevel::kErr, "%s; velmar-boot and velmarctl cannot reach it", error.c_str());
  Log(LogLevel::kInfo, "velmard %s: settings %s, socket %s, adapter: %s", tray::kProgramVersion, config_.c_str(),
      socket_path_.c_str(), driver_.Describe().c_str());

  Every poll_timer{std::chrono::milliseconds(tray::kPollIntervalMs)};
  Every loader_link_timer{std::chrono::milliseconds(tray::kLoaderLinkIntervalMs)};
  bool running = true;
  while (running && !app_.terminated()) {
    std::vector<pollfd> fds = {{wake_, POLLIN, 0}, {sfd, POLLIN, 0}};
    if (listen_fd_ >= 0) fds.push_back({listen_fd_, POLLIN, 0});
    for (auto& [id, c] : clients_) fds.push_back({c.fd, POLLIN, 0});
    const std::size_t wayland_at = fds.size();
    if (wayland_.connected()) {
      wayland_.Flush();
      fds.push_back({wayland_.fd(), POLLIN, 0});
    }
    int wait = std::min(poll_timer.WaitMs(), loader_link_timer.WaitMs());
    if (hold_timer_.WaitMs() >= 0) wait = std::min(wait, hold_timer_.WaitMs());
    poll(fds.data(), fds.size(), wait);
    if (fds[0].revents != 0) RunSynchronized();
    // The compositor's layout changed, or it went away.
    if (wayland_at < fds.size() && fds[wayland_at].revents != 0) {
      if (!wayland_.Dispatch()) Log(LogLevel::kNotice, "the Wayland compositor went away");
      ReadMonitors();
    }
    if (fds[1].revents != 0) {
      signalfd_siginfo info;
      while (read(sfd, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGHUP) {
          ReadMonitors();
          form_->CancelClick();
          Log(LogLevel::kInfo, "settings reloaded from %s", config_.c_str());
        } else {
          running = false;
        }
      }
    }
    DispatchSockets(true);
    if (poll_timer.Fired()) {
      form_->PollTimerTick();
      NoteAdapterState();
      // A compositor that started after velmard, or came back.
      if (!wayland_.connected() && monitor_source_ != kSettingSource && wayland_.Connect()) ReadMonitors();
    }
    if (loader_link_timer.Fired()) form_->LoaderLinkTimerTick();
    if (hold_timer_.Fired()) form_->HoldTimerTick();
    ObserveEvents();
  }
  Log(LogLevel::kInfo, "velmard ends");
  form_->FormDestroy();
  // A frame being handed over is let through so the link thread can stop.
  const auto end = Clock::now() + std::chrono::milliseconds(1000);
  while (link_->thread() && !link_->thread()->Ended() && Clock::now() < end) {
    pollfd p{wake_, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) RunSynchronized();
  }
  if (listen_fd_ >= 0) unlink(socket_path_.c_str());
  return 0;
}

}  // namespace
}  // namespace velmar::linux_port

int main(int argc, char** argv) {
  using namespace velmar::linux_port;
  std::string tty, config, socket_path;
  const char* log_env = std::getenv("VELMAR_INPUT_LOG");
  std::string input_log = log_env != nullptr ? log_env : "";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string* value = arg == "--tty"         ? &tty
                         : arg == "--config"    ? &config
                         : arg == "--socket"    ? &socket_path
                         : arg == "--input-log" ? &input_log
                                                : nullptr;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version" || arg == "--program-version") {
      std::printf("velmard %s\n", velmar::tray::kProgramVersion);
      return 0;
    }
    if (value == nullptr || i + 1 >= argc || argv[i + 1][0] == '\0') {
      std::fprintf(stderr, "velmard: %s\n%s",
                   (value == nullptr ? "unknown switch " + arg : arg + " needs a value").c_str(), kUsage);
      return 2;
    }
    *value = argv[++i];
  }
  if (config.empty()) config = DefaultSettingsPath();
  if (socket_path.empty()) socket_path = SocketPath();
  // Without a folder for the socket there is none for the single-instance
  // lock beside it either.
  if (socket_path.empty()) {
    Log(LogLevel::kErr, "no folder for the socket: set XDG_RUNTIME_DIR");
    return 1;
  }
  int code = 1;
  try {
    // Leaked on purpose: the link thread may still run when main returns.
    auto* daemon = new Daemon(tty, config, socket_path, input_log);
    code = daemon->Run();
  } catch (const std::exception& e) {
    // Nothing velmard reads should get here; should something, it ends with
    // its reason in the journal, not with an abort.
    Log(LogLevel::kErr, "velmard ends: %s", e.what());
  }
  std::fflush(nullptr);
  _exit(code);
}
