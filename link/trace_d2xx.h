// A D2XX decorator that describes, in readable lines, what the link thread
// does with the driver: device found, adapter opened and set up, frames
// written, adapter closed. The repeating polls (device list, queue status,
// one-byte reads) are reported only when their outcome changes.
#pragma once

#include <functional>
#include <string>

#include "link/forwarding_d2xx.h"

namespace velmar {

class TraceD2xx final : public ForwardingD2xx {
 public:
  using Sink = std::function<void(const std::string& line)>;
  TraceD2xx(D2xx& inner, Sink sink) : ForwardingD2xx(inner), sink_(std::move(sink)) {}

  FtStatus ListDevices(std::uint32_t flags, std::uint32_t* count) override;
  FtStatus OpenEx(std::string_view name, std::uint32_t flags, FtHandle* handle) override;
  FtStatus SetBaudRate(FtHandle h, std::uint32_t baud) override;
  FtStatus SetDataCharacteristics(FtHandle h, std::uint8_t word_length, std::uint8_t stop_bits,
                                  std::uint8_t parity) override;
  FtStatus SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                          std::uint8_t xoff) override;
  FtStatus ResetDevice(FtHandle h) override;
  FtStatus SetTimeouts(FtHandle h, std::uint32_t read_ms, std::uint32_t write_ms) override;
  FtStatus GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) override;
  FtStatus Write(FtHandle h, const std::uint8_t* data, std::uint32_t len,
                 std::uint32_t* written) override;
  FtStatus Close(FtHandle h) override;
  FtStatus SetLatencyTimer(FtHandle h, std::uint8_t ms) override;
  FtStatus SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent* event) override;

 private:
  void Say(const std::string& line) { sink_(line); }

  Sink sink_;
  long last_count_ = -1;
  bool queue_failed_ = false;
};

}  // namespace velmar
