// Server side of the loopback protocol, without sockets: one session object
// per connection turns request lines into calls and reply lines.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/driver.h"
#include "sim/virtual_adapter.h"

namespace velmar::sim {

// Driver connection: one reply line per request line. Handles opened through
// the session are closed when it ends, as the driver does for a program that exits.
class DriverSession {
 public:
  explicit DriverSession(Driver& driver) : driver_(driver) {}
  ~DriverSession();
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

  std::string Handle(const std::string& line);

 private:
  Driver& driver_;
  std::set<std::uint32_t> handles_;
};

struct ControlReply {
  std::vector<std::string> lines;  // data lines, then "ok" or "error <reason>"
  bool shutdown = false;           // the server is asked to stop
};

// Control connection: scripts and inspects the adapter.
class ControlSession {
 public:
  explicit ControlSession(VirtualAdapter& adapter) : adapter_(adapter) {}
  ControlReply Handle(const std::string& line);

 private:
  VirtualAdapter& adapter_;
};

}  // namespace velmar::sim
