// The monitors on Linux: XRandR's monitor list under X11, or, where none can
// be read (Wayland, no display), the setting "Monitors" in the section
// "[Linux]" of velmar.ini: "LEFT,TOP,WIDTH,HEIGHT" per monitor, separated by
// ";". The list is read at start and on every reload, not per touch: an X
// server that goes away would otherwise end the daemon inside Xlib.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tray/ports.h"

namespace velmar::linux_port {

inline constexpr char kLinuxSection[] = "Linux";

// "0,0,800,480;800,0,1024,768"; nothing for a malformed text.
std::optional<std::vector<tray::MonitorRect>> ParseMonitors(const std::string& text);

// XRandR's monitors on $DISPLAY, primary first as X lists them; empty when
// there is no display or no RandR.
std::vector<tray::MonitorRect> XrandrMonitors();

class ListMonitors final : public tray::MonitorsPort {
 public:
  std::int32_t Count() const override { return static_cast<std::int32_t>(list_.size()); }
  tray::MonitorRect Monitor(std::int32_t i) const override { return list_.at(static_cast<std::size_t>(i)); }
  void Set(std::vector<tray::MonitorRect> list) { list_ = std::move(list); }
  // The bounding box of all monitors (the virtual screen).
  tray::MonitorRect Bounds() const;

 private:
  std::vector<tray::MonitorRect> list_;
};

}  // namespace velmar::linux_port
