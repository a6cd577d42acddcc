// The campaign's world: the virtual adapter and the programs that meet it in
// one process, each with its real link thread and a user-interface thread of
// its own. The tray service and any number of loaders find each other and
// exchange their relay texts as the Windows programs do (a broadcast, posted
// answers, sent texts with a bounded wait); time runs several times faster
// than real time for all of them alike. What each program did is recorded for
// the invariants.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/clock.h"
#include "link/forwarding_d2xx.h"
#include "loader/loader_window.h"
#include "loader/usb_link.h"
#include "sim/rx_event_d2xx.h"
#include "sim/virtual_adapter.h"
#include "tests/chaos/ui_loop.h"
#include "tests/fakes/loader.h"
#include "tests/fakes/tray.h"
#include "tray/tray_window.h"
#include "tray/usb_link.h"

namespace velmar::chaos {

using Bytes = std::vector<std::uint8_t>;
using WindowHandle = std::uintptr_t;

// A program's clock: the world's, until the program is killed; from then on
// its sleeps return at once and its waits run out, so that what is left of
// its code ends quickly and reaches nothing.
class ProgramClock final : public Clock {
 public:
  explicit ProgramClock(Clock& world) : world_(world) {}
  std::uint32_t TickCount() override;
  void Sleep(std::uint32_t ms) override;
  void Die() { dead_ = true; }

 private:
  Clock& world_;
  std::atomic<bool> dead_{false};
  std::atomic<std::uint32_t> skew_{0};
};

class World;

// The driver as one program has it (its own FTD2XX.DLL): the link thread's
// writes are recorded; when the program dies, its open handle is closed, as
// the system does for a process that ends, and every later call fails.
class ProgramDriver final : public ForwardingD2xx {
 public:
  ProgramDriver(World& world, WindowHandle program);
  ~ProgramDriver() override;
  FtStatus OpenEx(std::string_view name, std::uint32_t flags, FtHandle* handle) override;
  FtStatus Close(FtHandle h) override;
  FtStatus Write(FtHandle h, const std::uint8_t* data, std::uint32_t len,
                 std::uint32_t* written) override;
  FtStatus ListDevices(std::uint32_t flags, std::uint32_t* count) override;
  FtStatus GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) override;
  FtStatus Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read,
                std::uint32_t* returned) override;
  void Kill();

 private:
  std::unique_ptr<sim::RxEventD2xx> sim_;
  World& world_;
  const WindowHandle program_;
  std::mutex mu_;
  FtHandle open_ = kNoHandle;
  bool dead_ = false;
};

// ---------------------------------------------------------------- records

// One payload the tray service placed in its mailbox, or one frame its link
// thread wrote, in the order the two met the mailbox.
struct MailboxEvent {
  bool write = false;  // false: placed by the user-interface thread
  Bytes bytes;         // placed: the payload; written: the bytes the driver took
  std::uint32_t at = 0;
};

struct Violation {
  std::string invariant;
  std::string detail;
};

// ---------------------------------------------------------------- programs

class TrayProgram;
class LoaderProgram;

class World {
 public:
  explicit World(unsigned speed);
  ~World();

  ScaledClock clock;
  sim::VirtualAdapter adapter;
  std::uint32_t Now() { return clock.TickCount(); }

  // The registry key every tray service reads and saves, kept across
  // restarts. What a save left there last.
  std::mutex store_mu;
  tray::testing::MemoryStore store;
  std::map<std::string, tray::SettingsStore::Value> saved;

  // Programs, alive until the world ends.
  TrayProgram& StartTray();
  LoaderProgram& StartLoader(bool unattended, std::uint64_t seed);
  TrayProgram* tray() { return tray_.get(); }
  std::vector<std::unique_ptr<TrayProgram>>& old_trays() { return old_trays_; }
  std::vector<std::unique_ptr<LoaderProgram>>& loaders() { return loaders_; }
  // Ends the tray service as "Выход" does, and starts it again.
  void RestartTray();

  // Window routing, as the system does it.
  LoaderProgram* Loader(WindowHandle hwnd);
  TrayProgram* Tray(WindowHandle hwnd);
  bool Alive(WindowHandle hwnd);
  std::vector<TrayProgram*> LiveTrays();

  // Records.
  void Note(std::string line);
  std::vector<std::string> Notes();
  void Violate(std::string invariant, std::string detail);
  std::vector<Violation> Violations();
  std::mutex mailbox_mu;  // the order of a tray service's mailbox events

  // Faults as the script sets them, with their times, so that a check can
  // tell whether one was active in a window of time.
  void SetSilent(bool silent);
  void Unplug();
  void Replug();
  // The driver's faults (DriverFaultEvery of each kind, 0: none). Failing
  // writes lose payloads: while they are on, the world is disturbed.
  void SetDriverFaults(std::uint32_t cut, std::uint32_t fail, std::uint32_t short_read, std::uint32_t queue);
  // A fault of the script's, a restart of the tray service included.
  void Disturbance(std::uint32_t from, std::uint32_t to);
  bool DisturbedBetween(std::uint32_t from, std::uint32_t to);

  // The adapter was put into its bootloader by a loader that did not get to
  // restart it (killed, or cut in its block loop): it may end there.
  std::atomic<bool> may_be_stranded{false};

 private:
  std::mutex mu_;
  std::unique_ptr<TrayProgram> tray_;
  std::vector<std::unique_ptr<TrayProgram>> old_trays_;
  std::vector<std::unique_ptr<LoaderProgram>> loaders_;
  WindowHandle next_tray_ = 0x1000, next_loader_ = 0x2000;
  std::vector<std::string> notes_;
  std::vector<Violation> violations_;
  // [from, to) of every fault, to 0 while it lasts; the one open of each kind.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> disturbed_;
  std::optional<std::size_t> silent_, unplugged_, failing_;
  void Begin(std::optional<std::size_t>& open);
  void End(std::optional<std::size_t>& open);
};

// The tray service: the main window's model on its ports, its link thread,
// its user-interface thread with the poll, hold and loader-link timers.
class TrayProgram {
 public:
  TrayProgram(World& world, WindowHandle hwnd);
  ~TrayProgram();
  // "Выход": the window closes (the link thread is asked to stop), the
  // program ends; waits for both threads.
  void Exit();
  // Runs fn on the user-interface thread, as a click does, without waiting.
  void Post(std::string what, std::function<void(tray::TrayWindow&)> fn);
  // Runs fn there and waits (what a check reads).
  void Ask(std::string what, std::function<void(tray::TrayWindow&)> fn);

  const WindowHandle hwnd;
  World& world;
  UiLoop loop;
  std::vector<MailboxEvent> mailbox;  // under world.mailbox_mu
  std::atomic<int> icon{-1};
  std::atomic<int> keys_taken{0};
  bool LinkOpen() const;
  // The model, on the user-interface thread only.
  tray::TrayWindow& form() { return *form_; }

 private:
  friend class ProgramDriver;
  class Link;
  class Input;
  class Relay;
  class Icon;
  class App;
  class Pump;
  void OnFrame();

  ProgramDriver driver_;
  std::unique_ptr<tray::UsbThreadLink> usb_;
  std::unique_ptr<Link> link_;
  std::unique_ptr<Input> input_;
  tray::testing::FakeMonitors monitors_;
  std::unique_ptr<tray::SettingsStore> store_;
  LoopTimer* hold_timer_ = nullptr;
  std::unique_ptr<Pump> pump_;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<Icon> icon_port_;
  tray::testing::FakeErrors errors_;
  std::unique_ptr<App> app_;
  tray::testing::RecordingCanvas canvas_;
  tray::testing::FakeScreenWindow screen_;
  std::unique_ptr<tray::CalibrationScreen> calibration_screen_;
  std::unique_ptr<tray::TrayWindow> form_;
  // The link thread, once FormCreate has started it: what other threads read.
  std::atomic<USBThread*> started_{nullptr};
  std::thread ui_;
};

// A firmware loader: its window's model on its ports, its link thread, its
// user-interface thread with its answer, close and version timers. Unattended: /update /quiet.
class LoaderProgram {
 public:
  LoaderProgram(World& world, WindowHandle hwnd, bool unattended, std::uint64_t seed);
  ~LoaderProgram();
  // The user clicks a button that shows (Загрузка, Отмена), or the close box.
  void Click(loader::ControlId button);
  void CloseBox();
  // The process is killed where it stands.
  void Kill();
  // Waits until the program has ended (at most ms of the world's time).
  bool WaitEnded(std::uint32_t ms);
  // The model, on the user-interface thread only.
  loader::LoaderWindow& form() { return *form_; }

  const WindowHandle hwnd;
  World& world;
  const bool unattended;
  UiLoop loop;
  // What a check or a trigger looks at.
  std::atomic<bool> ended{false};
  std::atomic<bool> killed{false};
  std::atomic<bool> offered{false};  // Загрузка shows
  std::atomic<int> blocks{0};        // blocks placed
  std::atomic<bool> entry{false};    // the entry sequence placed
  std::atomic<bool> reset{false};    // the restart placed
  std::atomic<std::uint32_t> started_at{0}, ended_at{0}, probe_at{0}, entry_at{0}, reset_at{0};
  // The adapter ran its firmware when this loader placed its entry sequence.
  std::atomic<bool> entered_firmware{false};
  // Valid once ended.
  loader::Outcome outcome = loader::Outcome::kCancelled;
  bool took_over = false;
  std::vector<std::string> boxes;

 private:
  class Link;
  class Relay;
  class View;
  class Pump;
  void Main();
  void EndProcess();

  ProgramClock clock_;
  ProgramDriver driver_;
  std::unique_ptr<loader::UsbThreadLink> usb_;
  std::unique_ptr<Link> link_;
  loader::testing::FakeResources resources_;
  std::unique_ptr<Pump> pump_;
  LoopTimer* answer_timer_ = nullptr;
  LoopTimer* close_timer_ = nullptr;
  LoopTimer* version_timer_ = nullptr;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<View> view_;
  std::unique_ptr<loader::LoaderWindow> form_;
  std::uint64_t seed_;
  std::thread ui_;
};

inline constexpr std::uint32_t kAnswerMsg = 0xC123;
// The image every loader carries: its length, and the version it writes.
inline constexpr std::size_t kImageLen = 7104;
inline constexpr loader::ImageVersion kImageVersion{3, 2, false};
// How long a relay text waits for its receiver.
inline constexpr std::uint32_t kRelayTimeoutMs = 500;

}  // namespace velmar::chaos
