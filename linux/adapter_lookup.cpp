#include "linux/adapter_lookup.h"

#include <libudev.h>
#include <poll.h>
#include <sys/stat.h>

#include <cstdlib>

namespace velmar::linux_port {

std::vector<std::string> PathLookup::Find(const std::string&) {
  struct stat st;
  if (path_.empty() || stat(path_.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
  return {path_};
}

UdevLookup::UdevLookup() : udev_(udev_new()) {
  if (udev_ == nullptr) return;
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ != nullptr && (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
                              udev_monitor_enable_receiving(monitor_) < 0)) {
    udev_monitor_unref(monitor_);
    monitor_ = nullptr;
  }
}

UdevLookup::~UdevLookup() {
  if (monitor_ != nullptr) udev_monitor_unref(monitor_);
  if (udev_ != nullptr) udev_unref(udev_);
}

// True when ttys may have come or gone since the last listing. The monitor
// tells at once; a listing at least once a second stands in for events it
// never gets (no udevd) or drops (a full buffer).
bool UdevLookup::Changed() {
  bool changed = std::chrono::steady_clock::now() - listed_at_ >= std::chrono::seconds(1);
  if (monitor_ == nullptr) return changed;
  pollfd p{udev_monitor_get_fd(monitor_), POLLIN, 0};
  while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
    udev_device* d = udev_monitor_receive_device(monitor_);
    if (d == nullptr) break;
    udev_device_unref(d);
    changed = true;
  }
  return changed;
}

std::vector<std::string> UdevLookup::Find(const std::string& product) {
  if (udev_ == nullptr) return {};
  if (!Changed() && listed_ && product == product_) return found_;
  std::vector<std::string> found;
  udev* u = udev_;
  udev_enumerate* e = udev_enumerate_new(u);
  if (e != nullptr && udev_enumerate_add_match_subsystem(e, "tty") >= 0 &&
      udev_enumerate_scan_devices(e) >= 0) {
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
      udev_device* tty = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
      if (tty == nullptr) continue;
      // The parent belongs to the tty and is not unreferenced on its own.
      udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
      const char* name = usb ? udev_device_get_sysattr_value(usb, "product") : nullptr;
      const char* node = udev_device_get_devnode(tty);
      if (name != nullptr && node != nullptr && product == name) found.emplace_back(node);
      udev_device_unref(tty);
    }
  }
  if (e != nullptr) udev_enumerate_unref(e);
  listed_ = true;
  listed_at_ = std::chrono::steady_clock::now();
  product_ = product;
  found_ = found;
  return found;
}

std::unique_ptr<AdapterLookup> MakeAdapterLookup(const std::string& override_path) {
  if (!override_path.empty()) return std::make_unique<PathLookup>(override_path);
  const char* env = std::getenv(kAdapterTtyEnv);
  if (env != nullptr && *env != '\0') return std::make_unique<PathLookup>(env);
  return std::make_unique<UdevLookup>();
}

}  // namespace velmar::linux_port
