// A D2XX decorator that describes, in readable lines, what the link thread
// does with the driver: device found, adapter opened and set up, frames
// written, adapter closed. The repeating polls (device list, queue status,
// one-byte reads) are reported only when their outcome changes.
#pragma once

#include <functional>
#include <string>

#include "link/d2xx.h"

namespace velmar {

class TraceD2xx final : public D2xx {
 public:
  using Sink = std::function<void(const std::string& line)>;
  TraceD2xx(D2xx& inner, Sink sink) : inner_(inner), sink_(std::move(sink)) {}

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
  // The inner driver's kind of event, so that its notification can set it.
  std::unique_ptr<DriverEvent> MakeEvent() override { return inner_.MakeEvent(); }

 private:
  void Say(const std::string& line) { sink_(line); }

  D2xx& inner_;
  Sink sink_;
  long last_count_ = -1;
  bool queue_failed_ = false;
};

}  // namespace velmar
