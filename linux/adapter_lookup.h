// Where the adapter's tty is: the kernel's ftdi_sio driver gives it a
// /dev/ttyUSBn, found through udev by the USB device's product string
// ("Velmar adapter" unless the settings or VELMAR_ADAPTER_PRODUCT name
// another: chips programmed with another name are met in the field, and a
// virtual machine's emulated chip has a fixed one). --tty (or the
// environment variable VELMAR_ADAPTER_TTY) names a tty path instead; tests
// point it at the virtual adapter's pseudo-terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/clock.h"

struct udev;
struct udev_monitor;

namespace velmar::linux_port {

inline constexpr char kAdapterTtyEnv[] = "VELMAR_ADAPTER_TTY";
inline constexpr char kAdapterProductEnv[] = "VELMAR_ADAPTER_PRODUCT";
inline constexpr char kDefaultProduct[] = "Velmar adapter";

class AdapterLookup {
 public:
  virtual ~AdapterLookup() = default;
  // The tty paths of the attached adapters, looked up anew on every call
  // (so unplug and replug are followed).
  virtual std::vector<std::string> Find() = 0;
  // What is looked for, for a message: "the tty /dev/ttyUSB0", "a USB
  // device with the product \"Velmar adapter\"".
  virtual std::string Describe() const = 0;
  // Why the last Find() found none, for the log and velmarctl status: "no
  // tty at /dev/ttyUSB0", "no USB device with the product ... (ftdi_sio
  // ttys: ...)".
  virtual std::string WhyNone() = 0;
  // The one path this lookup names, or empty when it searches.
  virtual std::string Path() const { return {}; }
};

// One fixed path: listed while it exists (a symbolic link is followed).
class PathLookup final : public AdapterLookup {
 public:
  explicit PathLookup(std::string path) : path_(std::move(path)) {}
  std::vector<std::string> Find() override;
  std::string Describe() const override { return "the tty " + path_; }
  std::string WhyNone() override;
  std::string Path() const override { return path_; }

 private:
  std::string path_;
};

// libudev: subsystem tty, parent usb/usb_device, sysattr "product". The
// link polls every 10 ms while no adapter is there, so the ttys are listed
// again only when udev reports a tty added or removed, and otherwise at
// least once a second by `clock` (events the monitor never gets, without
// udevd, or drops, with a full buffer).
class UdevLookup final : public AdapterLookup {
 public:
  explicit UdevLookup(std::string product, Clock& clock = SystemClock());
  ~UdevLookup() override;
  std::vector<std::string> Find() override;
  std::string Describe() const override { return "a USB device with the product \"" + product_ + "\""; }
  // Names the ftdi_sio ttys there are, with their products: the adapter's
  // chip may carry another product string (Product= in [Linux]).
  std::string WhyNone() override;
  // How many times the ttys were listed (not answered from the last list).
  unsigned listings() const { return listings_; }

  static constexpr std::uint32_t kRelistMs = 1000;

 private:
  bool Changed();

  const std::string product_;
  Clock& clock_;
  ::udev* udev_ = nullptr;
  ::udev_monitor* monitor_ = nullptr;
  bool listed_ = false;
  std::vector<std::string> found_;
  std::vector<std::string> ftdi_;  // the last listing's ftdi_sio ttys: node ("product")
  std::uint32_t listed_at_ = 0;
  unsigned listings_ = 0;
};

// The product to look for: VELMAR_ADAPTER_PRODUCT when set and not empty,
// else `Product=` in the section [Linux] of the settings file when there and
// not empty, else "Velmar adapter".
std::string AdapterProduct(const std::string& settings_file);

// PathLookup on `tty` when it is not empty, else on VELMAR_ADAPTER_TTY when
// it is set and not empty, else UdevLookup for `product`.
std::unique_ptr<AdapterLookup> MakeAdapterLookup(const std::string& tty, const std::string& product);

}  // namespace velmar::linux_port
