#include "link/trace_d2xx.h"

#include <cstdio>

#include "link/hex.h"

namespace velmar {

namespace {

std::string Status(FtStatus s) { return s == kFtOk ? "ok" : "failed (status " + std::to_string(s) + ")"; }

}  // namespace

FtStatus TraceD2xx::ListDevices(std::uint32_t flags, std::uint32_t* count_out) {
  FtStatus s = inner_.ListDevices(flags, count_out);
  long count = s == kFtOk ? static_cast<long>(*count_out) : 0;
  if (count != last_count_) {
    Say(count == 0 ? "driver lists no device: polling every 10 ms"
                   : "driver lists " + std::to_string(count) + " device(s)");
    last_count_ = count;
  }
  return s;
}

FtStatus TraceD2xx::OpenEx(std::string_view name, std::uint32_t flags, FtHandle* handle) {
  FtStatus s = inner_.OpenEx(name, flags, handle);
  std::string what = flags == kFtOpenByDescription ? "\"" + std::string(name) + "\"" : std::string("?");
  Say("open " + what + ": " + Status(s));
  return s;
}

FtStatus TraceD2xx::SetBaudRate(FtHandle h, std::uint32_t baud) {
  FtStatus s = inner_.SetBaudRate(h, baud);
  Say("set-up: " + std::to_string(baud) + " baud");
  return s;
}

FtStatus TraceD2xx::SetDataCharacteristics(FtHandle h, std::uint8_t word_length,
                                           std::uint8_t stop_bits, std::uint8_t parity) {
  FtStatus s = inner_.SetDataCharacteristics(h, word_length, stop_bits, parity);
  const std::string stop = stop_bits == kFtStopBits1 ? "1 stop bit" : "stop bits code " + std::to_string(stop_bits);
  const std::string par = parity == kFtParityNone ? "no parity" : "parity code " + std::to_string(parity);
  Say("set-up: " + std::to_string(word_length) + " data bits, " + stop + ", " + par);
  return s;
}

FtStatus TraceD2xx::SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                                   std::uint8_t xoff) {
  FtStatus s = inner_.SetFlowControl(h, flow, xon, xoff);
  char line[80];
  std::snprintf(line, sizeof line, "set-up: %s (XON %02X, XOFF %02X)",
                flow == kFtFlowNone ? "no flow control" : "flow control", xon, xoff);
  Say(line);
  return s;
}

FtStatus TraceD2xx::ResetDevice(FtHandle h) {
  FtStatus s = inner_.ResetDevice(h);
  Say("set-up: device reset");
  return s;
}

FtStatus TraceD2xx::SetTimeouts(FtHandle h, std::uint32_t read_ms, std::uint32_t write_ms) {
  FtStatus s = inner_.SetTimeouts(h, read_ms, write_ms);
  Say("set-up: time-outs " + std::to_string(read_ms) + " ms read, " + std::to_string(write_ms) +
      " ms write");
  return s;
}

FtStatus TraceD2xx::GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) {
  FtStatus s = inner_.GetQueueStatus(h, rx_bytes);
  if ((s != kFtOk) != queue_failed_) {
    queue_failed_ = s != kFtOk;
    if (queue_failed_) Say("receive queue: " + Status(s) + ": link lost");
  }
  return s;
}

FtStatus TraceD2xx::Write(FtHandle h, const std::uint8_t* data, std::uint32_t len,
                          std::uint32_t* written) {
  FtStatus s = inner_.Write(h, data, len, written);
  Say("write " + HexBytes(data, len) + ": " + Status(s));
  return s;
}

FtStatus TraceD2xx::Close(FtHandle h) {
  FtStatus s = inner_.Close(h);
  Say("adapter closed");
  last_count_ = -1;
  return s;
}

FtStatus TraceD2xx::SetLatencyTimer(FtHandle h, std::uint8_t ms) {
  FtStatus s = inner_.SetLatencyTimer(h, ms);
  Say("latency timer " + std::to_string(ms) + " ms: " + Status(s));
  return s;
}

FtStatus TraceD2xx::SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent* event) {
  FtStatus s = inner_.SetEventNotification(h, mask, event);
  Say("set-up: receive event: " +
      (s == kFtNotSupported ? std::string("not in this driver, polling every 5 ms") : Status(s)));
  return s;
}

}  // namespace velmar
