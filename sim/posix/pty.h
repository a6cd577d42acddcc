// The virtual adapter behind a pseudo-terminal, the way the kernel's serial
// driver shows the real one: a program opens the slave side as the adapter's
// tty. While the slave is open the bridge holds a handle on the adapter and
// carries bytes both ways; when it closes, what it wrote is carried and the
// handle is closed. Unplug hangs the slave up (the master is closed with
// what was still in it, and the path removed), and returns once it has;
// replug makes a new pseudo-terminal. With a link path the slave is always reached
// under that name, so a program pointed at it follows unplug and replug.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sim/virtual_adapter.h"

namespace velmar::sim {

class PtyBridge {
 public:
  // on_path is told the slave's name (the link, or /dev/pts/N) each time a
  // pseudo-terminal is made.
  PtyBridge(VirtualAdapter& adapter, std::string link,
            std::function<void(const std::string&)> on_path = {});
  ~PtyBridge();
  PtyBridge(const PtyBridge&) = delete;
  PtyBridge& operator=(const PtyBridge&) = delete;

  // Makes the first pseudo-terminal (when the adapter is plugged in) and
  // starts the bridge thread; false with error() set when that fails.
  bool Start();
  void Stop();
  // The slave's name now; empty while unplugged.
  std::string path() const;
  const std::string& error() const { return error_; }

 private:
  bool MakePty();
  void DropPty();
  void Run();

  VirtualAdapter& adapter_;
  const std::string link_;
  std::function<void(const std::string&)> on_path_;
  std::string error_;
  mutable std::mutex mu_;
  std::string path_;
  int master_ = -1;
  std::uint32_t handle_ = 0;
  std::uint64_t followed_ = 0;  // the adapter's unplugs this bridge has hung up for
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velmar::sim
