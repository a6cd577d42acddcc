#include "link/trace_d2xx.h"

#include <cstdio>

#include "link/hex.h"

namespace velmar {

namespace {

std::string Plural(std::uint32_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

std::string FlagsName(std::uint32_t flags) {
  switch (flags) {
    case kFtOpenByDescription: return "by description";
    case kFtOpenBySerialNumber: return "by serial number";
    case kFtOpenByLocation: return "by location";
    default: return "flags " + std::to_string(flags);
  }
}

}  // namespace

std::string StatusName(FtStatus s) {
  const char* name = nullptr;
  switch (s) {
    case kFtOk: return "FT_OK";
    case kFtInvalidHandle: name = "FT_INVALID_HANDLE"; break;
    case kFtDeviceNotFound: name = "FT_DEVICE_NOT_FOUND"; break;
    case kFtDeviceNotOpened: name = "FT_DEVICE_NOT_OPENED"; break;
    case kFtIoError: name = "FT_IO_ERROR"; break;
    case kFtInsufficientResources: name = "FT_INSUFFICIENT_RESOURCES"; break;
    case kFtInvalidParameter: name = "FT_INVALID_PARAMETER"; break;
    case kFtInvalidBaudRate: name = "FT_INVALID_BAUD_RATE"; break;
    case kFtNotSupported: name = "FT_NOT_SUPPORTED"; break;
    case kFtOtherError: name = "FT_OTHER_ERROR"; break;
    case kFtDriverMissing: return "no driver";
    default: return "status " + std::to_string(s);
  }
  return std::string(name) + " (" + std::to_string(s) + ")";
}

TraceD2xx::TraceD2xx(D2xx& inner, std::unique_ptr<TraceSink> sink, Clock& clock)
    : ForwardingD2xx(inner), sink_(std::move(sink)), clock_(clock), start_(clock.TickCount()) {}

void TraceD2xx::Put(std::string_view text) { PutAt(clock_.TickCount(), text); }

void TraceD2xx::PutAt(std::uint32_t tick, std::string_view text) {
  char stamp[24];
  std::snprintf(stamp, sizeof stamp, "%8lu ms  ", static_cast<unsigned long>(tick - start_));
  std::string line = stamp;
  line += text;
  sink_->Line(line);
}

void TraceD2xx::EndRepeats() {
  if (repeats_ == 0) return;
  PutAt(last_repeat_, "  (the same " + Plural(repeats_, "more time") + ")");
  repeats_ = 0;
}

std::unique_lock<std::mutex> TraceD2xx::Call(const std::string& line) {
  std::unique_lock<std::mutex> lock(mu_);
  EndRepeats();
  last_poll_.clear();
  Put(line);
  return lock;
}

void TraceD2xx::Note(std::string_view text) { Call("note: " + std::string(text)); }

void TraceD2xx::Poll(const std::string& line) {
  std::lock_guard<std::mutex> lock(mu_);
  if (line == last_poll_) {
    last_repeat_ = clock_.TickCount();
    if (++repeats_ == kRepeatsPerLine) EndRepeats();
    return;
  }
  EndRepeats();
  last_poll_ = line;
  Put(line);
}

void TraceD2xx::Feed(Direction& d, const std::uint8_t* bytes, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    const FrameDecoder::Result r = d.decoder->Push(bytes[i]);
    if (r == FrameDecoder::Result::kNeedMore) continue;
    const std::size_t stored = d.decoder->stored();
    std::string line = d.arrow;
    if (r == FrameDecoder::Result::kGood) {
      line += stored <= 1 ? std::string(" (empty frame)") : " " + HexBytes(d.frame.data(), stored - 1);
    } else if (r == FrameDecoder::Result::kBadChecksum) {
      line += " bad frame, checksum wrong: " + HexBytes(d.frame.data(), stored);
    } else {
      line += " bad frame, longer than " + std::to_string(kMaxPayload) + " bytes";
    }
    Put(line);
    d.Restart();
  }
}

void TraceD2xx::CutOff(Direction& d, const char* why) {
  if (d.decoder->stored() > 0) {
    Put(std::string(d.arrow) + " bad frame, cut off " + why + ": " + HexBytes(d.frame.data(), d.decoder->stored()));
  }
  d.Restart();
}

FtStatus TraceD2xx::ListDevices(std::uint32_t flags, std::uint32_t* count) {
  const FtStatus s = inner_.ListDevices(flags, count);
  Poll("ListDevices() -> " + StatusName(s) + (s == kFtOk ? ", " + Plural(*count, "device") : ""));
  return s;
}

FtStatus TraceD2xx::OpenEx(std::string_view name, std::uint32_t flags, FtHandle* handle) {
  const FtStatus s = inner_.OpenEx(name, flags, handle);
  auto lock = Call("OpenEx(\"" + std::string(name) + "\", " + FlagsName(flags) + ") -> " + StatusName(s) +
                   (s == kFtOk ? ", handle " + std::to_string(*handle) : ""));
  if (s == kFtOk) rx_.Restart();
  return s;
}

FtStatus TraceD2xx::SetBaudRate(FtHandle h, std::uint32_t baud) {
  const FtStatus s = inner_.SetBaudRate(h, baud);
  Call("SetBaudRate(" + std::to_string(h) + ", " + std::to_string(baud) + ") -> " + StatusName(s));
  return s;
}

FtStatus TraceD2xx::SetDataCharacteristics(FtHandle h, std::uint8_t word_length, std::uint8_t stop_bits,
                                           std::uint8_t parity) {
  const FtStatus s = inner_.SetDataCharacteristics(h, word_length, stop_bits, parity);
  Call("SetDataCharacteristics(" + std::to_string(h) + ", " + std::to_string(word_length) + " bits, stop bits " +
       std::to_string(stop_bits) + ", parity " + std::to_string(parity) + ") -> " + StatusName(s));
  return s;
}

FtStatus TraceD2xx::SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) {
  const FtStatus s = inner_.SetFlowControl(h, flow, xon, xoff);
  Call("SetFlowControl(" + std::to_string(h) + ", " + std::to_string(flow) + ", XON " + Hex2(xon) + ", XOFF " +
       Hex2(xoff) + ") -> " + StatusName(s));
  return s;
}

FtStatus TraceD2xx::ResetDevice(FtHandle h) {
  const FtStatus s = inner_.ResetDevice(h);
  auto lock = Call("ResetDevice(" + std::to_string(h) + ") -> " + StatusName(s));
  CutOff(rx_, "by the reset");
  return s;
}

FtStatus TraceD2xx::SetTimeouts(FtHandle h, std::uint32_t read_ms, std::uint32_t write_ms) {
  const FtStatus s = inner_.SetTimeouts(h, read_ms, write_ms);
  Call("SetTimeouts(" + std::to_string(h) + ", read " + std::to_string(read_ms) + " ms, write " +
       std::to_string(write_ms) + " ms) -> " + StatusName(s));
  return s;
}

FtStatus TraceD2xx::GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) {
  const FtStatus s = inner_.GetQueueStatus(h, rx_bytes);
  Poll("GetQueueStatus(" + std::to_string(h) + ") -> " + StatusName(s) +
       (s == kFtOk ? ", " + Plural(*rx_bytes, "byte") : ""));
  return s;
}

FtStatus TraceD2xx::Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read, std::uint32_t* returned) {
  const FtStatus s = inner_.Read(h, buffer, to_read, returned);
  std::string line = "Read(" + std::to_string(h) + ", " + std::to_string(to_read) + ") -> " + StatusName(s);
  // The bytes the driver says it returned, never more than were asked for;
  // a failed read returns none.
  const std::uint32_t got = s != kFtOk ? 0 : *returned < to_read ? *returned : to_read;
  if (s == kFtOk) line += ", " + Plural(got, "byte");
  if (got > 0) line += ": " + HexBytes(buffer, got);
  auto lock = Call(line);
  Feed(rx_, buffer, got);
  return s;
}

FtStatus TraceD2xx::Write(FtHandle h, const std::uint8_t* data, std::uint32_t len, std::uint32_t* written) {
  const FtStatus s = inner_.Write(h, data, len, written);
  // The bytes that went: the count, whatever the status, never above len.
  const std::uint32_t went = *written < len ? *written : len;
  auto lock = Call("Write(" + std::to_string(h) + ", " + Plural(len, "byte") + ": " + HexBytes(data, len) +
                   ") -> " + StatusName(s) + ", " + std::to_string(went) + " written");
  Feed(tx_, data, went);
  return s;
}

FtStatus TraceD2xx::Close(FtHandle h) {
  const FtStatus s = inner_.Close(h);
  auto lock = Call("Close(" + std::to_string(h) + ") -> " + StatusName(s));
  CutOff(rx_, "by the close");
  return s;
}

FtStatus TraceD2xx::SetLatencyTimer(FtHandle h, std::uint8_t ms) {
  const FtStatus s = inner_.SetLatencyTimer(h, ms);
  Call("SetLatencyTimer(" + std::to_string(h) + ", " + std::to_string(ms) + " ms) -> " + StatusName(s));
  return s;
}

FtStatus TraceD2xx::GetLatencyTimer(FtHandle h, std::uint8_t* ms) {
  const FtStatus s = inner_.GetLatencyTimer(h, ms);
  Call("GetLatencyTimer(" + std::to_string(h) + ") -> " + StatusName(s) +
       (s == kFtOk ? ", " + std::to_string(*ms) + " ms" : ""));
  return s;
}

FtStatus TraceD2xx::SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent* event) {
  const FtStatus s = inner_.SetEventNotification(h, mask, event);
  Call("SetEventNotification(" + std::to_string(h) + ", mask " + std::to_string(mask) + ") -> " + StatusName(s));
  return s;
}

std::unique_ptr<DriverEvent> TraceD2xx::MakeEvent() {
  std::unique_ptr<DriverEvent> event = inner_.MakeEvent();
  Call(std::string("MakeEvent() -> ") + (event ? "the driver's event" : "none"));
  return event;
}

FtStatus TraceD2xx::WaitRxEvent(FtHandle h, std::uint32_t seen, std::uint32_t ms, std::uint32_t* arrived) {
  const FtStatus s = inner_.WaitRxEvent(h, seen, ms, arrived);
  Poll("WaitRxEvent(" + std::to_string(h) + ", seen " + std::to_string(seen) + ", " + std::to_string(ms) +
       " ms) -> " + StatusName(s) + (s == kFtOk ? ", " + std::to_string(*arrived) + " arrived" : ""));
  return s;
}

}  // namespace velmar
