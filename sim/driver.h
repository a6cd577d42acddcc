// The eleven driver calls and the optional ones with value arguments and
// 32-bit handle ids, the shape shared by the virtual adapter, the loopback
// client and the server.
// SimD2xx turns the driver's pointer interface (velmar::D2xx) into these calls.
// Output pointers are never null here; 0 is never a valid handle.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/d2xx.h"

namespace velmar::sim {

// Further status codes of the driver's documented interface that the
// virtual adapter returns.
inline constexpr FtStatus kFtInsufficientResources = 5;
inline constexpr FtStatus kFtInvalidParameter = 6;

inline constexpr std::uint32_t kFtOpenBySerialNumber = 1;
inline constexpr std::uint32_t kFtOpenByLocation = 4;

class Driver {
 public:
  virtual ~Driver() = default;

  // Only kFtListNumberOnly is supported; other flags give kFtNotSupported.
  virtual FtStatus ListDevices(std::uint32_t flags, std::uint32_t* count) = 0;
  // name is the description (kFtOpenByDescription) or serial number; empty otherwise.
  virtual FtStatus OpenEx(std::string_view name, std::uint32_t flags, std::uint32_t* handle) = 0;
  virtual FtStatus SetBaudRate(std::uint32_t h, std::uint32_t baud) = 0;
  virtual FtStatus SetDataCharacteristics(std::uint32_t h, std::uint8_t word_length,
                                          std::uint8_t stop_bits, std::uint8_t parity) = 0;
  virtual FtStatus SetFlowControl(std::uint32_t h, std::uint16_t flow, std::uint8_t xon,
                                  std::uint8_t xoff) = 0;
  virtual FtStatus ResetDevice(std::uint32_t h) = 0;
  virtual FtStatus SetTimeouts(std::uint32_t h, std::uint32_t read_ms, std::uint32_t write_ms) = 0;
  virtual FtStatus GetQueueStatus(std::uint32_t h, std::uint32_t* rx_bytes) = 0;
  // Delivers at most to_read of the bytes waiting now; it does not wait for more.
  virtual FtStatus Read(std::uint32_t h, std::uint8_t* buffer, std::uint32_t to_read,
                        std::uint32_t* returned) = 0;
  virtual FtStatus Write(std::uint32_t h, const std::uint8_t* data, std::uint32_t len,
                         std::uint32_t* written) = 0;
  virtual FtStatus Close(std::uint32_t h) = 0;

  // Optional calls; a driver without them answers kFtNotSupported.
  virtual FtStatus SetLatencyTimer(std::uint32_t, std::uint8_t) { return kFtNotSupported; }
  virtual FtStatus GetLatencyTimer(std::uint32_t, std::uint8_t*) { return kFtNotSupported; }
  // Takes note of the events the PC asked to be told of; the telling is
  // WaitRxEvent, which the in-process driver turns into setting its event.
  virtual FtStatus SetEventNotification(std::uint32_t, std::uint32_t) { return kFtNotSupported; }
  // Blocks, in real time and for at most ms (no more than kMaxRxEventWaitMs),
  // until the count of bytes that have reached handle h's receive queue since
  // it was opened is no longer `seen`; *arrived gets the count (it wraps at
  // 2^32). kFtOk also when the time ran out.
  virtual FtStatus WaitRxEvent(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t*) {
    return kFtNotSupported;
  }
};

inline constexpr std::uint32_t kMaxRxEventWaitMs = 1000;

}  // namespace velmar::sim
