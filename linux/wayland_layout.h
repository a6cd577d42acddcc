// The output layout of a Wayland compositor, read as its client: each
// wl_output with its xdg-output (name, logical position and size) and its
// scale, in the order the compositor announces them, followed while the
// connection lasts (an output plugged, unplugged, moved, rescaled). The
// compositor is the one $WAYLAND_DISPLAY names, or else the first
// "wayland-*" socket in $XDG_RUNTIME_DIR that answers: a user unit does not
// always get WAYLAND_DISPLAY from the session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "linux/monitors.h"

namespace velmar::linux_port {

class WaylandLayout {
 public:
  WaylandLayout();
  ~WaylandLayout();
  WaylandLayout(const WaylandLayout&) = delete;
  WaylandLayout& operator=(const WaylandLayout&) = delete;

  // Connects and reads the layout (bounded: a compositor that does not
  // answer within timeout_ms counts as none). False when no compositor
  // answers. Connected already: true at once.
  bool Connect(int timeout_ms = 1000);
  void Disconnect();
  bool connected() const;
  // The socket connected to ("wayland-1", or a path), while connected.
  const std::string& socket() const { return socket_; }
  // The connection's descriptor for poll(), -1 while not connected.
  int fd() const;
  // Sends what is queued; call before poll().
  void Flush();
  // Reads and handles what the compositor sent, without waiting. False
  // when the connection broke: then it is disconnected.
  bool Dispatch();
  // The outputs whose place is known, in the compositor's order.
  std::vector<NamedMonitor> Monitors() const;
  // False when the compositor has no xdg-output: the places are then taken
  // from wl_output alone (its position, and its mode over its scale).
  bool has_xdg_output() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::string socket_;
};

// The monitors from the first source that gives them: the setting Monitors=
// in [Linux] of the settings file at config (it wins: a console, a
// compositor whose layout is not what its pointer spans), the compositor
// (connected to here when it is not yet), XRandR. source says which:
// "setting Monitors", "wayland SOCKET" (", without xdg-output" where the
// compositor has none), "xrandr DISPLAY", or "none". A malformed setting is
// passed over with *warning set.
inline constexpr char kSettingSource[] = "setting Monitors";
struct MonitorSource {
  std::vector<NamedMonitor> list;
  std::string source;
};
MonitorSource ReadMonitorSource(const std::string& config, WaylandLayout& wayland, std::string* warning);

// The sockets a Wayland client may connect to, in the order tried:
// $WAYLAND_DISPLAY when set, then each "wayland-N" socket in runtime_dir
// (N ascending; lock files left out).
std::vector<std::string> WaylandSocketCandidates(const char* wayland_display, const std::string& runtime_dir);

}  // namespace velmar::linux_port
