// Processor time while nothing happens: the link thread with the adapter open
// and silent, and the loader's user-interface thread while Delay waits for a
// reply that does not come. Each as a share of one core.
#include <atomic>
#include <thread>

#include "bench/figures.h"
#include "link/tray_hand_over.h"
#include "link/usb_thread.h"
#include "loader/usb_link.h"
#include "sim/basic_d2xx.h"
#include "sim/rx_event_d2xx.h"
#include "sim/virtual_adapter.h"
#include "tests/fakes/loader.h"

namespace velmar::bench {

namespace {

constexpr auto kIdleWindow = std::chrono::seconds(3);

bool WaitOpen(const std::function<bool()>& link_open) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5); !link_open();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

double IdleLinkShare(bool optional_calls) {
  sim::VirtualAdapter adapter;
  sim::RxEventD2xx sim_d2xx(adapter);
  sim::BasicCallsD2xx basic(sim_d2xx);
  std::atomic<clockid_t> clock{CLOCK_THREAD_CPUTIME_ID};
  std::atomic<bool> started{false};
  USBThread::Options options;
  options.d2xx = optional_calls ? static_cast<D2xx*>(&sim_d2xx) : &basic;
  options.on_thread_start = [&] {
    clock = ThisThreadClock();
    started = true;
  };
  auto link = USBThread::Create(std::make_shared<TrayHandOver>(nullptr, nullptr), options);
  link->Resume();
  link->SetLinkEnabled(true);
  double share = -1;
  if (WaitOpen([&] { return link->LinkOpen(); }) && started) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    share = CoreShare(clock, [] { std::this_thread::sleep_for(kIdleWindow); });
  }
  link->Terminate();
  link->WaitEnded(2000);
  return share;
}

// The reference's message wait: returns at once, so that Delay polls
// without pause.
class SpinningPump final : public loader::testing::FramePump {
 public:
  void WaitForFrameOrMessage(std::uint32_t) override {}
};

// The loader on its own with the bootloader entered; then the adapter falls
// silent and a version query waits out its 1000 ms.
double DelayShare(bool sleeps) {
  sim::VirtualAdapter adapter;
  sim::RxEventD2xx d2xx(adapter);
  loader::testing::FakePorts ports;
  loader::testing::CarryImage(ports.resources, loader::testing::ImageBytes(64), 0, 0);
  loader::testing::FramePump sleeping;
  SpinningPump spinning;
  loader::testing::FramePump& pump = sleeps ? sleeping : spinning;
  loader::UsbThreadLink link(d2xx, [&pump] { pump.Wake(); });
  loader::LoaderWindow form(ports.With(link, pump, SystemClock()));
  form.FormCreate();
  form.AnswerTimerTick();
  double share = -1;
  if (form.LoadButton.visible) {
    adapter.SetSilent(true);
    share = CoreShare(ThisThreadClock(), [&form] { form.ReadVers(); });
  }
  link.thread()->Terminate();
  link.thread()->WaitEnded(2000);
  return share;
}

std::string Note(double share, const char* note) { return share < 0 ? "not measured" : note; }

}  // namespace

void CpuFigures(Table& table) {
  const double idle = IdleLinkShare(true);
  const double idle_poll = IdleLinkShare(false);
  table.Add({"cpu", "link thread, adapter open and silent", idle, "11-call driver", idle_poll, "%",
             Note(idle, "of one core; target < 0.1 %")});
  const double delay = DelayShare(true);
  const double spin = DelayShare(false);
  table.Add({"cpu", "loader while Delay waits", delay, "Delay polling without pause", spin, "%",
             Note(delay, "of one core; target near 0 %")});
}

}  // namespace velmar::bench
