// velmarctl: velmard's settings and state from the command line, and the
// two-point calibration screen (SDL2). Settings go to velmar.ini, written
// whole as the settings window's Save writes them; a running velmard is
// then told to reload.
#include <SDL.h>
#include <SDL_ttf.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "linux/ini_store.h"
#include "linux/monitors.h"
#include "linux/socket.h"
#include "linux/vk_evdev.h"
#include "linux/wayland_layout.h"
#include "tray/devices.h"
#include "tray/keys.h"
#include "tray/learned_keys.h"
#include "tray/tray_window.h"
#include "tray/settings.h"

namespace velmar::linux_port {
namespace {

// The usage text; the devices and the keys' short names come from their tables.
std::string Usage() {
  std::string devices, keys;
  for (std::size_t i = 0; i < tray::kDeviceTable.size(); ++i) {
    devices += (i == 0 ? "" : ", ") + std::to_string(i + 1) + " \"" + tray::kDeviceTable[i].caption + "\"";
  }
  for (const tray::KeyRow& row : tray::kKeyTable) keys += std::string(row.short_name) + " ";
  return "usage: velmarctl status\n"
         "       velmarctl --help | --version\n"
         "       velmarctl list\n"
         "       velmarctl bind KEY BINDING     e.g. velmarctl bind MAP ctrl+f5\n"
         "       velmarctl unbind KEY\n"
         "       velmarctl remove \"GG CC\"       a learned key no longer bound\n"
         "       velmarctl events [--once]      the adapter's last events, then each as it comes\n"
         "       velmarctl device N|NAME        " +
         devices +
         "\n"
         "       velmarctl monitor N|NAME       the monitor touches go to, from 1, or its output's name\n"
         "       velmarctl hold on|off [SECONDS]  hold-to-right-click\n"
         "       velmarctl calibrate            the two-point calibration screen\n"
         "KEY: " +
         keys +
         "(or the captions; velmarctl list shows both),\n"
         "     or any other key's two bytes as velmarctl events shows them, \"40 9A\": a learned key\n";
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "velmarctl: %s\n", message.c_str());
  return 1;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A key named on the command line: a key-table row (by its caption, a
// short name, or its two bytes), or the two bytes of a key beyond the table
// ("40 9A", as velmarctl events shows it), which is bound as a learned key.
struct NamedKey {
  int row = -1;
  std::optional<std::pair<std::uint8_t, std::uint8_t>> pair;
};
std::optional<NamedKey> NameKey(const std::string& name) {
  const std::string n = Upper(name);
  for (int row = 0; row < tray::kKeyCount; ++row) {
    if (n == tray::kKeyTable[row].short_name || n == Upper(tray::kKeyTable[row].caption)) return NamedKey{row, {}};
  }
  const auto pair = tray::ParseLearnedValueName(n);
  if (!pair) return std::nullopt;
  if (const std::optional<int> row = tray::FindKeyRow(pair->first, pair->second)) return NamedKey{*row, {}};
  return NamedKey{-1, pair};
}

// One request to velmard and its reply lines up to "ok"; false when it does
// not run or answers "error ...".
bool Ask(const std::string& request, std::vector<std::string>* lines, std::string* error) {
  const int fd = ConnectSocket(SocketPath());
  if (fd < 0) {
    *error = "velmard is not running (no " + SocketPath() + ")";
    return false;
  }
  LineReader reader;
  bool ok = WriteLine(fd, request);
  std::string line;
  while (ok && ReadLine(fd, reader, &line, 3000)) {
    if (line == "ok") break;
    if (line.rfind("error", 0) == 0) {
      *error = line.size() > 6 ? line.substr(6) : line;
      ok = false;
      break;
    }
    if (lines) lines->push_back(line);
  }
  if (ok && line != "ok") {
    *error = "velmard did not answer";
    ok = false;
  }
  close(fd);
  return ok;
}

class Settings {
 public:
  Settings() : store_(DefaultSettingsPath()) {}
  // The settings model's message, with the file's own reason where it has one.
  std::optional<std::string> Load() {
    return WithReason(tray::LoadSettingsAndKeys(store_, tray::kSettingsKeyPath, values, learned));
  }
  // Saves all the stored values and the learned keys, as velmard's own save does,
  // and has a running velmard take them.
  int Save() {
    if (auto error = WithReason(tray::SaveSettingsAndKeys(store_, tray::kSettingsKeyPath, values, learned)))
      return Fail(*error);
    std::string error;
    if (!Ask("reload", nullptr, &error)) std::printf("saved in %s (%s)\n", store_.path().c_str(), error.c_str());
    return 0;
  }
  tray::TraySettings values;
  tray::LearnedKeys learned;

 private:
  std::optional<std::string> WithReason(std::optional<std::string> error) const {
    if (error && !store_.error().empty()) *error += " (" + store_.error() + ")";
    return error;
  }
  IniStore store_;
};

// The adapter's events as velmard records them, oldest first, then each new
// one as it comes, until velmard ends or the user stops it (Ctrl+C); with
// once, only those recorded so far.
int Events(bool once) {
  const int fd = ConnectSocket(SocketPath());
  if (fd < 0) return Fail("velmard is not running (no " + SocketPath() + ")");
  if (!WriteLine(fd, "events")) return Fail("velmard did not take the request");
  LineReader reader;
  std::string line;
  bool backlog = true;
  for (;;) {
    // The backlog comes at once; after it, the wait is for the adapter.
    if (!ReadLine(fd, reader, &line, backlog ? 3000 : 60000)) {
      if (backlog) return Fail("velmard did not answer");
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0 && !reader.Fill(fd)) break;  // velmard went away
      continue;
    }
    if (line == "ok" && backlog) {
      backlog = false;
      if (once) break;
      continue;
    }
    if (line.rfind("error", 0) == 0) return Fail(line.size() > 6 ? line.substr(6) : line);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  close(fd);
  if (!once && !backlog) return Fail("velmard went away");
  return 0;
}

int Status() {
  std::vector<std::string> lines;
  std::string error;
  if (!Ask("status", &lines, &error)) return Fail(error);
  for (const std::string& l : lines) std::printf("%s\n", l.c_str());
  return 0;
}

// One key a line: the name bind and unbind take, the settings window's
// caption where it differs, on or off, and its binding; then the learned
// keys, by their two bytes, with their bindings as the settings window's
// page "Адаптер" lists them.
int List(const tray::TraySettings& s, const tray::LearnedKeys& learned) {
  for (int row = 0; row < tray::kKeyCount; ++row) {
    const tray::KeyBinding& b = s.Keys[row];
    const tray::KeyRow& key = tray::kKeyTable[row];
    const std::string caption = Upper(key.caption) == key.short_name ? "" : std::string("\"") + key.caption + "\"";
    std::printf("%-9s %-10s %-3s %s\n", key.short_name, caption.c_str(), b.Enabled ? "on" : "off",
                b.KeyCode ? tray::CaptureText(b.Modifiers, b.KeyCode).c_str() : "-");
  }
  for (const tray::LearnedKey& k : learned.list()) {
    std::printf("%-9s %-10s %-3s %s\n", tray::LearnedValueName(k.group, k.code).c_str(), "",
                k.binding.Enabled ? "on" : "off", tray::BindingText(k.binding).c_str());
  }
  std::printf("monitor %d\nhold %s %d\n", s.MCount + 1, s.RB_Enable ? "on" : "off", s.RBTime);
  return 0;
}

// The monitors touches can go to: velmard's, or where it does not run,
// those of the sources it reads (Monitors= in [Linux], the Wayland
// compositor, XRandR); nothing when none tells.
std::optional<std::vector<NamedMonitor>> KnownMonitors() {
  std::vector<std::string> lines;
  std::string error;
  if (Ask("status", &lines, &error)) {
    std::vector<NamedMonitor> list;
    for (const std::string& l : lines) {
      if (auto m = ParseMonitorLine(l)) list.push_back(m->second);
    }
    return list;
  }
  WaylandLayout wayland;
  std::string warning;
  MonitorSource m = ReadMonitorSource(DefaultSettingsPath(), wayland, &warning);
  if (m.source == "none") return std::nullopt;
  return m.list;
}

// ---------------------------------------------------------------- calibration

struct Rgb {
  Uint8 r = 0, g = 0, b = 0;
};

// The screen's canvas as the GDI calls draw it: lines and outlines with the
// pen's width centred on the path, a hollow brush leaves the inside.
class Canvas {
 public:
  // font: what the screen's line of text is drawn in; none: the line goes
  // to the terminal only.
  Canvas(SDL_Surface* s, TTF_Font* font) : s_(s), font_(font) {}
  void Handle(const std::string& line) {
    int x = 0, y = 0, r = 0, g = 0, bl = 0, at = 0;
    if (std::sscanf(line.c_str(), "text %d %d %d %d %d %n", &x, &y, &r, &g, &bl, &at) == 5 && at > 0) {
      Text(x, y, {Uint8(r), Uint8(g), Uint8(bl)}, line.substr(static_cast<std::size_t>(at)));
      return;
    }
    char op[32] = {0};
    int a = 0, b = 0, c = 0, d = 0;
    const int n = std::sscanf(line.c_str(), "%31s %d %d %d %d", op, &a, &b, &c, &d);
    const std::string o = op;
    if (o == "pen" && n == 4) pen_ = {Uint8(a), Uint8(b), Uint8(c)};
    if (o == "penwidth" && n == 2) width_ = a;
    if (o == "brush" && n == 4) brush_ = {Uint8(a), Uint8(b), Uint8(c)};
    if (o == "brushstyle") hollow_ = line.find("hollow") != std::string::npos;
    if (o == "moveto" && n == 3) x_ = a, y_ = b;
    if (o == "lineto" && n == 3) {
      Line(x_, y_, a, b);
      x_ = a, y_ = b;
    }
    if (o == "ellipse" && n == 5) Ellipse(a, b, c, d);
    if (o == "rectangle" && n == 5) Rectangle(a, b, c, d);
  }
  void Clear() { SDL_FillRect(s_, nullptr, SDL_MapRGB(s_->format, 255, 255, 255)); }
  // The window's surface anew: SDL frees the old one when the window's size
  // changes (a compositor's full screen).
  void SetSurface(SDL_Surface* s) { s_ = s; }

 private:
  void Fill(int x, int y, int w, int h, Rgb c) {
    SDL_Rect r{x, y, w, h};
    SDL_FillRect(s_, &r, SDL_MapRGB(s_->format, c.r, c.g, c.b));
  }
  // The calibration draws only upright lines.
  void Line(int x1, int y1, int x2, int y2) {
    const int h = width_ / 2;
    if (x1 == x2) Fill(x1 - h, std::min(y1, y2) - h, width_, std::abs(y2 - y1) + 2 * h, pen_);
    else if (y1 == y2) Fill(std::min(x1, x2) - h, y1 - h, std::abs(x2 - x1) + 2 * h, width_, pen_);
  }
  void Ellipse(int x1, int y1, int x2, int y2) {
    const double cx = (x1 + x2 - 1) / 2.0, cy = (y1 + y2 - 1) / 2.0;
    const double rx = (x2 - x1 - 1) / 2.0, ry = (y2 - y1 - 1) / 2.0;
    const double w = width_ / 2.0;
    for (int y = y1 - width_; y <= y2 + width_; ++y) {
      for (int x = x1 - width_; x <= x2 + width_; ++x) {
        const double dx = (x - cx) / std::max(rx, 0.5), dy = (y - cy) / std::max(ry, 0.5);
        const double dist = (std::sqrt(dx * dx + dy * dy) - 1) * std::min(rx, ry);
        if (std::abs(dist) <= w) Fill(x, y, 1, 1, pen_);
        else if (!hollow_ && dist < 0) Fill(x, y, 1, 1, brush_);
      }
    }
  }
  void Rectangle(int x1, int y1, int x2, int y2) {
    if (!hollow_) Fill(x1, y1, x2 - x1, y2 - y1, brush_);
    const int h = width_ / 2;
    Fill(x1 - h, y1 - h, x2 - x1 + width_ - 1, width_, pen_);
    Fill(x1 - h, y2 - 1 - h, x2 - x1 + width_ - 1, width_, pen_);
    Fill(x1 - h, y1 - h, width_, y2 - y1 + width_ - 1, pen_);
    Fill(x2 - 1 - h, y1 - h, width_, y2 - y1 + width_ - 1, pen_);
  }

  // One line centred on (x, y) on a white box just large enough for it: the
  // same line in white erases it.
  void Text(int x, int y, Rgb c, const std::string& text) {
    if (c.r != 255 || c.g != 255 || c.b != 255) std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    if (font_ == nullptr) return;
    SDL_Surface* t = TTF_RenderUTF8_Shaded(font_, text.c_str(), {c.r, c.g, c.b, 255}, {255, 255, 255, 255});
    if (t == nullptr) return;
    const int m = t->h / 4;
    Fill(x - t->w / 2 - m, y - t->h / 2 - m, t->w + 2 * m, t->h + 2 * m, {255, 255, 255});
    SDL_Rect to{x - t->w / 2, y - t->h / 2, t->w, t->h};
    SDL_BlitSurface(t, nullptr, s_, &to);
    SDL_FreeSurface(t);
  }

  SDL_Surface* s_;
  TTF_Font* font_;
  Rgb pen_, brush_{255, 255, 255};
  int width_ = 1, x_ = 0, y_ = 0;
  bool hollow_ = false;
};

// SDL's video drivers that show nothing anyone sees: without a display SDL
// falls back to them, and a calibration screen there could never be ended.
bool ShowsNothing(const char* driver) {
  const std::string d = driver != nullptr ? driver : "";
  return d.empty() || d == "offscreen" || d == "dummy" || d == "evdev";
}

// On a Wayland desktop SDL is started on the compositor velmard reads the
// monitors from (SDL's own choice may be X, where a window's place is not
// the compositor's): a compositor places no window by its coordinates, so
// the screen asks for full screen on the output instead. True when SDL runs
// on Wayland. SDL_VIDEODRIVER, when set, is SDL's as always.
bool StartVideo() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver == nullptr || *driver == '\0') {
    WaylandLayout wayland;
    if (wayland.Connect()) {
      const std::string socket = wayland.socket();
      wayland.Disconnect();
      setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
      if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
      SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    }
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  const char* now = SDL_GetCurrentVideoDriver();
  return now != nullptr && std::strcmp(now, "wayland") == 0;
}

// The SDL display that is the monitor at rect: the output of that name,
// else the one of that place and size; -1 for none.
int DisplayOf(const tray::MonitorRect& rect, const std::vector<NamedMonitor>& monitors) {
  std::string name;
  for (const NamedMonitor& m : monitors) {
    if (m.rect == rect) name = m.name;
  }
  int by_place = -1;
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    const char* n = SDL_GetDisplayName(i);
    if (!name.empty() && n != nullptr && name == n) return i;
    SDL_Rect r;
    if (by_place < 0 && SDL_GetDisplayBounds(i, &r) == 0 && r.x == rect.left && r.y == rect.top &&
        r.w == rect.width && r.h == rect.height)
      by_place = i;
  }
  return by_place;
}

int Calibrate() {
  const int fd = ConnectSocket(SocketPath());
  if (fd < 0) return Fail("velmard is not running (no " + SocketPath() + ")");
  const std::vector<NamedMonitor> monitors = KnownMonitors().value_or(std::vector<NamedMonitor>{});
  // The display first: velmard starts the calibration only for a screen
  // that can show it.
  const bool wayland = StartVideo();
  if (!wayland && SDL_WasInit(SDL_INIT_VIDEO) == 0) return Fail(std::string("no display: ") + SDL_GetError());
  if (const char* driver = SDL_GetCurrentVideoDriver(); ShowsNothing(driver)) {
    const std::string name = driver != nullptr ? driver : "none";
    SDL_Quit();
    return Fail("no display: no X or Wayland display to show the calibration screen on (SDL's video driver "
                "would be \"" + name + "\"); run it in the desktop session, or set DISPLAY or WAYLAND_DISPLAY");
  }
  if (!WriteLine(fd, "calibrate")) return Fail("velmard did not take the request");
  // The screen's line of text, in the first of these fonts that is there.
  TTF_Font* font = nullptr;
  if (TTF_Init() == 0) {
    for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"}) {
      if ((font = TTF_OpenFont(path, 20)) != nullptr) break;
    }
  }
  SDL_Window* window = nullptr;
  std::unique_ptr<Canvas> canvas;
  LineReader reader;
  int result = -1;
  std::printf("touch the red targets; Esc ends without a change\n");
  std::fflush(stdout);
  while (result < 0) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) result = 2;
      // Drawn anew when shown, uncovered or resized: a Wayland compositor
      // shows the window only once it has drawn after its full-screen size.
      if (e.type == SDL_WINDOWEVENT && canvas &&
          (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
           e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
        if (SDL_Surface* surface = SDL_GetWindowSurface(window)) canvas->SetSurface(surface);
        canvas->Clear();
        WriteLine(fd, "paint");
      }
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) > 0 && !reader.Fill(fd)) {
      if (result < 0) result = 3;
    }
    std::string line;
    bool drawn = false;
    while (reader.Next(&line)) {
      int l, t, w, h;
      if (std::sscanf(line.c_str(), "bounds %d %d %d %d", &l, &t, &w, &h) == 4 && window == nullptr) {
        const int display = wayland ? DisplayOf({l, t, w, h}, monitors) : -1;
        if (wayland && display < 0)
          std::fprintf(stderr, "velmarctl: the compositor has no output at %d,%d,%d,%d: the screen goes where it "
                       "puts it\n", l, t, w, h);
        window = wayland ? SDL_CreateWindow("Velmar calibration", SDL_WINDOWPOS_UNDEFINED_DISPLAY(std::max(display, 0)),
                                            SDL_WINDOWPOS_UNDEFINED_DISPLAY(std::max(display, 0)), w, h,
                                            SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_HIDDEN)
                         : SDL_CreateWindow("Velmar calibration", l, t, w, h,
                                            SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_HIDDEN);
        if (window == nullptr) return Fail(std::string("cannot open the screen: ") + SDL_GetError());
        canvas = std::make_unique<Canvas>(SDL_GetWindowSurface(window), font);
        canvas->Clear();
      } else if (line == "show" && window) {
        SDL_ShowWindow(window);
        SDL_RaiseWindow(window);
        WriteLine(fd, "paint");
      } else if (line == "front" && window) {
        SDL_RaiseWindow(window);
      } else if (line == "hide") {
        result = 0;
      } else if (line.rfind("error", 0) == 0) {
        std::fprintf(stderr, "velmarctl: %s\n", line.substr(std::min<std::size_t>(6, line.size())).c_str());
        result = 1;
      } else if (canvas) {
        canvas->Handle(line);
        drawn = true;
      }
    }
    if (drawn && window) SDL_UpdateWindowSurface(window);
  }
  if (window) SDL_DestroyWindow(window);
  if (font != nullptr) TTF_CloseFont(font);
  TTF_Quit();
  SDL_Quit();
  close(fd);
  if (result == 2) return Fail("calibration ended without a change");
  if (result == 3) return Fail("velmard went away");
  if (result != 0) return 1;
  // velmard saves before it answers the next request.
  std::string error;
  Ask("status", nullptr, &error);
  Settings s;
  if (auto load_error = s.Load()) return Fail(*load_error);
  std::printf("XRez=%.4f YRez=%.4f XError=%d YError=%d\n", s.values.XRez, s.values.YRez, s.values.XError,
              s.values.YError);
  return 0;
}

int UsageError(const std::string& complaint) {
  std::fprintf(stderr, "velmarctl: %s\n%s", complaint.c_str(), Usage().c_str());
  return 2;
}

int Main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(Usage().c_str(), stderr);
    return 2;
  }
  const std::string cmd = argv[1];
  if ((cmd == "--help" || cmd == "-h" || cmd == "help") && argc == 2) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if ((cmd == "--version" || cmd == "--program-version") && argc == 2) {
    std::printf("velmarctl %s\n", tray::kProgramVersion);
    return 0;
  }
  static const char* const kCommands[] = {"status", "list",    "bind", "unbind",    "remove",
                                          "events", "device",  "monitor", "hold", "calibrate"};
  if (std::find(std::begin(kCommands), std::end(kCommands), cmd) == std::end(kCommands))
    return UsageError((cmd.rfind("-", 0) == 0 ? "unknown switch " : "unknown command ") + cmd);
  if (cmd == "status" && argc == 2) return Status();
  if (cmd == "calibrate" && argc == 2) return Calibrate();
  if (cmd == "events" && (argc == 2 || (argc == 3 && std::string(argv[2]) == "--once")))
    return Events(argc == 3);
  if (cmd == "device" && argc >= 3) {
    std::string name = argv[2];
    for (int i = 3; i < argc; ++i) name += std::string(" ") + argv[i];
    int n = 0;
    for (std::size_t i = 0; i < tray::kDeviceTable.size(); ++i)
      if (Upper(name) == Upper(tray::kDeviceTable[i].caption) || name == std::to_string(i + 1)) n = int(i) + 1;
    if (n == 0) return Fail("no device " + name);
    std::string error;
    if (!Ask("device " + std::to_string(n), nullptr, &error)) return Fail(error);
    return 0;
  }
  Settings s;
  if (auto error = s.Load()) return Fail(*error);
  if (cmd == "list" && argc == 2) return List(s.values, s.learned);
  const auto no_key = [](const std::string& name) {
    return Fail("no key " + name + " (a name velmarctl list shows, or two bytes as in \"40 9A\")");
  };
  if (cmd == "bind" && argc == 4) {
    const auto key = NameKey(argv[2]);
    if (!key) return no_key(argv[2]);
    auto binding = ParseBinding(argv[3]);
    if (!binding) return Fail(std::string("no binding ") + argv[3] + " (e.g. ctrl+f5, shift+a, esc)");
    const tray::KeyBinding bound{true, binding->modifiers, binding->vk};
    if (key->pair)
      s.learned.Set(key->pair->first, key->pair->second, bound);
    else
      s.values.Keys[key->row] = bound;
    return s.Save();
  }
  if ((cmd == "unbind" || cmd == "remove") && argc == 3) {
    const auto key = NameKey(argv[2]);
    if (!key) return no_key(argv[2]);
    if (cmd == "remove" && !key->pair) return Fail(std::string(argv[2]) + " is a key of the table: unbind it");
    if (key->pair) {
      const tray::LearnedKey* k = s.learned.Find(key->pair->first, key->pair->second);
      if (k == nullptr) return Fail(std::string("no learned key ") + argv[2] + " (velmarctl list shows them)");
      if (cmd == "remove") {
        s.learned.Remove(k->group, k->code);
      } else {
        tray::KeyBinding off = k->binding;
        off.Enabled = false;
        s.learned.Set(k->group, k->code, off);
      }
    } else {
      s.values.Keys[key->row].Enabled = false;
    }
    return s.Save();
  }
  if (cmd == "monitor" && argc == 3) {
    const auto known = KnownMonitors();
    const int count = known ? static_cast<int>(known->size()) : -1;
    const std::string arg = argv[2];
    char* end = nullptr;
    long n = std::strtol(arg.c_str(), &end, 10);
    if (arg.empty() || arg.find_first_not_of("0123456789") != std::string::npos) {
      // An output's name: the number it has now is stored.
      n = 0;
      std::string names;
      for (int i = 0; i < count; ++i) {
        const std::string& name = (*known)[static_cast<std::size_t>(i)].name;
        if (!name.empty() && Upper(name) == Upper(arg)) n = i + 1;
        if (!name.empty()) names += (names.empty() ? "" : ", ") + name;
      }
      if (n == 0)
        return Fail("no monitor named " + arg + (names.empty() ? " (no monitor known by name)" : " (" + names + ")"));
    } else if (*end != '\0' || n < 1 || n > 16) {
      return Fail(std::string("no monitor ") + argv[2] + " (1 to 16)");
    }
    // Stored all the same, as the settings window's selector does: the
    // monitor may be connected later; until then touches go to monitor 1.
    if (count == 0)
      std::fprintf(stderr, "velmarctl: monitor %ld is not there (no monitor known); stored all the same\n", n);
    else if (count > 0 && n > count)
      std::fprintf(stderr, "velmarctl: monitor %ld is not there (%d known); stored all the same, touches go to "
                   "monitor 1 until it is\n", n, count);
    s.values.MCount = static_cast<std::int32_t>(n - 1);
    return s.Save();
  }
  if (cmd == "hold" && (argc == 3 || argc == 4)) {
    const std::string on = argv[2];
    if (on != "on" && on != "off") return Fail("hold on|off [SECONDS]");
    s.values.RB_Enable = on == "on";
    if (argc == 4) {
      char* end = nullptr;
      const long t = std::strtol(argv[3], &end, 10);
      if (*end != '\0' || t < 1 || t > 10) return Fail("the hold time is 1 to 10 seconds");
      s.values.RBTime = static_cast<std::int32_t>(t);
    }
    return s.Save();
  }
  return UsageError(std::string("wrong arguments for ") + cmd);
}

}  // namespace
}  // namespace velmar::linux_port

int main(int argc, char** argv) {
  try {
    return velmar::linux_port::Main(argc, argv);
  } catch (const std::exception& e) {
    // Nothing velmarctl reads should get here; should something, one line.
    std::fprintf(stderr, "velmarctl: %s\n", e.what());
    return 1;
  }
}
