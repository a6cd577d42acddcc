// The guest's view of velmard's input devices, read back through libevdev
// from /dev/input/eventN as a desktop would.
//
//   vm-input-reader describe NAME     the device's identity and capabilities
//   vm-input-reader record NAME...    its events, one line each, until SIGTERM
//
// Lines: "device /dev/input/event3 bus 0x6 vendor 0x1209 product 0x1",
// "key KEY_F5", "abs ABS_X 0 1823", "type EV_KEY", and for events
// "12345.678 Velmar keyboard EV_KEY KEY_F5 1" (milliseconds of the
// monotonic clock, as the kernel stamped the event). A device that does not
// show within 10 s is an error (exit 1).
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Device {
  std::string name, path;
  int fd = -1;
  libevdev* dev = nullptr;
};

// The event device of that name, opened; waits for it up to 10 s.
bool Open(const std::string& name, Device* out) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/input", ec)) {
      const std::string path = entry.path().string();
      if (path.find("/event") == std::string::npos) continue;
      const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      libevdev* dev = nullptr;
      if (libevdev_new_from_fd(fd, &dev) == 0 && name == libevdev_get_name(dev)) {
        *out = Device{name, path, fd, dev};
        return true;
      }
      if (dev != nullptr) libevdev_free(dev);
      close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  std::fprintf(stderr, "vm-input-reader: no input device \"%s\"\n", name.c_str());
  return false;
}

int Describe(const std::string& name) {
  Device d;
  if (!Open(name, &d)) return 1;
  std::printf("device %s bus 0x%x vendor 0x%04x product 0x%x\n", d.path.c_str(), libevdev_get_id_bustype(d.dev),
              libevdev_get_id_vendor(d.dev), libevdev_get_id_product(d.dev));
  for (unsigned type = 1; type < EV_CNT; ++type) {
    if (!libevdev_has_event_type(d.dev, type)) continue;
    const char* type_name = libevdev_event_type_get_name(type);
    std::printf("type %s\n", type_name ? type_name : "?");
    const int max = libevdev_event_type_get_max(type);
    for (int code = 0; type != EV_SYN && code <= max; ++code) {
      if (!libevdev_has_event_code(d.dev, type, code)) continue;
      const char* code_name = libevdev_event_code_get_name(type, code);
      if (type == EV_KEY) std::printf("key %s\n", code_name ? code_name : "?");
      if (type == EV_ABS)
        std::printf("abs %s %d %d\n", code_name ? code_name : "?", libevdev_get_abs_minimum(d.dev, code),
                    libevdev_get_abs_maximum(d.dev, code));
      if (type == EV_REL) std::printf("rel %s\n", code_name ? code_name : "?");
    }
  }
  return 0;
}

volatile sig_atomic_t stop = 0;

int Record(const std::vector<std::string>& names) {
  std::vector<Device> devices(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!Open(names[i], &devices[i])) return 1;
    libevdev_set_clock_id(devices[i].dev, CLOCK_MONOTONIC);
  }
  std::printf("recording\n");
  std::fflush(stdout);
  signal(SIGTERM, [](int) { stop = 1; });
  signal(SIGINT, [](int) { stop = 1; });
  std::vector<pollfd> fds;
  for (const Device& d : devices) fds.push_back({d.fd, POLLIN, 0});
  while (!stop) {
    if (poll(fds.data(), fds.size(), 200) <= 0) continue;
    for (const Device& d : devices) {
      input_event ev;
      int rc;
      while ((rc = libevdev_next_event(d.dev, LIBEVDEV_READ_FLAG_NORMAL, &ev)) >= 0) {
        if (rc == LIBEVDEV_READ_STATUS_SYNC) continue;
        const char* type = libevdev_event_type_get_name(ev.type);
        const char* code = libevdev_event_code_get_name(ev.type, ev.code);
        std::printf("%ld.%03ld %s %s %s %d\n", static_cast<long>(ev.input_event_sec) * 1000 + ev.input_event_usec / 1000,
                    static_cast<long>(ev.input_event_usec % 1000), d.name.c_str(), type ? type : "?",
                    code ? code : "?", ev.value);
      }
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "describe") == 0) return Describe(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "record") == 0) return Record({argv + 2, argv + argc});
  std::fputs("usage: vm-input-reader describe NAME | record NAME...\n", stderr);
  return 2;
}
