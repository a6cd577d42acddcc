// A D2XX port that passes every call on to another one: the base of
// decorators that change or watch a few calls and leave the rest alone.
#pragma once

#include "link/d2xx.h"

namespace velmar {

class ForwardingD2xx : public D2xx {
 public:
  explicit ForwardingD2xx(D2xx& inner) : inner_(inner) {}
  // Not copied: given another decorator, the copy would pass its calls to
  // that one's inner port and skip the decorator itself.
  ForwardingD2xx(const ForwardingD2xx&) = delete;
  ForwardingD2xx& operator=(const ForwardingD2xx&) = delete;

  FtStatus ListDevices(std::uint32_t flags, std::uint32_t* count) override {
    return inner_.ListDevices(flags, count);
  }
  FtStatus OpenEx(std::string_view name, std::uint32_t flags, FtHandle* handle) override {
    return inner_.OpenEx(name, flags, handle);
  }
  FtStatus SetBaudRate(FtHandle h, std::uint32_t baud) override { return inner_.SetBaudRate(h, baud); }
  FtStatus SetDataCharacteristics(FtHandle h, std::uint8_t word_length, std::uint8_t stop_bits,
                                  std::uint8_t parity) override {
    return inner_.SetDataCharacteristics(h, word_length, stop_bits, parity);
  }
  FtStatus SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override {
    return inner_.SetFlowControl(h, flow, xon, xoff);
  }
  FtStatus ResetDevice(FtHandle h) override { return inner_.ResetDevice(h); }
  FtStatus SetTimeouts(FtHandle h, std::uint32_t read_ms, std::uint32_t write_ms) override {
    return inner_.SetTimeouts(h, read_ms, write_ms);
  }
  FtStatus GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) override {
    return inner_.GetQueueStatus(h, rx_bytes);
  }
  FtStatus Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read,
                std::uint32_t* returned) override {
    return inner_.Read(h, buffer, to_read, returned);
  }
  FtStatus Write(FtHandle h, const std::uint8_t* data, std::uint32_t len,
                 std::uint32_t* written) override {
    return inner_.Write(h, data, len, written);
  }
  FtStatus Close(FtHandle h) override { return inner_.Close(h); }
  FtStatus SetLatencyTimer(FtHandle h, std::uint8_t ms) override { return inner_.SetLatencyTimer(h, ms); }
  FtStatus GetLatencyTimer(FtHandle h, std::uint8_t* ms) override { return inner_.GetLatencyTimer(h, ms); }
  FtStatus SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent* event) override {
    return inner_.SetEventNotification(h, mask, event);
  }
  std::unique_ptr<DriverEvent> MakeEvent() override { return inner_.MakeEvent(); }
  FtStatus WaitRxEvent(FtHandle h, std::uint32_t seen, std::uint32_t ms,
                       std::uint32_t* arrived) override {
    return inner_.WaitRxEvent(h, seen, ms, arrived);
  }

 protected:
  D2xx& inner_;
};

}  // namespace velmar
