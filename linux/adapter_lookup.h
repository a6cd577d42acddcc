// Where the adapter's tty is: the kernel's ftdi_sio driver gives it a
// /dev/ttyUSBn, found through udev by the USB device's product string. A
// setting (or the environment variable VELMAR_ADAPTER_TTY) can name a tty
// path instead; tests point it at the virtual adapter's pseudo-terminal.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct udev;
struct udev_monitor;

namespace velmar::linux_port {

inline constexpr char kAdapterTtyEnv[] = "VELMAR_ADAPTER_TTY";

class AdapterLookup {
 public:
  virtual ~AdapterLookup() = default;
  // The tty paths of the attached adapters whose USB product is `product`,
  // looked up anew on every call (so unplug and replug are followed).
  virtual std::vector<std::string> Find(const std::string& product) = 0;
};

// One fixed path: listed while it exists (a symbolic link is followed).
class PathLookup final : public AdapterLookup {
 public:
  explicit PathLookup(std::string path) : path_(std::move(path)) {}
  std::vector<std::string> Find(const std::string& product) override;

 private:
  std::string path_;
};

// libudev: subsystem tty, parent usb/usb_device, sysattr "product". The
// link polls every 10 ms while no adapter is there, so the ttys are listed
// again only when udev reports a tty added or removed (or, where its
// monitor cannot be had, at most once a second).
class UdevLookup final : public AdapterLookup {
 public:
  UdevLookup();
  ~UdevLookup() override;
  std::vector<std::string> Find(const std::string& product) override;

 private:
  bool Changed();

  ::udev* udev_ = nullptr;
  ::udev_monitor* monitor_ = nullptr;
  bool listed_ = false;
  std::string product_;
  std::vector<std::string> found_;
  std::chrono::steady_clock::time_point listed_at_{};
};

// PathLookup on `override_path` when it is not empty, else on the
// environment variable when it is set and not empty, else UdevLookup.
std::unique_ptr<AdapterLookup> MakeAdapterLookup(const std::string& override_path = "");

}  // namespace velmar::linux_port
