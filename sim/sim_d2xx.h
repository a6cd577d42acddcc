// velmar::D2xx over a Driver: checks the pointer arguments the way the real
// driver documents them (a null output pointer is kFtInvalidParameter, an
// unknown handle kFtInvalidHandle) and passes values on. With a
// VirtualAdapter it is the in-process driver; with a RemoteDriver it talks to
// velmar-sim over loopback.
//
// The receive event: once SetEventNotification has armed an event for a
// handle, a watcher thread waits on the driver's WaitRxEvent and sets the
// event each time bytes arrive, until the handle is closed or disarmed.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "link/d2xx.h"
#include "sim/driver.h"

namespace velmar::sim {

class SimD2xx : public D2xx {
 public:
  // Sets the event SetEventNotification was given; by default it is the
  // native() of a portable DriverEvent.
  using SignalFn = void (*)(void* event);
  explicit SimD2xx(Driver& driver, SignalFn signal = nullptr);
  ~SimD2xx() override;
  SimD2xx(const SimD2xx&) = delete;
  SimD2xx& operator=(const SimD2xx&) = delete;

  FtStatus ListDevices(void* arg1, void* arg2, std::uint32_t flags) override;
  FtStatus OpenEx(void* arg1, std::uint32_t flags, FtHandle* handle) override;
  FtStatus SetBaudRate(FtHandle h, std::uint32_t baud) override;
  FtStatus SetDataCharacteristics(FtHandle h, std::uint8_t word_length, std::uint8_t stop_bits,
                                  std::uint8_t parity) override;
  FtStatus SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                          std::uint8_t xoff) override;
  FtStatus ResetDevice(FtHandle h) override;
  FtStatus SetTimeouts(FtHandle h, std::uint32_t read_ms, std::uint32_t write_ms) override;
  FtStatus GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) override;
  FtStatus Read(FtHandle h, void* buffer, std::uint32_t to_read, std::uint32_t* returned) override;
  FtStatus Write(FtHandle h, void* buffer, std::uint32_t to_write, std::uint32_t* written) override;
  FtStatus Close(FtHandle h) override;
  FtStatus SetLatencyTimer(FtHandle h, std::uint8_t ms) override;
  FtStatus GetLatencyTimer(FtHandle h, std::uint8_t* ms) override;
  FtStatus SetEventNotification(FtHandle h, std::uint32_t mask, void* event) override;

  // The handle value for a driver handle id, and back (0 for a value that is no id).
  static FtHandle ToHandle(std::uint32_t id);
  static std::uint32_t ToId(FtHandle h);

 protected:
  // Ends every watcher; a subclass that owns the driver calls it first.
  void StopWatchers();

 private:
  class Watcher;
  // Ends and joins the watcher of handle id, if there is one.
  void StopWatcher(std::uint32_t id);

  Driver& driver_;
  SignalFn signal_;
  std::mutex watchers_mu_;
  std::map<std::uint32_t, std::unique_ptr<Watcher>> watchers_;
};

}  // namespace velmar::sim
