// Server side of the loopback protocol, without sockets: one session object
// per connection turns request lines into calls and reply lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "link/d2xx.h"
#include "sim/virtual_adapter.h"

namespace velmar::sim {

// Driver connection: one reply line per request line. Handles opened through
// the session are closed when it ends, as the driver does for a program that
// exits. A receive-event wait ends early once *cancel becomes true.
class DriverSession {
 public:
  explicit DriverSession(D2xx& driver, const std::atomic<bool>* cancel = nullptr)
      : driver_(driver), cancel_(cancel) {}
  ~DriverSession();
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

  std::string Handle(const std::string& line);

 private:
  // WaitRxEvent in short slices, so that a stopping server is not held up.
  FtStatus WaitRxEvent(std::uint32_t h, std::uint32_t seen, std::uint32_t ms, std::uint32_t* arrived);

  D2xx& driver_;
  const std::atomic<bool>* cancel_;
  std::set<std::uint32_t> handles_;
};

struct ControlReply {
  std::vector<std::string> lines;  // data lines, then "ok" or "error <reason>"
  bool shutdown = false;           // the server is asked to stop
};

// Control connection: scripts and inspects the adapter. The waits end early,
// failing, once *cancel becomes true (the server is stopping).
class ControlSession {
 public:
  explicit ControlSession(VirtualAdapter& adapter, const std::atomic<bool>* cancel = nullptr)
      : adapter_(adapter), cancel_(cancel) {}
  ControlReply Handle(const std::string& line);

 private:
  VirtualAdapter& adapter_;
  const std::atomic<bool>* cancel_;
};

}  // namespace velmar::sim
