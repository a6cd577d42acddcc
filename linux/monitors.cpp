#include "linux/monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace velmar::linux_port {

std::optional<std::vector<tray::MonitorRect>> ParseMonitors(const std::string& text) {
  std::vector<tray::MonitorRect> list;
  std::stringstream all(text);
  std::string item;
  while (std::getline(all, item, ';')) {
    tray::MonitorRect m;
    char c1, c2, c3;
    std::stringstream one(item);
    if (!(one >> m.left >> c1 >> m.top >> c2 >> m.width >> c3 >> m.height) || c1 != ',' ||
        c2 != ',' || c3 != ',' || m.width <= 0 || m.height <= 0) {
      return std::nullopt;
    }
    std::string rest;
    if (one >> rest) return std::nullopt;
    list.push_back(m);
  }
  if (list.empty()) return std::nullopt;
  return list;
}

std::vector<tray::MonitorRect> XrandrMonitors() {
  std::vector<tray::MonitorRect> list;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return list;
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return list;
  int event_base = 0, error_base = 0, count = 0;
  if (XRRQueryExtension(display, &event_base, &error_base)) {
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    for (int i = 0; i < count; ++i) {
      list.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
  }
  if (list.empty()) {
    // A display without RandR monitors: its one screen.
    const int s = DefaultScreen(display);
    list.push_back({0, 0, DisplayWidth(display, s), DisplayHeight(display, s)});
  }
  XCloseDisplay(display);
  return list;
}

tray::MonitorRect ListMonitors::Bounds() const {
  if (list_.empty()) return {};
  std::int64_t l = list_[0].left, t = list_[0].top, r = l + list_[0].width, b = t + list_[0].height;
  for (const auto& m : list_) {
    l = std::min<std::int64_t>(l, m.left);
    t = std::min<std::int64_t>(t, m.top);
    r = std::max<std::int64_t>(r, std::int64_t{m.left} + m.width);
    b = std::max<std::int64_t>(b, std::int64_t{m.top} + m.height);
  }
  return {static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), static_cast<std::int32_t>(r - l),
          static_cast<std::int32_t>(b - t)};
}

}  // namespace velmar::linux_port
