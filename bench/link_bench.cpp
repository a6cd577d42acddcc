// Figures of the link over the virtual adapter with the 19200 baud line and
// the USB-serial chip's latency timer modelled, so they are those of real
// hardware: version poll round trip, 64-byte bootloader block round trip (and
// so the time to write the shipped 7104-byte image), and the driver calls an
// idle open link makes per second. Reports figures; never fails on speed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "link/usb_thread.h"
#include "sim/sim_d2xx.h"
#include "sim/virtual_adapter.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmar::USBThread;
using velmar::sim::Bytes;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s n=%-4zu min %6.2f ms  median %6.2f ms  max %6.2f ms\n", what, ms.size(), ms.front(),
              ms[ms.size() / 2], ms.back());
}

bool WaitOpen(const USBThread& link) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (link.LinkOpen() == 0) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Tray variant: F5 01 out, AF handed to ThreadMessage.
void VersionPoll(velmar::sim::VirtualAdapter& adapter, velmar::D2xx& d2xx) {
  std::mutex mu;
  std::condition_variable cv;
  int frames = 0;
  USBThread::Options options;
  options.d2xx = &d2xx;
  options.thread_message = [&] {
    std::lock_guard<std::mutex> lock(mu);
    ++frames;
    cv.notify_all();
  };
  auto link = USBThread::Create(options);
  link->Resume();
  link->SetLinkEnabled(true);
  if (!WaitOpen(*link)) return;
  std::vector<double> ms;
  const std::uint8_t poll[] = {0xF5, 0x01};
  for (int i = 0; i < 40; ++i) {
    std::unique_lock<std::mutex> lock(mu);
    const int before = frames;
    const auto t0 = Clock::now();
    link->Send(poll, 2);
    if (!cv.wait_for(lock, std::chrono::seconds(2), [&] { return frames > before; })) break;
    ms.push_back(Ms(Clock::now() - t0));
  }
  if (!ms.empty()) Report("version poll F5 01 -> AF", ms);

  // Idle: the link only asks for the queue every 5 ms.
  adapter.ClearLogs();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("%-34s %zu driver calls in 1 s\n", "idle open link", adapter.Calls().size());
  link->Terminate();
  link->WaitEnded(2000);
}

// Loader variant in the bootloader: one 64-byte block write and its reply.
void BlockWrite(velmar::sim::VirtualAdapter& adapter, velmar::D2xx& d2xx) {
  USBThread::Options options;
  options.variant = USBThread::Variant::kLoader;
  options.d2xx = &d2xx;
  auto link = USBThread::Create(options);
  link->Resume();
  if (!WaitOpen(*link)) return;
  const std::uint8_t enter[] = {0x55, 0xAA, 0x55};
  link->Send(enter, 3);
  while (link->TxRequest() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<double> ms;
  velmar::RxFrameBuffer reply;
  const int blocks = 7104 / 64;
  const auto all = Clock::now();
  for (int b = 0; b < blocks; ++b) {
    Bytes p = {0x02, 0x40, static_cast<std::uint8_t>((b * 64) & 0xFF), static_cast<std::uint8_t>((b * 64) >> 8)};
    p.resize(68, static_cast<std::uint8_t>(b));
    const auto t0 = Clock::now();
    link->Send(p.data(), p.size());
    const auto end = t0 + std::chrono::seconds(2);
    while (!link->TakeFrame(reply) && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (reply[0] != 0x02) break;
    ms.push_back(Ms(Clock::now() - t0));
  }
  const double total = Ms(Clock::now() - all);
  if (!ms.empty()) Report("bootloader block write (64 bytes)", ms);
  if (static_cast<int>(ms.size()) == blocks)
    std::printf("%-34s %.0f ms for %d blocks\n", "image of 7104 bytes", total, blocks);
  (void)adapter;
  link->Terminate();
  link->WaitEnded(2000);
}

}  // namespace

int main() {
  velmar::sim::VirtualAdapter adapter;
  adapter.SetPacing(true);
  adapter.SetLatencyTimer(true);
  velmar::sim::SimD2xx d2xx(adapter);
  std::printf("link over the modelled wire (19200 baud, 16 ms / 62 byte latency timer)\n");
  VersionPoll(adapter, d2xx);
  BlockWrite(adapter, d2xx);
  return 0;
}
