#include "sim/posix/unix_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "sim/posix/carry.h"

namespace velmar::sim {

namespace {
constexpr int kIdleMs = 2;
}  // namespace

UnixSocketBridge::UnixSocketBridge(VirtualAdapter& adapter, std::string path,
                                   std::function<void(const std::string&)> on_event)
    : adapter_(adapter), path_(std::move(path)), on_event_(std::move(on_event)) {}

UnixSocketBridge::~UnixSocketBridge() { Stop(); }

bool UnixSocketBridge::Listen() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path_.size() >= sizeof addr.sun_path) {
    error_ = "socket path too long (" + std::to_string(path_.size()) + " bytes): " + path_;
    return false;
  }
  std::memcpy(addr.sun_path, path_.c_str(), path_.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  unlink(path_.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
    error_ = "cannot listen on " + path_ + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  listen_fd_ = fd;
  if (on_event_) on_event_("listening " + path_);
  return true;
}

void UnixSocketBridge::Unlisten() {
  if (listen_fd_ < 0) return;
  close(listen_fd_);
  listen_fd_ = -1;
  unlink(path_.c_str());
}

void UnixSocketBridge::Disconnect() {
  if (handle_ != 0) adapter_.Close(handle_);
  handle_ = 0;
  if (conn_ < 0) return;
  close(conn_);
  conn_ = -1;
  if (on_event_) on_event_("disconnected");
}

bool UnixSocketBridge::Start() {
  if (adapter_.present() && !Listen()) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void UnixSocketBridge::Stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  Disconnect();
  Unlisten();
}

void UnixSocketBridge::Run() {
  std::vector<std::uint8_t> buffer(4096);
  while (!stop_.load()) {
    if (!adapter_.present()) {
      // Unplugged: the chip goes away, and stays away until replug.
      Disconnect();
      Unlisten();
      usleep(kIdleMs * 1000);
      continue;
    }
    if (listen_fd_ < 0 && !Listen()) {
      usleep(50 * 1000);
      continue;
    }
    if (conn_ < 0) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, kIdleMs) <= 0) continue;
      conn_ = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (conn_ < 0) continue;
      if (on_event_) on_event_("connected");
    }
    if (handle_ == 0 && (handle_ = OpenAdapter(adapter_)) == 0) {
      usleep(kIdleMs * 1000);
      continue;
    }
    pollfd p{conn_, POLLIN, 0};
    poll(&p, 1, 1);
    switch (CarryBytes(adapter_, handle_, conn_, buffer)) {
      case Carried::kOk: break;
      case Carried::kLineClosed: Disconnect(); break;  // QEMU ended
      case Carried::kHandleLost:
        adapter_.Close(handle_);
        handle_ = 0;
        break;
    }
  }
}

}  // namespace velmar::sim
