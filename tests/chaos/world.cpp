#include "tests/chaos/world.h"

#include <chrono>
#include <random>

#include "link/frame.h"
#include "link/hex.h"
#include "sim/boot_check.h"

namespace velmar::chaos {


// ---------------------------------------------------------------- clocks

std::uint32_t ProgramClock::TickCount() {
  if (dead_) skew_ += 100000;  // every wait runs out at its next look
  return world_.TickCount() + skew_;
}

void ProgramClock::Sleep(std::uint32_t ms) {
  if (!dead_) world_.Sleep(ms);
}

// ---------------------------------------------------------------- driver

// The calls go to an in-process driver of the program's own, which sim_ owns.
ProgramDriver::ProgramDriver(World& world, WindowHandle program)
    : ForwardingD2xx(static_cast<D2xx&>(*new sim::RxEventD2xx(world.adapter))), world_(world), program_(program) {
  sim_.reset(static_cast<sim::RxEventD2xx*>(&inner_));
}

ProgramDriver::~ProgramDriver() = default;

FtStatus ProgramDriver::ListDevices(std::uint32_t flags, std::uint32_t* count) {
  {
    std::lock_guard lock(mu_);
    if (dead_) return kFtIoError;
  }
  return inner_.ListDevices(flags, count);
}

FtStatus ProgramDriver::OpenEx(std::string_view name, std::uint32_t flags, FtHandle* handle) {
  std::lock_guard lock(mu_);
  if (dead_) return kFtDeviceNotOpened;
  const FtStatus status = inner_.OpenEx(name, flags, handle);
  if (status == kFtOk) open_ = *handle;
  return status;
}

FtStatus ProgramDriver::Close(FtHandle h) {
  std::lock_guard lock(mu_);
  if (dead_) return kFtInvalidHandle;
  if (h == open_) open_ = kNoHandle;
  return inner_.Close(h);
}

FtStatus ProgramDriver::GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) {
  {
    std::lock_guard lock(mu_);
    if (dead_) return kFtIoError;
  }
  return inner_.GetQueueStatus(h, rx_bytes);
}

FtStatus ProgramDriver::Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read,
                             std::uint32_t* returned) {
  {
    std::lock_guard lock(mu_);
    if (dead_) return kFtIoError;
  }
  return inner_.Read(h, buffer, to_read, returned);
}

FtStatus ProgramDriver::Write(FtHandle h, const std::uint8_t* data, std::uint32_t len,
                              std::uint32_t* written) {
  {
    std::lock_guard lock(mu_);
    if (dead_) return kFtIoError;
  }
  // Recorded where the write meets the mailbox, with what the driver took
  // once it has: a write cut part way keeps only its part, and its rest is
  // the next write's.
  TrayProgram* tray = world_.Tray(program_);
  std::size_t event = 0;
  if (tray) {
    std::lock_guard lock(world_.mailbox_mu);
    event = tray->mailbox.size();
    tray->mailbox.push_back({true, Bytes(data, data + len), world_.Now()});
  }
  const FtStatus status = inner_.Write(h, data, len, written);
  if (tray) {
    // A write the driver refused counts as written: the payload is lost by
    // the driver, not left behind by the link.
    const std::uint32_t took = status == kFtOk ? std::min(*written, len) : len;
    std::lock_guard lock(world_.mailbox_mu);
    tray->mailbox[event].bytes.resize(took);
  }
  return status;
}

void ProgramDriver::Kill() {
  std::lock_guard lock(mu_);
  if (dead_) return;
  dead_ = true;
  if (open_ != kNoHandle) inner_.Close(open_);
  open_ = kNoHandle;
}

// ---------------------------------------------------------------- world

World::World(unsigned speed) : clock(speed), adapter(clock) {
  adapter.SetPacing(true);
  adapter.SetLatencyTimer(true);
}

World::~World() {
  if (tray_) tray_->Exit();
  for (auto& l : loaders_) {
    if (!l->ended) l->Kill();
    l->WaitEnded(60000);
  }
}

TrayProgram& World::StartTray() {
  std::lock_guard lock(mu_);
  tray_ = std::make_unique<TrayProgram>(*this, next_tray_++);
  return *tray_;
}

void World::RestartTray() {
  std::unique_ptr<TrayProgram> old;
  {
    std::lock_guard lock(mu_);
    old = std::move(tray_);
  }
  if (old) old->Exit();
  {
    std::lock_guard lock(mu_);
    old_trays_.push_back(std::move(old));
  }
  StartTray();
}

LoaderProgram& World::StartLoader(bool unattended, std::uint64_t seed) {
  LoaderProgram* started;
  {
    std::lock_guard lock(mu_);
    loaders_.push_back(std::make_unique<LoaderProgram>(*this, next_loader_++, unattended, seed));
    started = loaders_.back().get();
  }
  return *started;
}

LoaderProgram* World::Loader(WindowHandle hwnd) {
  std::lock_guard lock(mu_);
  for (auto& l : loaders_)
    if (l->hwnd == hwnd) return l.get();
  return nullptr;
}

TrayProgram* World::Tray(WindowHandle hwnd) {
  std::lock_guard lock(mu_);
  if (tray_ && tray_->hwnd == hwnd) return tray_.get();
  for (auto& t : old_trays_)
    if (t->hwnd == hwnd) return t.get();
  return nullptr;
}

bool World::Alive(WindowHandle hwnd) {
  if (LoaderProgram* l = Loader(hwnd)) return !l->loop.Ended();
  if (TrayProgram* t = Tray(hwnd)) return !t->loop.Ended();
  return false;
}

std::vector<TrayProgram*> World::LiveTrays() {
  std::lock_guard lock(mu_);
  std::vector<TrayProgram*> out;
  if (tray_ && !tray_->loop.Ended()) out.push_back(tray_.get());
  return out;
}

void World::Note(std::string line) {
  const std::uint32_t at = Now();
  std::lock_guard lock(mu_);
  notes_.push_back(std::to_string(at) + " " + std::move(line));
}

std::vector<std::string> World::Notes() {
  std::lock_guard lock(mu_);
  return notes_;
}

void World::Violate(std::string invariant, std::string detail) {
  Note("VIOLATION " + invariant + ": " + detail);
  std::lock_guard lock(mu_);
  violations_.push_back({std::move(invariant), std::move(detail)});
}

std::vector<Violation> World::Violations() {
  std::lock_guard lock(mu_);
  return violations_;
}

void World::Begin(std::optional<std::size_t>& open) {
  std::lock_guard lock(mu_);
  if (open) return;
  open = disturbed_.size();
  disturbed_.push_back({Now(), 0});
}

void World::End(std::optional<std::size_t>& open) {
  std::lock_guard lock(mu_);
  if (!open) return;
  disturbed_[*open].second = Now();
  open.reset();
}

void World::SetSilent(bool silent) {
  if (silent) Begin(silent_);
  adapter.SetSilent(silent);
  if (!silent) End(silent_);
}

void World::Unplug() {
  Begin(unplugged_);
  adapter.Unplug();
}

void World::Replug() {
  adapter.Replug();
  may_be_stranded = false;  // the adapter starts its firmware
  End(unplugged_);
}

void World::SetDriverFaults(std::uint32_t cut, std::uint32_t fail, std::uint32_t short_read,
                            std::uint32_t queue) {
  if (fail != 0) Begin(failing_);
  adapter.DriverFaultEvery(sim::DriverFault::kCutWrite, cut);
  adapter.DriverFaultEvery(sim::DriverFault::kFailWrite, fail);
  adapter.DriverFaultEvery(sim::DriverFault::kShortRead, short_read);
  adapter.DriverFaultEvery(sim::DriverFault::kFailQueue, queue);
  if (fail == 0) End(failing_);
}

void World::Disturbance(std::uint32_t from, std::uint32_t to) {
  std::lock_guard lock(mu_);
  disturbed_.push_back({from, to});
}

bool World::DisturbedBetween(std::uint32_t from, std::uint32_t to) {
  std::lock_guard lock(mu_);
  for (const auto& [start, end] : disturbed_)
    if (start < to && (end == 0 || end > from)) return true;
  return false;
}

// ---------------------------------------------------------------- tray service

class TrayProgram::Link final : public tray::LinkPort {
 public:
  Link(TrayProgram& t, tray::UsbThreadLink& usb) : t_(t), usb_(usb) {}
  void Start() override { usb_.Start(); }
  bool Send(const std::uint8_t* payload, std::size_t len) override {
    std::lock_guard lock(t_.world.mailbox_mu);
    t_.mailbox.push_back({false, Bytes(payload, payload + len), t_.world.Now()});
    if (len == 2 && payload[0] == 0xF0) ++beeps_in_frame;
    return usb_.Send(payload, len);
  }
  bool TxRequest() const override { return usb_.TxRequest(); }
  bool LinkOpen() const override { return usb_.LinkOpen(); }
  LinkState State() const override { return usb_.State(); }
  void SetLinkEnabled(bool enabled) override { usb_.SetLinkEnabled(enabled); }
  const RxFrameBuffer& RxFrame() const override { return usb_.RxFrame(); }
  std::size_t RxFrameLength() const override { return usb_.RxFrameLength(); }
  void Terminate() override { usb_.Terminate(); }
  int beeps_in_frame = 0;  // user-interface thread only

 private:
  TrayProgram& t_;
  tray::UsbThreadLink& usb_;
};

class TrayProgram::Input final : public tray::InputPort {
 public:
  void KeyDown(std::uint8_t vk) override { strokes.push_back("down " + Hex2(vk)); }
  void KeyUp(std::uint8_t vk) override { strokes.push_back("up " + Hex2(vk)); }
  void MoveCursor(std::int32_t, std::int32_t) override {}
  void MouseButton(tray::MouseButtonEvent) override {}
  std::vector<std::string> strokes;  // user-interface thread only
};

class TrayProgram::Relay final : public tray::RelayPort {
 public:
  explicit Relay(TrayProgram& t) : t_(t) {}
  void PostAnswer(WindowHandle to) override {
    LoaderProgram* l = t_.world.Loader(to);
    if (l == nullptr) return;
    const WindowHandle from = t_.hwnd;
    l->loop.Post("answer", [l, from] {
      bool handled = false;
      l->form().OnAppMessage(kAnswerMsg, from, handled);
    });
  }
  bool SendText(WindowHandle to, std::string_view text) override {
    LoaderProgram* l = t_.world.Loader(to);
    if (l == nullptr) return false;
    const WindowHandle from = t_.hwnd;
    std::string copy(text);
    return l->loop.Send("text " + copy, [l, from, copy] { l->form().WMCopyData(from, copy); }, kRelayTimeoutMs,
                        &t_.loop);
  }
  bool PeerExists(WindowHandle to) const override { return t_.world.Alive(to); }

 private:
  TrayProgram& t_;
};

class TrayProgram::Icon final : public tray::TrayIconPort {
 public:
  explicit Icon(TrayProgram& t) : t_(t) {}
  void SetImage(int index) override { t_.icon = index; }
  // The campaign's invariants read the icon's image, not its texts.
  void SetTip(const std::string&) override {}
  void ShowBalloon(const std::string&, const std::string&) override {}

 private:
  TrayProgram& t_;
};

class TrayProgram::App final : public tray::AppPort {
 public:
  explicit App(TrayProgram& t) : t_(t) {}
  bool AcquireSingleInstance() override { return true; }
  void Terminate() override { t_.loop.Quit(); }
  void HideMainWindow() override {}

 private:
  TrayProgram& t_;
};

class TrayProgram::Pump final : public tray::MessagePump {
 public:
  explicit Pump(UiLoop& loop) : loop_(loop) {}
  void DispatchWaiting() override { loop_.DispatchWaiting(); }

 private:
  UiLoop& loop_;
};

// The tray service's store: the world's key, one call at a time.
class LockedStore final : public tray::SettingsStore {
 public:
  explicit LockedStore(World& w) : w_(w) {}
  bool OpenKey(const std::string& path) override {
    std::lock_guard lock(w_.store_mu);
    return w_.store.OpenKey(path);
  }
  bool CloseKey() override {
    std::lock_guard lock(w_.store_mu);
    return w_.store.CloseKey();
  }
  Value Read(const std::string& name) override {
    std::lock_guard lock(w_.store_mu);
    return w_.store.Read(name);
  }
  bool Write(const std::string& name, const std::string& text) override {
    std::lock_guard lock(w_.store_mu);
    return w_.store.Write(name, text);
  }
  std::string DecimalSeparator() const override { return "."; }
  std::vector<std::string> ValueNames() override {
    std::lock_guard lock(w_.store_mu);
    return w_.store.ValueNames();
  }
  bool DeleteValue(const std::string& name) override {
    std::lock_guard lock(w_.store_mu);
    return w_.store.DeleteValue(name);
  }

 private:
  World& w_;
};

TrayProgram::TrayProgram(World& w, WindowHandle h)
    : hwnd(h), world(w), loop(w.clock, "tray"), driver_(w, h) {
  usb_ = std::make_unique<tray::UsbThreadLink>(
      driver_,
      [this](const std::function<void()>& fn) { loop.Send("frame", fn, 0, nullptr); },
      [this] { OnFrame(); }, std::function<void()>{}, &world.clock);
  link_ = std::make_unique<Link>(*this, *usb_);
  input_ = std::make_unique<Input>();
  store_ = std::make_unique<LockedStore>(world);
  // The hold time is set by the form, as the bindings' timers start at none.
  hold_timer_ = &loop.AddTimer(0, [this] { form_->HoldTimerTick(); });
  pump_ = std::make_unique<Pump>(loop);
  relay_ = std::make_unique<Relay>(*this);
  icon_port_ = std::make_unique<Icon>(*this);
  app_ = std::make_unique<App>(*this);
  calibration_screen_ = std::make_unique<tray::CalibrationScreen>(screen_, canvas_);
  form_ = std::make_unique<tray::TrayWindow>(
      tray::TrayPorts{*link_, *input_, monitors_, *store_, *hold_timer_, world.clock, *pump_, *relay_, *icon_port_,
                      errors_, *app_},
      *calibration_screen_);
  LoopTimer& poll_timer = loop.AddTimer(tray::kPollIntervalMs, [this] { form_->PollTimerTick(); });
  LoopTimer& loader_link_timer = loop.AddTimer(tray::kLoaderLinkIntervalMs, [this] { form_->LoaderLinkTimerTick(); });
  ui_ = std::thread([this, &poll_timer, &loader_link_timer] {
    calibration_screen_->FormCreate();
    form_->FormCreate();
    started_ = usb_->thread().get();
    poll_timer.SetEnabled(true);
    loader_link_timer.SetEnabled(true);
    loop.Run();
    form_->FormDestroy();
  });
}

TrayProgram::~TrayProgram() { Exit(); }

void TrayProgram::Exit() {
  loop.Quit();
  if (ui_.joinable()) ui_.join();
  // The window is gone: a hand-over the link thread waits in returns, and
  // the thread sees its stop request.
  if (USBThread* thread = started_.load()) thread->WaitEnded(5000);
}

bool TrayProgram::LinkOpen() const {
  const USBThread* thread = started_.load();
  return thread != nullptr && thread->LinkOpen();
}

void TrayProgram::Post(std::string what, std::function<void(tray::TrayWindow&)> fn) {
  loop.Post(std::move(what), [this, fn] { fn(*form_); });
}

void TrayProgram::Ask(std::string what, std::function<void(tray::TrayWindow&)> fn) {
  loop.Send(std::move(what), [this, fn] { fn(*form_); }, 0, nullptr);
}

// Every good frame, on the user-interface thread while the link thread waits.
// A bound key the tray service takes gives its keystroke, and its beep.
void TrayProgram::OnFrame() {
  const RxFrameBuffer& f = usb_->RxFrame();
  const bool key = f[0] == 0xA1;
  const std::optional<int> row = key ? tray::FindKeyRow(f[1], f[2]) : std::nullopt;
  const tray::KeyBinding binding = row ? form_->Settings.Keys[*row] : tray::KeyBinding{};
  input_->strokes.clear();
  link_->beeps_in_frame = 0;
  form_->ThreadMessage();
  if (!row || !binding.Enabled) return;
  ++keys_taken;
  std::vector<std::string> want;
  if (binding.Modifiers & tray::ModCtrl) want.push_back("down 11");
  want.push_back("down " + Hex2(binding.KeyCode));
  want.push_back("up " + Hex2(binding.KeyCode));
  if (binding.Modifiers & tray::ModCtrl) want.push_back("up 11");
  if (input_->strokes != want)
    world.Violate("every bound key gives its keystroke", "key " + std::string(tray::kKeyTable[*row].caption));
  if (tray::kKeyTable[*row].beep && link_->beeps_in_frame != 1)
    world.Violate("every bound key gives its beep",
                  "key " + std::string(tray::kKeyTable[*row].caption) + " placed no F0 01");
}

// ---------------------------------------------------------------- loader

class LoaderProgram::Link final : public loader::LinkPort {
 public:
  Link(LoaderProgram& l, loader::UsbThreadLink& usb) : l_(l), usb_(usb) {}
  void Start() override { usb_.Start(); }
  void Release() override { usb_.Release(); }
  bool Started() const override { return usb_.Started(); }
  bool Send(const std::uint8_t* p, std::size_t len) override {
    const std::uint32_t now = l_.world.Now();
    if (len >= 1 && p[0] == 0x02) ++l_.blocks;
    if (len == 2 && p[0] == 0xF5 && l_.probe_at == 0) l_.probe_at = now;
    if (len == 3 && p[0] == 0x55) {
      l_.entry = true;
      l_.entry_at = now;
      l_.entered_firmware = l_.world.adapter.mode() == sim::Mode::kApplication;
    }
    if (len == 2 && p[0] == 0x00 && p[1] == 0x00) {
      l_.reset = true;
      l_.reset_at = now;
    }
    return usb_.Send(p, len);
  }
  bool TxRequest() const override { return usb_.TxRequest(); }
  bool LinkOpen() const override { return usb_.LinkOpen(); }
  bool DriverMissing() const override { return usb_.DriverMissing(); }
  bool TakeFrame(loader::ReceivedFrame& out) override { return usb_.TakeFrame(out); }
  void LowerLatencyTimer(bool lower) override { usb_.LowerLatencyTimer(lower); }
  loader::LinkCounts Counts() const override { return usb_.Counts(); }
  void Note(std::string_view line) override { l_.world.Note("loader " + std::to_string(l_.hwnd) + ": " + std::string(line)); }

 private:
  LoaderProgram& l_;
  loader::UsbThreadLink& usb_;
};

class LoaderProgram::Pump final : public loader::MessagePump {
 public:
  Pump(UiLoop& loop, loader::UsbThreadLink& usb) : loop_(loop), usb_(usb) {}
  void DispatchWaiting() override { loop_.DispatchWaiting(); }
  void WaitForFrameOrMessage(std::uint32_t ms) override {
    loop_.WaitFor(ms, [this] { return usb_.FrameReady(); });
  }

 private:
  UiLoop& loop_;
  loader::UsbThreadLink& usb_;
};

class LoaderProgram::Relay final : public loader::RelayPort {
 public:
  explicit Relay(LoaderProgram& l) : l_(l) {}
  void BroadcastRequest() override {
    if (l_.killed) return;
    const WindowHandle from = l_.hwnd;
    for (TrayProgram* t : l_.world.LiveTrays())
      t->Post("request", [from](tray::TrayWindow& form) { form.OnRequestMsg(from); });
  }
  std::int32_t SendText(WindowHandle to, std::string_view text) override {
    if (l_.killed) return 0;
    TrayProgram* t = l_.world.Tray(to);
    if (t == nullptr) return 0;
    const WindowHandle from = l_.hwnd;
    std::string copy(text);
    l_.world.Note("loader " + std::to_string(from) + " sends " + copy);
    return t->loop.Send("text " + copy, [t, from, copy] { t->form().WMCopyData(from, copy); }, kRelayTimeoutMs,
                        &l_.loop)
               ? 1
               : 0;
  }

 private:
  LoaderProgram& l_;
};

class LoaderProgram::View final : public loader::ViewPort {
 public:
  View(LoaderProgram& l, std::uint64_t seed) : l_(l), rng_(seed) {}
  void SetCaption(loader::ControlId, std::string_view) override {}
  void SetVisible(loader::ControlId control, bool visible) override {
    if (control == loader::ControlId::kLoadButton) l_.offered = visible;
  }
  void SetEnabled(loader::ControlId, bool) override {}
  void SetProgress(std::int32_t, std::int32_t) override {}
  // A box the user reads for a moment, its modal loop handling the window's
  // messages; the unattended loader logs it instead.
  void ShowMessage(std::string_view text) override {
    l_.boxes.emplace_back(text);
    if (l_.unattended || l_.killed) return;
    l_.loop.RunFor(std::uniform_int_distribution<std::uint32_t>(100, 900)(rng_));
  }
  void ShowError(std::string_view message) override { l_.boxes.emplace_back(message); }
  void PostError(std::string_view message) override { l_.boxes.emplace_back(message); }
  loader::Size ScreenSize() const override { return {800, 480}; }
  loader::Size WindowSize() const override { return {350, 297}; }
  void MoveWindow(std::int32_t, std::int32_t) override {}
  void PostLoadClick() override {
    l_.loop.Post("click Загрузка", [this] { l_.form_->LoadClick(); });
  }
  void CloseWindow() override { l_.loop.Quit(); }

 private:
  LoaderProgram& l_;
  std::mt19937_64 rng_;
};

LoaderProgram::LoaderProgram(World& w, WindowHandle h, bool unattended_update, std::uint64_t seed)
    : hwnd(h), world(w), unattended(unattended_update), loop(w.clock, "loader"), clock_(w.clock),
      driver_(w, h), seed_(seed) {
  usb_ = std::make_unique<loader::UsbThreadLink>(driver_, [this] { loop.Wake(); }, std::function<void()>{},
                                                 &clock_);
  link_ = std::make_unique<Link>(*this, *usb_);
  const Bytes image = loader::testing::ImageBytes(kImageLen);
  const std::uint16_t check = sim::BootCheck(image.data(), image.size());
  loader::testing::CarryImage(resources_, image, sim::BootCheckHigh(check), sim::BootCheckLow(check));
  pump_ = std::make_unique<Pump>(loop, *usb_);
  answer_timer_ = &loop.AddTimer(loader::kAnswerWaitMs, [this] { form_->AnswerTimerTick(); });
  close_timer_ = &loop.AddTimer(loader::kCloseDelayMs, [this] { form_->CloseTimerTick(); });
  version_timer_ = &loop.AddTimer(loader::kVersionWaitMs, [this] { form_->VersionTimerTick(); });
  relay_ = std::make_unique<Relay>(*this);
  view_ = std::make_unique<View>(*this, seed_);
  form_ = std::make_unique<loader::LoaderWindow>(loader::LoaderPorts{resources_, *link_, *pump_, *answer_timer_,
                                                                     *close_timer_, *version_timer_, *relay_, *view_,
                                                                     clock_, kAnswerMsg, kImageVersion});
  form_->AutoUpdate = unattended;
  started_at = world.Now();
  ui_ = std::thread([this] { Main(); });
}

LoaderProgram::~LoaderProgram() {
  if (!ended) Kill();
  if (ui_.joinable()) ui_.join();
}

void LoaderProgram::Main() {
  form_->FormCreate();
  loop.Run();
  outcome = form_->UpdateOutcome;
  took_over = form_->TookOver();
  EndProcess();
}

// The process ends: its link thread with it, its handle closed by the system.
void LoaderProgram::EndProcess() {
  driver_.Kill();
  if (usb_->Started()) {
    usb_->thread()->Terminate();
    usb_->thread()->WaitEnded(5000);
  }
  ended_at = world.Now();
  ended = true;
}

void LoaderProgram::Click(loader::ControlId button) {
  loop.Post(button == loader::ControlId::kLoadButton ? "click Загрузка" : "click Отмена", [this, button] {
    if (button == loader::ControlId::kLoadButton && form_->LoadButton.visible) form_->LoadClick();
    if (button == loader::ControlId::kCancelButton && form_->CancelButton.visible) form_->CancelClick();
  });
}

void LoaderProgram::CloseBox() {
  loop.Post("close box", [this] { form_->Close(); });
}

void LoaderProgram::Kill() {
  if (killed.exchange(true)) return;
  world.Note("loader " + std::to_string(hwnd) + " killed");
  driver_.Kill();
  clock_.Die();
  loop.Quit();
}

bool LoaderProgram::WaitEnded(std::uint32_t ms) {
  const std::uint32_t start = world.Now();
  while (!ended && world.Now() - start < ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (ended && ui_.joinable()) ui_.join();
  return ended;
}

}  // namespace velmar::chaos
