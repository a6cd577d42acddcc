// velmar::D2xx over a Driver: checks the pointer arguments the way the real
// driver documents them (a null output pointer is kFtInvalidParameter, an
// unknown handle kFtInvalidHandle) and passes values on. With a
// VirtualAdapter it is the in-process driver; with a RemoteDriver it talks to
// velmar-sim over loopback.
#pragma once

#include "link/d2xx.h"
#include "sim/driver.h"

namespace velmar::sim {

class SimD2xx : public D2xx {
 public:
  explicit SimD2xx(Driver& driver) : driver_(driver) {}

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

  // The handle value for a driver handle id, and back (0 for a value that is no id).
  static FtHandle ToHandle(std::uint32_t id);
  static std::uint32_t ToId(FtHandle h);

 private:
  Driver& driver_;
};

}  // namespace velmar::sim
