// Where the monitors come from: velmarctl status's monitor lines and their
// parse, the Wayland sockets looked at and in which order, the setting's
// place before the other sources, and the pointer following new monitors.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "linux/evdev_input.h"
#include "linux/monitors.h"
#include "linux/wayland_layout.h"
#include "tests/unit/linux/temp_folder.h"

namespace velmar::linux_port {
namespace {

namespace fs = std::filesystem;

TEST(MonitorLine, WrittenAndReadBack) {
  struct Case {
    int number;
    NamedMonitor monitor;
    const char* line;
  };
  const Case cases[] = {
      {2, {{1920, 0, 1024, 600}, "HDMI-A-1", 1}, "monitor 2 HDMI-A-1 1920,0,1024,600 scale 1"},
      {1, {{-800, -480, 800, 480}, "", 0}, "monitor 1 -800,-480,800,480"},
      {3, {{0, 768, 400, 300}, "WL-2", 2}, "monitor 3 WL-2 0,768,400,300 scale 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MonitorLine(c.number, c.monitor), c.line);
    auto back = ParseMonitorLine(c.line);
    ASSERT_TRUE(back.has_value()) << c.line;
    EXPECT_EQ(back->first, c.number);
    EXPECT_EQ(back->second, c.monitor) << c.line;
  }
  for (const char* other : {"monitors 2 from wayland wayland-1", "monitor 1 HDMI-A-1", "monitor x 0,0,1,1",
                            "monitor 1 0,0,1,1 scale", "monitor 1 A 0,0,1,1 scale 1 more", "monitor 1 A B 0,0,1,1",
                            "monitor 1 0,0,800,0"})
    EXPECT_FALSE(ParseMonitorLine(other).has_value()) << other;
}

class Folder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  void Socket(const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = dir_ + "/" + name;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
    close(fd);
  }
  void File(const std::string& name, const std::string& text = "") { std::ofstream(dir_ + "/" + name) << text; }
  testing::TempFolder folder_{"monitors"};
  const std::string dir_ = folder_.path();
};

using WaylandSockets = Folder;

TEST_F(WaylandSockets, TheNamedOneFirstThenEachSocketByNumber) {
  for (const char* s : {"wayland-10", "wayland-2", "wayland-0", "wayland-x", "wayland-", "sway-ipc.1000.5.sock"})
    Socket(s);
  File("wayland-1");       // a file, not a socket
  File("wayland-2.lock");  // the compositor's lock beside its socket
  using List = std::vector<std::string>;
  EXPECT_EQ(WaylandSocketCandidates(nullptr, dir_), (List{"wayland-0", "wayland-2", "wayland-10"}));
  EXPECT_EQ(WaylandSocketCandidates("", dir_), (List{"wayland-0", "wayland-2", "wayland-10"}));
  // A stale WAYLAND_DISPLAY is tried first, the folder's sockets after it.
  EXPECT_EQ(WaylandSocketCandidates("wayland-2", dir_), (List{"wayland-2", "wayland-0", "wayland-10"}));
  EXPECT_EQ(WaylandSocketCandidates("/run/other/wayland-5", dir_),
            (List{"/run/other/wayland-5", "wayland-0", "wayland-2", "wayland-10"}));
  EXPECT_EQ(WaylandSocketCandidates("wayland-1", ""), (List{"wayland-1"}));
  EXPECT_EQ(WaylandSocketCandidates(nullptr, dir_ + "/missing"), List{});
}

// The environment of one test, put back after it.
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~Env() { was_ ? setenv(name_, was_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> was_;
};

using MonitorSources = Folder;

TEST_F(MonitorSources, TheSettingFirstAMalformedOneSaidAndPassedOver) {
  // No compositor and no X display: the setting or nothing.
  Env runtime("XDG_RUNTIME_DIR", dir_.c_str()), wayland("WAYLAND_DISPLAY", nullptr), x("DISPLAY", nullptr);
  const std::string ini = dir_ + "/velmar.ini";
  struct Case {
    const char* file;
    const char* source;
    std::vector<NamedMonitor> list;
    bool warned;
  };
  const Case cases[] = {
      {"[Linux]\nMonitors=0,0,800,480;800,0,1024,768\n", kSettingSource,
       {{{0, 0, 800, 480}, ""}, {{800, 0, 1024, 768}, ""}}, false},
      {"[Linux]\nMonitors=0,0,800\n", "none", {}, true},
      {"[Linux]\nProduct=Velmar adapter\n", "none", {}, false},
  };
  for (const Case& c : cases) {
    File("velmar.ini", c.file);
    WaylandLayout layout;
    std::string warning;
    MonitorSource m = ReadMonitorSource(ini, layout, &warning);
    EXPECT_EQ(m.source, c.source) << c.file;
    EXPECT_EQ(m.list, c.list) << c.file;
    EXPECT_EQ(!warning.empty(), c.warned) << c.file << warning;
    EXPECT_FALSE(layout.connected());
  }
}

TEST_F(MonitorSources, AStaleSocketIsNoCompositor) {
  Socket("wayland-0");  // bound, never listened on: refused, as a crashed compositor's
  Env runtime("XDG_RUNTIME_DIR", dir_.c_str()), wayland("WAYLAND_DISPLAY", nullptr);
  WaylandLayout layout;
  EXPECT_FALSE(layout.Connect(200));
  EXPECT_FALSE(layout.connected());
  EXPECT_EQ(layout.fd(), -1);
  EXPECT_TRUE(layout.Monitors().empty());
}

class Recorder final : public EventSink {
 public:
  void Emit(std::uint16_t type, std::uint16_t, std::int32_t value) override {
    if (type == EV_ABS) values.push_back(value);
  }
  std::vector<std::int32_t> values;
};

TEST(PointerRetarget, TouchesGoToTheNewDeviceOverTheNewBox) {
  Recorder keyboard, first, second;
  EvdevInput input(keyboard, first, {0, 0, 1024, 768});
  input.MoveCursor(1100, 100);  // beyond the box: held to its edge
  input.Retarget(second, {-400, 0, 1424, 768});
  input.MoveCursor(-300, 700);
  EXPECT_EQ(first.values, (std::vector<std::int32_t>{1023, 100}));
  EXPECT_EQ(second.values, (std::vector<std::int32_t>{100, 700}));
  EXPECT_EQ(input.screen(), (tray::MonitorRect{-400, 0, 1424, 768}));
}

}  // namespace
}  // namespace velmar::linux_port
