// The Linux figures: the update and a touch over the adapter's tty, the
// virtual adapter behind a pseudo-terminal with the termios binding of the
// D2XX port, beside the same over the in-process driver.
#include <stdlib.h>

#include <filesystem>

#include "bench/figures.h"
#include "linux/tty_d2xx.h"
#include "sim/posix/pty.h"
#include "sim/sim_d2xx.h"
#include "sim/virtual_adapter.h"

namespace velmar::bench {

namespace {

// The adapter behind a pseudo-terminal and the tty binding on it.
struct OverPty {
  OverPty() {
    char dir_template[] = "/tmp/velmar-bench-XXXXXX";
    dir = mkdtemp(dir_template) ? dir_template : "/tmp";
    bridge = std::make_unique<sim::PtyBridge>(adapter, dir + "/tty");
    ok = bridge->Start();
    tty = std::make_unique<linux_port::TtyD2xx>(std::make_unique<linux_port::PathLookup>(dir + "/tty"));
  }
  ~OverPty() {
    tty.reset();
    bridge.reset();
    std::filesystem::remove_all(dir);
  }
  sim::VirtualAdapter adapter;
  std::string dir;
  std::unique_ptr<sim::PtyBridge> bridge;
  std::unique_ptr<linux_port::TtyD2xx> tty;
  bool ok = false;
};

std::string TouchNote(const TouchSamples& s) {
  return std::to_string(s.ms.size()) + " samples, " + std::to_string(s.sent - s.ms.size()) + " lost";
}

}  // namespace

void PtyFigures(Table& table) {
  {
    OverPty pty;
    pty.adapter.SetPacing(true);
    const Update u = pty.ok ? RunUpdateOver(pty.adapter, *pty.tty) : Update{};
    table.Add({"update", "Linux: update over the tty (pty)", u.seconds, "line limit", u.line_seconds, "s",
               Ratio(u, "(target <= 1.10 x)")});
  }
  TouchSamples tty_touch, sim_touch;
  {
    OverPty pty;
    if (pty.ok) tty_touch = IdleTouchesOver(pty.adapter, *pty.tty);
  }
  {
    sim::VirtualAdapter adapter;
    sim::SimD2xx d2xx(adapter);
    sim_touch = IdleTouchesOver(adapter, d2xx);
  }
  const char* ref = "in-process driver";
  table.Add({"input", "Linux: touch -> cursor over the tty, median", Median(tty_touch.ms), ref,
             Median(sim_touch.ms), "ms", TouchNote(tty_touch)});
  table.Add({"input", "Linux: touch -> cursor over the tty, 99th pct", Percentile99(tty_touch.ms), ref,
             Percentile99(sim_touch.ms), "ms", TouchNote(tty_touch)});
}

}  // namespace velmar::bench
