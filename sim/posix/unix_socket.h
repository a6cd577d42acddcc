// The virtual adapter at the far end of an emulated USB serial chip: QEMU's
// `-device usb-serial` with `-chardev socket,path=PATH,reconnect=1` connects
// to a Unix socket, and the guest's ftdi_sio driver makes its tty of it. The
// bridge listens on PATH while the adapter is plugged in; while QEMU is
// connected it holds a handle on the adapter and carries bytes both ways.
// Unplug closes the connection (QEMU detaches the USB device, the guest sees
// udev's remove) and stops listening, so QEMU's reconnects fail; replug
// listens again, and QEMU's next reconnect attaches the device anew.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "sim/virtual_adapter.h"

namespace velmar::sim {

class UnixSocketBridge {
 public:
  // on_event is told "listening PATH", "connected", "disconnected".
  UnixSocketBridge(VirtualAdapter& adapter, std::string path,
                   std::function<void(const std::string&)> on_event = {});
  ~UnixSocketBridge();
  UnixSocketBridge(const UnixSocketBridge&) = delete;
  UnixSocketBridge& operator=(const UnixSocketBridge&) = delete;

  // Listens (when the adapter is plugged in) and starts the bridge thread;
  // false with error() set when the socket cannot be made.
  bool Start();
  void Stop();
  const std::string& error() const { return error_; }

 private:
  bool Listen();
  void Unlisten();
  void Disconnect();
  void Run();

  VirtualAdapter& adapter_;
  const std::string path_;
  std::function<void(const std::string&)> on_event_;
  std::string error_;
  int listen_fd_ = -1;
  int conn_ = -1;
  std::uint32_t handle_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velmar::sim
