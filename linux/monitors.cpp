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

std::vector<NamedMonitor> XrandrMonitors() {
  std::vector<NamedMonitor> list;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return list;
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return list;
  int event_base = 0, error_base = 0, count = 0;
  if (XRRQueryExtension(display, &event_base, &error_base)) {
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    for (int i = 0; i < count; ++i) {
      char* name = monitors[i].name != None ? XGetAtomName(display, monitors[i].name) : nullptr;
      list.push_back({{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height}, name ? name : ""});
      if (name != nullptr) XFree(name);
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
  }
  if (list.empty()) {
    // A display without RandR monitors: its one screen.
    const int s = DefaultScreen(display);
    list.push_back({{0, 0, DisplayWidth(display, s), DisplayHeight(display, s)}, ""});
  }
  XCloseDisplay(display);
  return list;
}

std::string MonitorLine(int number, const NamedMonitor& m) {
  std::string line = "monitor " + std::to_string(number);
  if (!m.name.empty()) line += " " + m.name;
  line += " " + std::to_string(m.rect.left) + "," + std::to_string(m.rect.top) + "," + std::to_string(m.rect.width) +
          "," + std::to_string(m.rect.height);
  if (m.scale > 0) line += " scale " + std::to_string(m.scale);
  return line;
}

std::optional<std::pair<int, NamedMonitor>> ParseMonitorLine(const std::string& line) {
  std::stringstream in(line);
  std::string word, rect;
  int number = 0;
  if (!(in >> word >> number) || word != "monitor" || !(in >> rect)) return std::nullopt;
  NamedMonitor m;
  auto parsed = ParseMonitors(rect);
  if (!parsed || parsed->size() != 1) {
    // A name first: the rectangle follows it.
    m.name = rect;
    if (!(in >> rect) || !(parsed = ParseMonitors(rect)) || parsed->size() != 1) return std::nullopt;
  }
  m.rect = parsed->front();
  if (in >> word) {
    if (word != "scale" || !(in >> m.scale)) return std::nullopt;
  }
  if (in >> word) return std::nullopt;
  return std::make_pair(number, m);
}

void ListMonitors::Set(const std::vector<tray::MonitorRect>& list) {
  list_.clear();
  for (const auto& r : list) list_.push_back({r, ""});
}

tray::MonitorRect ListMonitors::Bounds() const {
  if (list_.empty()) return {};
  const tray::MonitorRect& first = list_[0].rect;
  std::int64_t l = first.left, t = first.top, r = l + first.width, b = t + first.height;
  for (const auto& item : list_) {
    const tray::MonitorRect& m = item.rect;
    l = std::min<std::int64_t>(l, m.left);
    t = std::min<std::int64_t>(t, m.top);
    r = std::max<std::int64_t>(r, std::int64_t{m.left} + m.width);
    b = std::max<std::int64_t>(b, std::int64_t{m.top} + m.height);
  }
  return {static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), static_cast<std::int32_t>(r - l),
          static_cast<std::int32_t>(b - t)};
}

}  // namespace velmar::linux_port
