#include "linux/wayland_layout.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "linux/ini_store.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace velmar::linux_port {

// One output as the compositor last described it; each description is
// complete at its "done", so what arrives before it waits in `next`.
struct Output {
  std::uint32_t global = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  struct Description {
    std::string name;
    std::int32_t x = 0, y = 0;              // wl_output's position
    std::int32_t mode_w = 0, mode_h = 0;    // its current mode
    std::int32_t transform = 0;
    std::int32_t scale = 1;
    bool logical = false;                   // xdg-output gave the place
    std::int32_t lx = 0, ly = 0, lw = 0, lh = 0;
  } now, next;
  bool described = false;
};

struct WaylandLayout::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  zxdg_output_manager_v1* xdg_manager = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;  // in the compositor's order
  bool broken = false;

  ~State() {
    for (auto& o : outputs) Release(*o);
    if (xdg_manager != nullptr) zxdg_output_manager_v1_destroy(xdg_manager);
    if (registry != nullptr) wl_registry_destroy(registry);
    if (display != nullptr) wl_display_disconnect(display);
  }
  static void Release(Output& o) {
    if (o.xdg != nullptr) zxdg_output_v1_destroy(o.xdg);
    if (o.output != nullptr) {
      if (wl_output_get_version(o.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(o.output);
      else
        wl_output_destroy(o.output);
    }
    o.xdg = nullptr;
    o.output = nullptr;
  }
  void AddXdg(Output& o);
};

namespace {

void Done(Output& o) {
  o.now = o.next;
  o.described = true;
}

void OnGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                const char*, const char*, std::int32_t transform) {
  auto* o = static_cast<Output*>(data);
  o->next.x = x;
  o->next.y = y;
  o->next.transform = transform;
}
void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t) {
  auto* o = static_cast<Output*>(data);
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  o->next.mode_w = w;
  o->next.mode_h = h;
}
void OnOutputDone(void* data, wl_output*) { Done(*static_cast<Output*>(data)); }
void OnScale(void* data, wl_output*, std::int32_t scale) { static_cast<Output*>(data)->next.scale = scale; }
void OnOutputName(void* data, wl_output*, const char* name) {
  auto* o = static_cast<Output*>(data);
  // xdg-output's name, where there is one, is the same.
  if (o->next.name.empty()) o->next.name = name;
}
void OnOutputDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {OnGeometry, OnMode, OnOutputDone, OnScale, OnOutputName,
                                            OnOutputDescription};

void OnLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  auto* o = static_cast<Output*>(data);
  o->next.lx = x;
  o->next.ly = y;
  o->next.logical = true;
}
void OnLogicalSize(void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
  auto* o = static_cast<Output*>(data);
  o->next.lw = w;
  o->next.lh = h;
  o->next.logical = true;
}
// Sent up to version 2; from version 3 wl_output's done ends a description.
void OnXdgDone(void* data, zxdg_output_v1*) { Done(*static_cast<Output*>(data)); }
void OnXdgName(void* data, zxdg_output_v1*, const char* name) { static_cast<Output*>(data)->next.name = name; }
void OnXdgDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener kXdgListener = {OnLogicalPosition, OnLogicalSize, OnXdgDone, OnXdgName,
                                              OnXdgDescription};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t global, const char* interface,
              std::uint32_t version) {
  auto* s = static_cast<WaylandLayout::State*>(data);
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto o = std::make_unique<Output>();
    o->global = global;
    o->output = static_cast<wl_output*>(
        wl_registry_bind(registry, global, &wl_output_interface, std::min<std::uint32_t>(version, 4)));
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    if (s->xdg_manager != nullptr) s->AddXdg(*o);
    s->outputs.push_back(std::move(o));
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && s->xdg_manager == nullptr) {
    s->xdg_manager = static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(registry, global, &zxdg_output_manager_v1_interface, std::min<std::uint32_t>(version, 3)));
    for (auto& o : s->outputs) s->AddXdg(*o);
  }
}

void OnGlobalRemove(void* data, wl_registry*, std::uint32_t global) {
  auto* s = static_cast<WaylandLayout::State*>(data);
  for (auto it = s->outputs.begin(); it != s->outputs.end(); ++it) {
    if ((*it)->global != global) continue;
    WaylandLayout::State::Release(**it);
    s->outputs.erase(it);
    return;
  }
}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnSyncDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener = {OnSyncDone};

// Reads one batch of events from the compositor, waiting up to timeout_ms
// for it. False when the connection broke.
bool ReadOnce(wl_display* display, int timeout_ms) {
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) return false;
  }
  if (wl_display_flush(display) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display);
    return false;
  }
  pollfd p{wl_display_get_fd(display), POLLIN, 0};
  const int n = poll(&p, 1, timeout_ms);
  if (n <= 0) {
    wl_display_cancel_read(display);
    return n == 0 || errno == EINTR;
  }
  if (wl_display_read_events(display) < 0) return false;
  return wl_display_dispatch_pending(display) >= 0;
}

// A round trip to the compositor, bounded: false when it broke or did not
// answer in time.
bool Roundtrip(wl_display* display, int timeout_ms) {
  bool done = false;
  wl_callback* cb = wl_display_sync(display);
  wl_callback_add_listener(cb, &kSyncListener, &done);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool ok = true;
  while (!done && ok) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    ok = ReadOnce(display, static_cast<int>(left));
  }
  if (!done) wl_callback_destroy(cb);
  return ok && done;
}

}  // namespace

void WaylandLayout::State::AddXdg(Output& o) {
  o.xdg = zxdg_output_manager_v1_get_xdg_output(xdg_manager, o.output);
  zxdg_output_v1_add_listener(o.xdg, &kXdgListener, &o);
}

std::vector<std::string> WaylandSocketCandidates(const char* wayland_display, const std::string& runtime_dir) {
  std::vector<std::string> list;
  if (wayland_display != nullptr && *wayland_display != '\0') list.push_back(wayland_display);
  if (runtime_dir.empty()) return list;
  std::vector<std::pair<unsigned long, std::string>> found;
  // std::filesystem reads the folder with 64-bit offsets on every
  // architecture (a 32-bit readdir can fail on a 64-bit kernel's folders).
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(runtime_dir, error)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("wayland-", 0) != 0 || name.size() == 8) continue;
    const std::string digits = name.substr(8);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6) continue;
    if (!e.is_socket(error)) continue;
    found.emplace_back(std::stoul(digits), name);
  }
  std::sort(found.begin(), found.end());
  for (auto& [n, name] : found) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  }
  return list;
}

WaylandLayout::WaylandLayout() = default;
WaylandLayout::~WaylandLayout() = default;

bool WaylandLayout::connected() const { return state_ != nullptr; }
int WaylandLayout::fd() const { return state_ ? wl_display_get_fd(state_->display) : -1; }
bool WaylandLayout::has_xdg_output() const { return state_ && state_->xdg_manager != nullptr; }

void WaylandLayout::Disconnect() {
  state_.reset();
  socket_.clear();
}

bool WaylandLayout::Connect(int timeout_ms) {
  if (state_) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  for (const std::string& name :
       WaylandSocketCandidates(std::getenv("WAYLAND_DISPLAY"), runtime != nullptr ? runtime : "")) {
    auto s = std::make_unique<State>();
    s->display = wl_display_connect(name.c_str());
    if (s->display == nullptr) continue;
    s->registry = wl_display_get_registry(s->display);
    wl_registry_add_listener(s->registry, &kRegistryListener, s.get());
    // The globals, then the outputs' descriptions they bring.
    if (!Roundtrip(s->display, timeout_ms) || !Roundtrip(s->display, timeout_ms)) continue;
    state_ = std::move(s);
    socket_ = name;
    return true;
  }
  return false;
}

void WaylandLayout::Flush() {
  if (state_) wl_display_flush(state_->display);
}

bool WaylandLayout::Dispatch() {
  if (!state_) return false;
  if (!ReadOnce(state_->display, 0)) {
    Disconnect();
    return false;
  }
  return true;
}

std::vector<NamedMonitor> WaylandLayout::Monitors() const {
  std::vector<NamedMonitor> list;
  if (!state_) return list;
  for (const auto& o : state_->outputs) {
    if (!o->described) continue;
    const Output::Description& d = o->now;
    tray::MonitorRect r;
    if (d.logical) {
      r = {d.lx, d.ly, d.lw, d.lh};
    } else {
      // Without xdg-output: the mode in the output's own pixels, turned as
      // the output is (odd transforms are a quarter turn) and over its scale.
      const bool turned = (d.transform & 1) != 0;
      const std::int32_t scale = std::max(d.scale, 1);
      r = {d.x, d.y, (turned ? d.mode_h : d.mode_w) / scale, (turned ? d.mode_w : d.mode_h) / scale};
    }
    if (r.width <= 0 || r.height <= 0) continue;
    list.push_back({r, d.name, std::max(d.scale, 1)});
  }
  return list;
}

MonitorSource ReadMonitorSource(const std::string& config, WaylandLayout& wayland, std::string* warning) {
  if (auto text = IniStore::ReadValue(config, kLinuxSection, "Monitors")) {
    if (auto parsed = ParseMonitors(*text)) {
      wayland.Disconnect();
      MonitorSource m{{}, kSettingSource};
      for (const auto& r : *parsed) m.list.push_back({r, ""});
      return m;
    }
    *warning = "setting Monitors \"" + *text + "\" is not LEFT,TOP,WIDTH,HEIGHT;...";
  }
  if (wayland.Connect()) {
    return {wayland.Monitors(),
            "wayland " + wayland.socket() + (wayland.has_xdg_output() ? "" : ", without xdg-output")};
  }
  if (auto list = XrandrMonitors(); !list.empty()) return {list, std::string("xrandr ") + std::getenv("DISPLAY")};
  return {{}, "none"};
}

}  // namespace velmar::linux_port
