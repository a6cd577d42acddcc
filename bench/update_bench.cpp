// The firmware update of the shipped image through the loader's window model,
// the real link thread and the virtual adapter on a paced 19200 baud line,
// against the line limit: what must pass one after the other at 1920 bytes a
// second. That is each command's frame up to its end marker, where the
// adapter acts on it, and then its reply. The PC's trailer byte 00 after each
// frame travels while the reply comes back (the line is full duplex), so it
// is not on that path.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "bench/figures.h"
#include "link/forwarding_d2xx.h"
#include "loader/commands.h"
#include "loader/usb_link.h"
#include "sim/basic_d2xx.h"
#include "sim/rx_event_d2xx.h"
#include "sim/virtual_adapter.h"
#include "tests/fakes/loader.h"

namespace velmar::bench {

namespace {

// Counts the bytes the link reads: the replies. (What it writes is counted
// from the payloads the adapter took, so that the closing restart, which
// nothing waits for, stays out.)
class CountingD2xx final : public ForwardingD2xx {
 public:
  using ForwardingD2xx::ForwardingD2xx;
  FtStatus Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read,
                std::uint32_t* returned) override {
    FtStatus s = inner_.Read(h, buffer, to_read, returned);
    if (s == kFtOk) read_ += *returned;
    return s;
  }
  std::uint64_t read() const { return read_.load(); }

 private:
  std::atomic<std::uint64_t> read_{0};
};

sim::Bytes ShippedImage() {
  std::ifstream in(VELMAR_TEST_IMAGE, std::ios::binary);
  return sim::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

double CommandLineBytes(const std::vector<sim::Bytes>& commands) {
  double bytes = 0;
  for (const sim::Bytes& p : commands) {
    if (loader::KindOf(p) == loader::CommandKind::kReset) continue;
    TxFrameBuffer out;
    const std::size_t framed = EncodeFrame(p.data(), p.size(), out);
    if (framed > 0) bytes += static_cast<double>(framed - 1);
  }
  return bytes;
}

Update RunUpdateOver(sim::VirtualAdapter& adapter, D2xx& driver) {
  const sim::Bytes image = ShippedImage();
  CountingD2xx d2xx(driver);

  loader::testing::FakePorts ports;
  loader::testing::CarryImage(ports.resources, image);
  loader::testing::FramePump pump;
  loader::UsbThreadLink link(d2xx, [&pump] { pump.Wake(); });
  loader::LoaderWindow form(ports.With(link, pump, SystemClock()));

  Update result;
  form.FormCreate();
  form.AnswerTimerTick();  // on its own: the link starts, the bootloader is entered
  if (form.LoadButton.visible) {
    adapter.ClearLogs();
    const std::uint64_t read_before = d2xx.read();
    const auto t0 = std::chrono::steady_clock::now();
    form.LoadClick();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    result.confirmed = form.AdapterVersionLabel.caption == "3.2";
    result.done = result.confirmed && ports.view.messages.empty();
    result.timeouts = static_cast<std::size_t>(
        std::count(ports.view.messages.begin(), ports.view.messages.end(), std::string("Time out")));
    // Every command the update waited on, framed as the PC sends it up to
    // its end marker (the trailer byte overlaps the reply), and every reply
    // byte read meanwhile. The closing restart waits for nothing.
    const double line_bytes = static_cast<double>(d2xx.read() - read_before) + CommandLineBytes(adapter.Received());
    result.line_seconds = line_bytes / kLineBytesPerSecond;
  }
  link.thread()->Terminate();
  link.thread()->WaitEnded(2000);
  return result;
}

std::string Ratio(const Update& u, const char* target) {
  if (!u.done) return "update failed";
  char text[96];
  std::snprintf(text, sizeof text, "%.3f x line limit%s%s", u.seconds / u.line_seconds,
                *target ? " " : "", target);
  return text;
}

namespace {

// driver_fault: armed every `every` calls from the start (every 0: none).
// late_ms: the reply to the update's tenth block that many ms late (0: none).
Update RunUpdate(bool latency_model, bool optional_calls, sim::DriverFault driver_fault = sim::DriverFault::kCutWrite,
                 std::uint32_t every = 0, std::uint32_t late_ms = 0) {
  sim::VirtualAdapter adapter;
  adapter.SetPacing(true);
  adapter.SetLatencyTimer(latency_model);
  adapter.DriverFaultEvery(driver_fault, every);
  // The entry sequence and the version query come before the blocks.
  if (late_ms != 0) adapter.FaultAt(2 + 10, sim::Fault::kLate, late_ms);
  sim::RxEventD2xx sim_d2xx(adapter);
  sim::BasicCallsD2xx basic(sim_d2xx);
  Update u = RunUpdateOver(adapter, optional_calls ? static_cast<D2xx&>(sim_d2xx) : basic);
  u.bad_frames = adapter.bad_frames();
  return u;
}

// Beside the clean update: what the driver's faults add, the waits they cost
// and the frames that reached the adapter broken.
std::string FaultCost(const Update& u, const Update& clean) {
  if (!u.confirmed) return "update failed";
  char text[96];
  std::snprintf(text, sizeof text, "%+.2f s, %zu time-outs, %llu bad frames", u.seconds - clean.seconds,
                u.timeouts, static_cast<unsigned long long>(u.bad_frames));
  return text;
}

}  // namespace

void UpdateFigures(Table& table) {
  const Update plain = RunUpdate(false, true);
  table.Add({"update", "firmware update, 7104 bytes", plain.seconds, "line limit",
             plain.line_seconds, "s", Ratio(plain, "(target <= 1.15 x)")});
  const Update latency = RunUpdate(true, true);
  table.Add({"update", "update, chip latency timer modelled", latency.seconds, "line limit",
             latency.line_seconds, "s", Ratio(latency, "")});
  const Update old_driver = RunUpdate(true, false);
  table.Add({"update", "update, latency modelled, 11-call driver", old_driver.seconds, "line limit",
             old_driver.line_seconds, "s", Ratio(old_driver, "")});
  // A failed write loses its block's command: one command time-out (2 s) each.
  const Update cut = RunUpdate(false, true, sim::DriverFault::kCutWrite, 7);
  table.Add({"update", "update, every 7th write cut part way", cut.seconds, "clean update", plain.seconds, "s",
             FaultCost(cut, plain)});
  const Update failing = RunUpdate(false, true, sim::DriverFault::kFailWrite, 25);
  table.Add({"update", "update, 1 write in 25 failing", failing.seconds, "clean update", plain.seconds, "s",
             FaultCost(failing, plain)});
  // Past the block's 2 s wait: the block is placed again, and the update goes
  // on once both replies are in, the late one's delay later than it would.
  const Update late = RunUpdate(false, true, sim::DriverFault::kCutWrite, 0, 2600);
  table.Add({"update", "update, block 10's reply 2.6 s late", late.seconds, "clean update", plain.seconds, "s",
             FaultCost(late, plain)});
}

}  // namespace velmar::bench
