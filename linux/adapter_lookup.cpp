#include "linux/adapter_lookup.h"

#include <libudev.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "linux/ini_store.h"
#include "linux/monitors.h"

namespace velmar::linux_port {

std::vector<std::string> PathLookup::Find() {
  struct stat st;
  if (path_.empty() || stat(path_.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
  return {path_};
}

std::string PathLookup::WhyNone() {
  struct stat st;
  if (path_.empty()) return "no tty named";
  if (stat(path_.c_str(), &st) != 0) {
    if (errno == ENOENT) return "no tty at " + path_;
    return "cannot look at " + path_ + ": " + std::strerror(errno);
  }
  if (!S_ISCHR(st.st_mode)) return path_ + " is not a tty";
  return "the tty " + path_ + " is there";
}

UdevLookup::UdevLookup(std::string product, Clock& clock)
    : product_(std::move(product)), clock_(clock), udev_(udev_new()) {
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
// tells at once; a listing at least every kRelistMs stands in for events it
// never gets or drops.
bool UdevLookup::Changed() {
  bool changed = !listed_ || clock_.TickCount() - listed_at_ >= kRelistMs;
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

std::vector<std::string> UdevLookup::Find() {
  if (udev_ == nullptr) return {};
  if (!Changed()) return found_;
  std::vector<std::string> found, ftdi;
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
      if (name != nullptr && node != nullptr && product_ == name) found.emplace_back(node);
      udev_device* port = udev_device_get_parent_with_subsystem_devtype(tty, "usb-serial", nullptr);
      const char* driver = port ? udev_device_get_driver(port) : nullptr;
      if (node != nullptr && driver != nullptr && std::strcmp(driver, "ftdi_sio") == 0)
        ftdi.push_back(std::string(node) + " (\"" + (name ? name : "") + "\")");
      udev_device_unref(tty);
    }
  }
  if (e != nullptr) udev_enumerate_unref(e);
  listed_ = true;
  listed_at_ = clock_.TickCount();
  ++listings_;
  found_ = found;
  ftdi_ = ftdi;
  return found;
}

std::string UdevLookup::WhyNone() {
  if (udev_ == nullptr) return "udev cannot be reached, so no adapter is found by its product";
  std::string why = "no USB device with the product \"" + product_ + "\"";
  if (ftdi_.empty()) return why + "; no ftdi_sio tty either";
  why += "; ftdi_sio ttys:";
  for (const std::string& t : ftdi_) why += " " + t;
  return why + " (another product is named by Product= in [Linux] of velmar.ini)";
}

std::string AdapterProduct(const std::string& settings_file) {
  const char* env = std::getenv(kAdapterProductEnv);
  if (env != nullptr && *env != '\0') return env;
  // Spaces around the name are the file's layout, not the product's.
  const std::string text = IniStore::ReadValue(settings_file, kLinuxSection, "Product").value_or("");
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return kDefaultProduct;
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::unique_ptr<AdapterLookup> MakeAdapterLookup(const std::string& tty, const std::string& product) {
  if (!tty.empty()) return std::make_unique<PathLookup>(tty);
  const char* env = std::getenv(kAdapterTtyEnv);
  if (env != nullptr && *env != '\0') return std::make_unique<PathLookup>(env);
  return std::make_unique<UdevLookup>(product);
}

}  // namespace velmar::linux_port
