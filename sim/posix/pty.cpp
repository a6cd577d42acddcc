#include "sim/posix/pty.h"

#include "sim/posix/carry.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "link/line_settings.h"

namespace velmar::sim {

namespace {
constexpr int kIdleMs = 2;
// The pseudo-terminal starts at the adapter's line speed (raw is 8N1).
static_assert(line::kBaudRate == 19200, "kLineSpeed is the line's baud rate");
constexpr speed_t kLineSpeed = B19200;
}  // namespace

PtyBridge::PtyBridge(VirtualAdapter& adapter, std::string link,
                     std::function<void(const std::string&)> on_path)
    : adapter_(adapter), link_(std::move(link)), on_path_(std::move(on_path)) {}

PtyBridge::~PtyBridge() { Stop(); }

std::string PtyBridge::path() const {
  std::lock_guard<std::mutex> lock(mu_);
  return path_;
}

bool PtyBridge::MakePty() {
  int master = -1, slave = -1;
  char name[128] = {0};
  termios raw;
  std::memset(&raw, 0, sizeof raw);
  cfmakeraw(&raw);
  cfsetispeed(&raw, kLineSpeed);
  cfsetospeed(&raw, kLineSpeed);
  if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
    error_ = std::string("openpty: ") + std::strerror(errno);
    return false;
  }
  // Closing our slave leaves the master hung up until a program opens it.
  close(slave);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  std::string path = name;
  if (!link_.empty()) {
    const std::string temp = link_ + ".new";
    unlink(temp.c_str());
    if (symlink(name, temp.c_str()) != 0 || rename(temp.c_str(), link_.c_str()) != 0) {
      error_ = "cannot link " + link_ + ": " + std::strerror(errno);
      close(master);
      return false;
    }
    path = link_;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    master_ = master;
    path_ = path;
  }
  if (on_path_) on_path_(path);
  return true;
}

void PtyBridge::DropPty() {
  if (handle_ != 0) adapter_.Close(handle_);
  handle_ = 0;
  std::lock_guard<std::mutex> lock(mu_);
  if (master_ >= 0) close(master_);
  master_ = -1;
  path_.clear();
  if (!link_.empty()) unlink(link_.c_str());
}

bool PtyBridge::Start() {
  adapter_.AddLine(this);
  followed_ = adapter_.unplugs();
  if (adapter_.present() && !MakePty()) {
    adapter_.RemoveLine(this);
    return false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void PtyBridge::Stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  adapter_.RemoveLine(this);
  DropPty();
}

void PtyBridge::Run() {
  std::vector<std::uint8_t> buffer(4096);
  while (!stop_.load()) {
    // Each unplug hangs the tty up, even one replugged before this thread
    // looked: the bytes still in it are lost with the cable.
    if (const std::uint64_t unplugs = adapter_.unplugs(); unplugs != followed_) {
      if (master_ >= 0) DropPty();
      followed_ = unplugs;
      adapter_.LineFollowed(this, unplugs);
    }
    if (!adapter_.present()) {
      if (master_ >= 0) DropPty();
      usleep(kIdleMs * 1000);
      continue;
    }
    if (master_ < 0 && !MakePty()) {
      usleep(50 * 1000);
      continue;
    }
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, handle_ != 0 ? 1 : kIdleMs);
    if ((p.revents & POLLHUP) != 0) {
      // No program has the tty open: nobody holds the adapter. What the
      // last one wrote before it closed the tty still goes out to the
      // adapter, as the chip sends what it was given; it is never left
      // for the next program's session.
      if ((p.revents & POLLIN) != 0) {
        if (handle_ == 0) handle_ = OpenAdapter(adapter_);
        if (handle_ != 0) CarryBytes(adapter_, handle_, master_, buffer);
      }
      if (handle_ != 0) adapter_.Close(handle_);
      handle_ = 0;
      usleep(kIdleMs * 1000);
      continue;
    }
    if (handle_ == 0 && (handle_ = OpenAdapter(adapter_)) == 0) {
      usleep(kIdleMs * 1000);
      continue;
    }
    if (CarryBytes(adapter_, handle_, master_, buffer) == Carried::kHandleLost) {
      adapter_.Close(handle_);
      handle_ = 0;
    }
  }
}

}  // namespace velmar::sim
