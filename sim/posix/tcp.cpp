#include "sim/posix/tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/session.h"

namespace velmar::sim {

namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Writes all of data; false on any failure.
bool SendAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until buffer holds a line; false on end of stream, error or, with
// timeout_ms >= 0, when no byte arrives in time.
bool ReceiveLine(int fd, LineBuffer& buffer, std::string* line, int timeout_ms) {
  while (!buffer.Next(line)) {
    if (buffer.broken()) return false;
    if (timeout_ms >= 0) {
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
    }
    char chunk[4096];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.Append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// Client transport.

TcpChannel::~TcpChannel() { Disconnect(); }

bool TcpChannel::Connect() {
  Disconnect();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr = Loopback(port_);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd_ = fd;
  return true;
}

void TcpChannel::Disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.Clear();
}

bool TcpChannel::WriteLine(const std::string& line) {
  return fd_ >= 0 && SendAll(fd_, line + "\n");
}

bool TcpChannel::ReadLine(std::string* line) {
  return fd_ >= 0 && ReceiveLine(fd_, buffer_, line, timeout_ms_);
}

// Server.

Server::~Server() { Stop(); }

bool Server::Start(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = Loopback(port);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error_ = std::strerror(errno);
    ::close(fd);
    return false;
  }
  port_ = ntohs(addr.sin_port);
  listen_fd_ = fd;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void Server::AcceptLoop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listening socket was shut down
    }
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    ReapFinished();
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Worker& w = workers_.emplace_back();
    w.fd = fd;
    w.thread = std::thread([this, &w] {
      Serve(w.fd);
      w.done = true;
    });
  }
}

void Server::ReapFinished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    it->thread.join();
    ::close(it->fd);
    it = workers_.erase(it);
  }
}

// One connection: its first line says "driver" or "control".
void Server::Serve(int fd) {
  LineBuffer buffer;
  std::string line;
  if (ReceiveLine(fd, buffer, &line, -1)) {
    if (line == "driver" && SendAll(fd, "ok\n")) {
      DriverSession session(adapter_, &cancel_);
      while (ReceiveLine(fd, buffer, &line, -1) && SendAll(fd, session.Handle(line) + "\n")) {
      }
    } else if (line == "control" && SendAll(fd, "ok\n")) {
      ControlSession session(adapter_, &cancel_);
      while (ReceiveLine(fd, buffer, &line, -1)) {
        ControlReply reply = session.Handle(line);
        std::string text;
        for (const std::string& l : reply.lines) text += l + "\n";
        if (!SendAll(fd, text)) break;
        if (reply.shutdown) RequestStop();
      }
    } else {
      SendAll(fd, "error first line must be driver or control\n");
    }
  }
  // The fd is closed by the thread that joins this one, so that its number
  // is not reused while Stop may still shut it down.
  ::shutdown(fd, SHUT_RDWR);
}

void Server::RequestStop() {
  std::lock_guard lock(stop_mu_);
  stop_requested_ = true;
  stop_cv_.notify_all();
}

void Server::Wait() {
  std::unique_lock lock(stop_mu_);
  stop_cv_.wait(lock, [this] { return stop_requested_; });
}

void Server::Stop() {
  {
    std::lock_guard lock(mu_);
    if (listen_fd_ < 0) return;
    stopping_ = true;
    cancel_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    for (Worker& w : workers_) ::shutdown(w.fd, SHUT_RDWR);
  }
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor has ended: nothing adds workers any more.
  for (Worker& w : workers_) {
    w.thread.join();
    ::close(w.fd);
  }
  workers_.clear();
  ::close(listen_fd_);
  listen_fd_ = -1;
  RequestStop();
}

}  // namespace velmar::sim
