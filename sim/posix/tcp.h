// POSIX sockets for the virtual adapter: the loopback line transport of the
// native clients, and the server that velmar-sim runs. Loopback (127.0.0.1) only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/protocol.h"
#include "sim/remote.h"
#include "sim/rx_event_d2xx.h"
#include "sim/virtual_adapter.h"

namespace velmar::sim {

class TcpChannel : public LineChannel {
 public:
  // Replies that take longer than timeout_ms end the connection.
  explicit TcpChannel(std::uint16_t port, int timeout_ms = 10000)
      : port_(port), timeout_ms_(timeout_ms) {}
  ~TcpChannel() override;
  TcpChannel(const TcpChannel&) = delete;
  TcpChannel& operator=(const TcpChannel&) = delete;

  bool Connect() override;
  void Disconnect() override;
  bool WriteLine(const std::string& line) override;
  bool ReadLine(std::string* line) override;

 private:
  std::uint16_t port_;
  int timeout_ms_;
  int fd_ = -1;
  LineBuffer buffer_;
};

// The velmar::D2xx of a native program that uses a velmar-sim server; the
// receive event's waits go over a second connection.
class RemoteD2xx : public RxEventD2xx {
 public:
  explicit RemoteD2xx(std::uint16_t port)
      : RxEventD2xx(driver_), channel_(port), events_(port), driver_(channel_, &events_) {}
  // The watchers end before the driver they wait on.
  ~RemoteD2xx() override { StopWatchers(); }

 private:
  TcpChannel channel_;
  TcpChannel events_;
  RemoteDriver driver_;
};

// Control connection of a native program or test to a velmar-sim server.
class RemoteControl : public ControlClient {
 public:
  explicit RemoteControl(std::uint16_t port, int timeout_ms = 60000)
      : ControlClient(channel_), channel_(port, timeout_ms) {}

 private:
  TcpChannel channel_;
};

// Serves one adapter on 127.0.0.1: a thread accepts, one thread per connection.
class Server {
 public:
  explicit Server(VirtualAdapter& adapter) : adapter_(adapter) {}
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1:port (0: a free port) and starts serving. False, with a
  // reason in error(), when the port cannot be had.
  bool Start(std::uint16_t port);
  std::uint16_t port() const { return port_; }
  const std::string& error() const { return error_; }
  // Blocks until a control connection asks for "shutdown" or Stop is called.
  void Wait();
  // Closes every connection and joins every thread.
  void Stop();

 private:
  struct Worker {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  void Serve(int fd);
  void RequestStop();
  void ReapFinished();  // joins and closes connections that have ended

  VirtualAdapter& adapter_;
  std::uint16_t port_ = 0;
  std::string error_;
  int listen_fd_ = -1;
  std::thread acceptor_;
  std::mutex mu_;
  std::list<Worker> workers_;
  bool stopping_ = false;
  std::atomic<bool> cancel_{false};  // ends the control waits in progress
  std::mutex stop_mu_;
  std::condition_variable stop_cv_;
  bool stop_requested_ = false;
};

}  // namespace velmar::sim
