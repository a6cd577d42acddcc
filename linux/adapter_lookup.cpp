#include "linux/adapter_lookup.h"

#include <libudev.h>
#include <sys/stat.h>

#include <cstdlib>

namespace velmar::linux_port {

std::vector<std::string> PathLookup::Find(const std::string&) {
  struct stat st;
  if (path_.empty() || stat(path_.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
  return {path_};
}

std::vector<std::string> UdevLookup::Find(const std::string& product) {
  std::vector<std::string> found;
  udev* u = udev_new();
  if (u == nullptr) return found;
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
  udev_unref(u);
  return found;
}

std::unique_ptr<AdapterLookup> MakeAdapterLookup(const std::string& override_path) {
  if (!override_path.empty()) return std::make_unique<PathLookup>(override_path);
  const char* env = std::getenv(kAdapterTtyEnv);
  if (env != nullptr && *env != '\0') return std::make_unique<PathLookup>(env);
  return std::make_unique<UdevLookup>();
}

}  // namespace velmar::linux_port
