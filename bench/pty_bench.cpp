// The Linux figures: the update and a touch over the adapter's tty, the
// virtual adapter behind a pseudo-terminal with the termios binding of the
// D2XX port, beside the same over the in-process driver; and velmar-boot as
// a user runs it, the whole command from its start to its exit.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "bench/figures.h"
#include "linux/tty_d2xx.h"
#include "sim/posix/pty.h"
#include "sim/rx_event_d2xx.h"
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

// The bytes the adapter's reply to a command puts on the line, as the
// virtual adapter answers it (framed, without a trailer); 0 for a command
// it does not answer. Version replies carry `version`.
std::size_t ReplyLineBytes(const sim::Bytes& command, std::pair<std::uint8_t, std::uint8_t> version,
                           std::uint8_t device) {
  sim::Bytes reply;
  if (command == sim::Bytes{0x00, 0x02}) reply = {0x00, 0x02, 0x00, 0x00, version.first, version.second};
  if (command == sim::Bytes{0xF5, 0x01}) reply = {0xAF, version.first, version.second, device};
  if (!command.empty() && command[0] == 0x02) reply = {0x02, 0x00};
  if (!command.empty() && command[0] == 0x03) reply = {0x04, 0x00};
  if (command.size() == 6 && command[0] == 0x01) reply = {0x01, 0x01};
  if (reply.empty()) return 0;
  TxFrameBuffer out;
  return EncodeFrame(reply.data(), reply.size(), out) - 1;
}

// `velmar-boot --standalone --quiet` over the pseudo-terminal, the adapter
// paced at 19200 baud: fork to exit, against the line limit of everything
// that passed (the entry and the first version query included; the closing
// restart waits for nothing).
Update RunCommandOver(OverPty& pty) {
  Update result;
  if (!pty.ok) return result;
  const std::string tty = pty.dir + "/tty";
  const auto before = pty.adapter.version();
  const std::uint8_t device = pty.adapter.device();
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execl(VELMAR_BOOT_PROGRAM, "velmar-boot", "--standalone", "--quiet", "--tty", tty.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  result.done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const auto after = pty.adapter.version();
  const std::vector<sim::Bytes> commands = pty.adapter.Received();
  double line_bytes = CommandLineBytes(commands);
  bool version_written = false;
  for (const sim::Bytes& p : commands) {
    if (!p.empty() && p[0] == 0x03) version_written = true;
    line_bytes += static_cast<double>(ReplyLineBytes(p, version_written ? after : before, device));
  }
  result.line_seconds = line_bytes / kLineBytesPerSecond;
  return result;
}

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
  {
    OverPty pty;
    pty.adapter.SetPacing(true);
    const Update u = RunCommandOver(pty);
    table.Add({"update", "Linux: velmar-boot --standalone, start to exit", u.seconds, "line limit", u.line_seconds,
               "s", Ratio(u, "(target <= 1.15 x)")});
  }
  TouchSamples tty_touch, sim_touch;
  {
    OverPty pty;
    if (pty.ok) tty_touch = IdleTouchesOver(pty.adapter, *pty.tty);
  }
  {
    sim::VirtualAdapter adapter;
    sim::RxEventD2xx d2xx(adapter);
    sim_touch = IdleTouchesOver(adapter, d2xx);
  }
  const char* ref = "in-process driver";
  table.Add({"input", "Linux: touch -> cursor over the tty, median", Median(tty_touch.ms), ref,
             Median(sim_touch.ms), "ms", TouchNote(tty_touch)});
  table.Add({"input", "Linux: touch -> cursor over the tty, 99th pct", Percentile99(tty_touch.ms), ref,
             Percentile99(sim_touch.ms), "ms", TouchNote(tty_touch)});
}

}  // namespace velmar::bench
