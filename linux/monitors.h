// The monitors on Linux, from the first of these that gives them: the
// setting "Monitors" in the section "[Linux]" of velmar.ini
// ("LEFT,TOP,WIDTH,HEIGHT" per monitor, separated by ";"), the Wayland
// compositor's layout (linux/wayland_layout.h), XRandR's monitor list under
// X11. XRandR is read at start and on every reload, not per touch: an X
// server that goes away would otherwise end the daemon inside Xlib.
#pragma once

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "tray/ports.h"

namespace velmar::linux_port {

inline constexpr char kLinuxSection[] = "Linux";

// "0,0,800,480;800,0,1024,768"; nothing for a malformed text.
std::optional<std::vector<tray::MonitorRect>> ParseMonitors(const std::string& text);

// A monitor with what its source tells of it.
struct NamedMonitor {
  tray::MonitorRect rect;
  std::string name;        // the output's name ("HDMI-A-1"); empty where not known
  std::int32_t scale = 0;  // the compositor's scale; 0 where not known
  bool operator==(const NamedMonitor&) const = default;
};

// XRandR's monitors on $DISPLAY, primary first as X lists them; empty when
// there is no display or no RandR.
std::vector<NamedMonitor> XrandrMonitors();

// velmarctl status's line for monitor number (from 1): "monitor 2 HDMI-A-1
// 1920,0,1024,600 scale 1", the name and the scale where known.
std::string MonitorLine(int number, const NamedMonitor& m);
// The line read back: its number and monitor; nothing for another line.
std::optional<std::pair<int, NamedMonitor>> ParseMonitorLine(const std::string& line);

class ListMonitors final : public tray::MonitorsPort {
 public:
  std::int32_t Count() const override { return static_cast<std::int32_t>(list_.size()); }
  tray::MonitorRect Monitor(std::int32_t i) const override { return list_.at(static_cast<std::size_t>(i)).rect; }
  void Set(const std::vector<tray::MonitorRect>& list);
  void Set(std::vector<NamedMonitor> list) { list_ = std::move(list); }
  const std::vector<NamedMonitor>& list() const { return list_; }
  // The bounding box of all monitors (the virtual screen).
  tray::MonitorRect Bounds() const;

 private:
  std::vector<NamedMonitor> list_;
};

}  // namespace velmar::linux_port
