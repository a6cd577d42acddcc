#include "linux/tty_d2xx.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "link/line_settings.h"

namespace velmar::linux_port {

namespace {

// The receive event: an eventfd that Set() raises, and while armed the tty,
// both waited on with one poll().
class PollEvent final : public DriverEvent {
 public:
  PollEvent() : efd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~PollEvent() override {
    if (efd_ >= 0) close(efd_);
  }
  void Set() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(efd_, &one, sizeof one);
  }
  bool Wait(std::uint32_t ms) override {
    pollfd fds[2] = {{efd_, POLLIN, 0}, {tty_.load(), POLLIN, 0}};
    const int n = poll(fds, tty_.load() >= 0 ? 2 : 1, static_cast<int>(ms));
    if (n <= 0) return false;
    std::uint64_t count;
    [[maybe_unused]] ssize_t r = read(efd_, &count, sizeof count);
    return true;
  }
  // The tty whose bytes end a wait; -1 for none.
  void Arm(int fd) { tty_.store(fd); }

 private:
  const int efd_;
  std::atomic<int> tty_{-1};
};

speed_t Speed(std::uint32_t baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return 0;
  }
}

// Remaining milliseconds of a deadline, never negative.
int Remaining(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A tty that was hung up (the adapter unplugged) reports POLLHUP or POLLERR
// at once.
bool HungUp(int fd) {
  pollfd p{fd, 0, 0};
  return poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Like the USB driver's reads and writes: moves bytes with step (a read or a
// write of the rest, as read(2) and write(2) answer) until len bytes have
// gone or ms milliseconds have run out, waiting on the tty for `ready`
// (POLLIN, POLLOUT) between steps. *done gets how many went, on a failure
// too; a hang-up is kFtIoError.
template <typename Step>
FtStatus Transfer(int fd, short ready, std::uint32_t ms, std::uint32_t len, std::uint32_t* done,
                  Step step) {
  // What moved is told on a failure too: the link above follows every byte
  // that reached the line, so as to end a frame a failed write left cut.
  std::uint32_t& moved = *done;
  moved = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (moved < len) {
    const ssize_t n = step(moved, len - moved);
    if (n > 0) {
      moved += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return kFtIoError;
    if (n == 0 && HungUp(fd)) return kFtIoError;  // end of file: the tty is gone
    const int left = Remaining(deadline);
    if (left == 0) break;
    pollfd p{fd, ready, 0};
    if (poll(&p, 1, left) < 0 && errno != EINTR) return kFtIoError;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return kFtIoError;
  }
  return kFtOk;
}

// What gives this user the tty: the package's udev rule gives it to the
// user at a seat; without one, the tty's group.
std::string PermissionReason(const std::string& path) {
  std::string why = "permission denied on " + path;
  struct stat st;
  std::string group_name;
  if (stat(path.c_str(), &st) == 0) {
    if (const group* g = getgrgid(st.st_gid)) group_name = g->gr_name;
  }
  why += ": the package's udev rule gives it to the user logged in at the seat";
  if (!group_name.empty() && group_name != "root") why += ", or join the group " + group_name + " (and log in again)";
  return why;
}

// The programs that have the character device `device` open, by their
// descriptors in /proc: "minicom (pid 1234)". A holder may have opened it
// by another name (a /dev/serial/by-id link, a node of its own), so the
// device number is compared, not the path. Only this user's processes are
// readable, unless run as root; this process is left out.
std::string HoldersOf(dev_t device) {
  std::string holders;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return holders;
  const std::string self = std::to_string(getpid());
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9' || self == e->d_name) continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    DIR* fds = opendir((dir + "/fd").c_str());
    if (fds == nullptr) continue;
    bool holds = false;
    while (dirent* f = readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      // stat() follows the descriptor to its file without opening it.
      struct stat st;
      if (stat((dir + "/fd/" + f->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) {
        holds = true;
        break;
      }
    }
    closedir(fds);
    if (!holds) continue;
    std::string name;
    std::ifstream comm(dir + "/comm");
    std::getline(comm, name);
    holders += (holders.empty() ? "" : ", ") + (name.empty() ? std::string("?") : name) + " (pid " + e->d_name + ")";
  }
  closedir(proc);
  return holders;
}

std::string HeldText(const std::string& path, const std::string& holders) {
  return path + " is held by another program" +
         (holders.empty() ? std::string(" (/proc does not tell which: another user's?)") : ": " + holders);
}

// Closes an open port's tty, exclusive no more: a pseudo-terminal keeps the
// flag while its other side is open, which would refuse the next opener.
void Release(int fd) {
  ioctl(fd, TIOCNXCL);
  close(fd);
}

}  // namespace

struct TtyD2xx::Port {
  int fd = -1;
  std::uint32_t read_ms = 0;
  std::uint32_t write_ms = 0;
  PollEvent* armed = nullptr;
};

TtyD2xx::TtyD2xx(std::unique_ptr<AdapterLookup> lookup) : lookup_(std::move(lookup)) {}

TtyD2xx::~TtyD2xx() {
  for (auto& [id, port] : ports_) {
    if (port->armed) port->armed->Arm(-1);
    Release(port->fd);
  }
}

std::string TtyD2xx::opened_path() const {
  std::lock_guard<std::mutex> lock(mu_);
  return opened_path_;
}

std::string TtyD2xx::NotOpenReason() const {
  std::lock_guard<std::mutex> lock(mu_);
  return reason_;
}

void TtyD2xx::SetReason(std::string reason) {
  std::lock_guard<std::mutex> lock(mu_);
  reason_ = std::move(reason);
}

std::string TtyD2xx::HeldReason(const std::string& path, dev_t device) {
  const auto now = std::chrono::steady_clock::now();
  if (path != held_path_ || now - held_at_ >= std::chrono::seconds(1)) {
    held_text_ = HeldText(path, HoldersOf(device));
    held_path_ = path;
    held_at_ = now;
  }
  return held_text_;
}

TtyD2xx::Port* TtyD2xx::Find(FtHandle h) {
  auto it = ports_.find(h);
  return it == ports_.end() ? nullptr : it->second.get();
}

// Every call on a hung-up tty fails like a lost USB device.
FtStatus TtyD2xx::Alive(Port* port) {
  if (port == nullptr) return kFtInvalidHandle;
  return HungUp(port->fd) ? kFtIoError : kFtOk;
}

FtStatus TtyD2xx::ListDevices(std::uint32_t flags, std::uint32_t* count) {
  if (flags != kFtListNumberOnly) return kFtNotSupported;
  *count = static_cast<std::uint32_t>(lookup_->Find().size());
  if (*count == 0) SetReason(lookup_->WhyNone());
  return kFtOk;
}

FtStatus TtyD2xx::OpenEx(std::string_view name, std::uint32_t flags, FtHandle* handle) {
  if (flags != kFtOpenByDescription || name != kAdapterDescription) return kFtDeviceNotFound;
  const std::vector<std::string> paths = lookup_->Find();
  if (paths.empty()) {
    SetReason(lookup_->WhyNone());
    return kFtDeviceNotFound;
  }
  const std::string& path = paths.front();
  // A holder without a lock was found moments ago: the tty is left alone
  // (not opened again, nor /proc read again) for a while.
  if (path == shared_path_ && std::chrono::steady_clock::now() < shared_until_) {
    SetReason(shared_text_);
    return kFtDeviceNotOpened;
  }
  struct stat node;
  const dev_t device = stat(path.c_str(), &node) == 0 ? node.st_rdev : 0;
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    SetReason(e == EACCES || e == EPERM ? PermissionReason(path)
              : e == EBUSY              ? HeldReason(path, device)
                                        : "cannot open " + path + ": " + std::strerror(e));
    return kFtDeviceNotOpened;
  }
  // One owner at a time, as the USB driver gives it: a second open fails.
  // The lock keeps out the programs of this system that take turns with the
  // adapter, TIOCEXCL every later opener (root passes it); a program that
  // had the tty open before, with neither (a terminal program, a modem
  // manager's probe), is found by its descriptors, and the tty is not
  // shared with it: both would read the adapter's bytes.
  termios tio;
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Exclusive already (root passes the flag): a holder that took it, or
  // the flag left on a pseudo-terminal whose holder ended; /proc tells.
  int excl = 0;
  const bool was_exclusive = ioctl(fd, TIOCGEXCL, &excl) == 0 && excl != 0;
  if (!locked || ioctl(fd, TIOCEXCL) != 0 || tcgetattr(fd, &tio) != 0) {
    const int e = errno;
    close(fd);
    SetReason(!locked ? HeldReason(path, device) : e == ENOTTY ? path + " is not a tty" : "cannot open " + path + ": " + std::strerror(e));
    return kFtDeviceNotOpened;
  }
  if (struct stat st; fstat(fd, &st) == 0) {
    if (const std::string holders = HoldersOf(st.st_rdev); !holders.empty()) {
      // The holder keeps the tty as it had it.
      if (!was_exclusive) ioctl(fd, TIOCNXCL);
      close(fd);
      shared_path_ = path;
      shared_text_ = HeldText(path, holders);
      shared_until_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHolderRecheckMs);
      SetReason(shared_text_);
      return kFtDeviceNotOpened;
    }
  }
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  // The line's speed from the start, before the link sets it again.
  cfsetispeed(&tio, Speed(line::kBaudRate));
  cfsetospeed(&tio, Speed(line::kBaudRate));
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    const int e = errno;
    close(fd);
    SetReason("cannot set up " + path + ": " + std::strerror(e));
    return kFtDeviceNotOpened;
  }
  // ftdi_sio lowers the chip's latency timer to 1 ms with this flag; a tty
  // that does not know it (a pseudo-terminal) is left as it is.
  serial_struct serial;
  if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
  }
  std::lock_guard<std::mutex> lock(mu_);
  auto port = std::make_unique<Port>();
  port->fd = fd;
  if (next_handle_ == kNoHandle) ++next_handle_;
  const FtHandle id = next_handle_++;
  ports_[id] = std::move(port);
  opened_path_ = path;
  reason_.clear();
  shared_path_.clear();
  *handle = id;
  return kFtOk;
}

FtStatus TtyD2xx::SetBaudRate(FtHandle h, std::uint32_t baud) {
  std::lock_guard<std::mutex> lock(mu_);
  Port* port = Find(h);
  if (FtStatus s = Alive(port); s != kFtOk) return s;
  const speed_t speed = Speed(baud);
  if (speed == 0) return kFtInvalidBaudRate;
  termios tio;
  if (tcgetattr(port->fd, &tio) != 0) return kFtIoError;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  return tcsetattr(port->fd, TCSANOW, &tio) == 0 ? kFtOk : kFtIoError;
}

FtStatus TtyD2xx::SetDataCharacteristics(FtHandle h, std::uint8_t word_length,
                                         std::uint8_t stop_bits, std::uint8_t parity) {
  std::lock_guard<std::mutex> lock(mu_);
  Port* port = Find(h);
  if (FtStatus s = Alive(port); s != kFtOk) return s;
  if ((word_length != 7 && word_length != 8) || (stop_bits != 0 && stop_bits != 2) ||
      parity > 2) {
    return kFtInvalidParameter;
  }
  termios tio;
  if (tcgetattr(port->fd, &tio) != 0) return kFtIoError;
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
  tio.c_cflag |= word_length == 8 ? CS8 : CS7;
  if (stop_bits == 2) tio.c_cflag |= CSTOPB;
  if (parity == 1) tio.c_cflag |= PARENB | PARODD;  // FT_PARITY_ODD
  if (parity == 2) tio.c_cflag |= PARENB;           // FT_PARITY_EVEN
  return tcsetattr(port->fd, TCSANOW, &tio) == 0 ? kFtOk : kFtIoError;
}

FtStatus TtyD2xx::SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                                 std::uint8_t xoff) {
  std::lock_guard<std::mutex> lock(mu_);
  Port* port = Find(h);
  if (FtStatus s = Alive(port); s != kFtOk) return s;
  termios tio;
  if (tcgetattr(port->fd, &tio) != 0) return kFtIoError;
  tio.c_cflag &= ~CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  switch (flow) {
    case kFtFlowNone: break;
    case 0x0100: tio.c_cflag |= CRTSCTS; break;  // FT_FLOW_RTS_CTS
    case 0x0400:                                  // FT_FLOW_XON_XOFF
      tio.c_iflag |= IXON | IXOFF;
      tio.c_cc[VSTART] = xon;
      tio.c_cc[VSTOP] = xoff;
      break;
    default: return kFtInvalidParameter;
  }
  return tcsetattr(port->fd, TCSANOW, &tio) == 0 ? kFtOk : kFtIoError;
}

FtStatus TtyD2xx::ResetDevice(FtHandle h) {
  std::lock_guard<std::mutex> lock(mu_);
  Port* port = Find(h);
  if (FtStatus s = Alive(port); s != kFtOk) return s;
  return tcflush(port->fd, TCIOFLUSH) == 0 ? kFtOk : kFtIoError;
}

FtStatus TtyD2xx::SetTimeouts(FtHandle h, std::uint32_t read_ms, std::uint32_t write_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  Port* port = Find(h);
  if (FtStatus s = Alive(port); s != kFtOk) return s;
  port->read_ms = read_ms;
  port->write_ms = write_ms;
  return kFtOk;
}

FtStatus TtyD2xx::GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  Port* port = Find(h);
  if (FtStatus s = Alive(port); s != kFtOk) return s;
  int queued = 0;
  if (ioctl(port->fd, FIONREAD, &queued) != 0 || queued < 0) return kFtIoError;
  *rx_bytes = static_cast<std::uint32_t>(queued);
  return kFtOk;
}

// Like the USB driver: returns when to_read bytes have come or the read
// time-out has run out, with what came.
FtStatus TtyD2xx::Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read,
                       std::uint32_t* returned) {
  std::lock_guard<std::mutex> lock(mu_);
  Port* port = Find(h);
  if (FtStatus s = Alive(port); s != kFtOk) return s;
  return Transfer(port->fd, POLLIN, port->read_ms, to_read, returned,
                  [&](std::uint32_t at, std::uint32_t n) { return read(port->fd, buffer + at, n); });
}

// Every byte, or kFtOtherError with what went once the write time-out has run out.
FtStatus TtyD2xx::Write(FtHandle h, const std::uint8_t* data, std::uint32_t len,
                        std::uint32_t* written) {
  std::lock_guard<std::mutex> lock(mu_);
  Port* port = Find(h);
  if (FtStatus s = Alive(port); s != kFtOk) return s;
  const FtStatus s =
      Transfer(port->fd, POLLOUT, port->write_ms, len, written,
               [&](std::uint32_t at, std::uint32_t n) { return write(port->fd, data + at, n); });
  return s == kFtOk && *written != len ? kFtOtherError : s;
}

FtStatus TtyD2xx::Close(FtHandle h) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = ports_.find(h);
  if (it == ports_.end()) return kFtInvalidHandle;
  if (it->second->armed) it->second->armed->Arm(-1);
  Release(it->second->fd);
  ports_.erase(it);
  return kFtOk;
}

FtStatus TtyD2xx::SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent* event) {
  std::lock_guard<std::mutex> lock(mu_);
  Port* port = Find(h);
  if (FtStatus s = Alive(port); s != kFtOk) return s;
  if (port->armed) port->armed->Arm(-1);
  port->armed = nullptr;
  if ((mask & kFtEventRxChar) == 0) return kFtOk;
  auto* poll_event = dynamic_cast<PollEvent*>(event);
  if (poll_event == nullptr) return kFtInvalidParameter;
  poll_event->Arm(port->fd);
  port->armed = poll_event;
  return kFtOk;
}

std::unique_ptr<DriverEvent> TtyD2xx::MakeEvent() { return std::make_unique<PollEvent>(); }

}  // namespace velmar::linux_port
