#include "sim/remote.h"

#include <algorithm>
#include <cstring>

#include "sim/protocol.h"

namespace velmar::sim {

namespace {

// Opens a connection of the given kind: the first line names it.
bool Hello(LineChannel& channel, const char* kind) {
  if (!channel.Connect()) return false;
  std::string reply;
  if (channel.WriteLine(kind) && channel.ReadLine(&reply) && reply == "ok") return true;
  channel.Disconnect();
  return false;
}

bool ParseStatus(const std::vector<std::string>& reply, FtStatus* status) {
  return !reply.empty() && ParseNumber(reply[0], status);
}

}  // namespace

bool RemoteDriver::Connected() {
  if (!connected_) {
    handles_.clear();
    connected_ = Hello(channel_, "driver");
  }
  return connected_;
}

FtStatus RemoteDriver::Known(FtHandle h) const {
  if (!connected_) return kFtIoError;  // the connection that opened it is gone
  return handles_.count(h) != 0 ? kFtOk : kFtInvalidHandle;
}

void RemoteDriver::Drop() {
  channel_.Disconnect();
  connected_ = false;
  handles_.clear();
}

bool RemoteDriver::Call(const std::string& request, std::vector<std::string>* reply) {
  if (!connected_) return false;
  std::string line;
  if (!channel_.WriteLine(request) || !channel_.ReadLine(&line)) {
    Drop();
    return false;
  }
  reply->clear();
  for (std::string_view w : SplitWords(line)) reply->emplace_back(w);
  FtStatus status;
  return ParseStatus(*reply, &status);
}

FtStatus RemoteDriver::HandleCall(FtHandle h, const std::string& request,
                                  std::vector<std::string>* reply) {
  std::lock_guard lock(mu_);
  if (FtStatus status = Known(h); status != kFtOk) return status;
  std::vector<std::string> words;
  if (!Call(request, &words)) return kFtIoError;
  FtStatus status;
  ParseStatus(words, &status);
  if (reply) *reply = std::move(words);
  return status;
}

FtStatus RemoteDriver::ListDevices(std::uint32_t flags, std::uint32_t* count) {
  std::lock_guard lock(mu_);
  std::vector<std::string> reply;
  if (!Connected() || !Call("ListDevices " + std::to_string(flags), &reply)) {
    if (flags != kFtListNumberOnly) return kFtNotSupported;
    *count = 0;  // no server: no device
    return kFtOk;
  }
  FtStatus status;
  ParseStatus(reply, &status);
  std::uint32_t value = 0;
  if (status == kFtOk) {
    if (reply.size() != 2 || !ParseNumber(reply[1], &value)) return kFtIoError;
    *count = value;
  }
  return status;
}

FtStatus RemoteDriver::OpenEx(std::string_view name, std::uint32_t flags, FtHandle* handle) {
  // A name that cannot travel on one line cannot be the adapter's.
  for (char c : name) {
    if (c == '\n' || c == '\r') return kFtDeviceNotFound;
  }
  std::lock_guard lock(mu_);
  std::string request = "OpenEx " + std::to_string(flags);
  if (!name.empty()) request += " " + std::string(name);
  std::vector<std::string> reply;
  if (!Connected() || !Call(request, &reply)) return kFtDeviceNotFound;
  FtStatus status;
  ParseStatus(reply, &status);
  if (status != kFtOk) return status;
  std::uint32_t id = 0;
  if (reply.size() != 2 || !ParseNumber(reply[1], &id) || id == 0) return kFtIoError;
  handles_.insert(id);
  *handle = id;
  return status;
}

FtStatus RemoteDriver::SetBaudRate(FtHandle h, std::uint32_t baud) {
  return HandleCall(h, "SetBaudRate " + std::to_string(h) + " " + std::to_string(baud));
}

FtStatus RemoteDriver::SetDataCharacteristics(FtHandle h, std::uint8_t word_length,
                                              std::uint8_t stop_bits, std::uint8_t parity) {
  return HandleCall(h, "SetDataCharacteristics " + std::to_string(h) + " " +
                           std::to_string(word_length) + " " + std::to_string(stop_bits) + " " +
                           std::to_string(parity));
}

FtStatus RemoteDriver::SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                                      std::uint8_t xoff) {
  return HandleCall(h, "SetFlowControl " + std::to_string(h) + " " + std::to_string(flow) + " " +
                           std::to_string(xon) + " " + std::to_string(xoff));
}

FtStatus RemoteDriver::ResetDevice(FtHandle h) {
  return HandleCall(h, "ResetDevice " + std::to_string(h));
}

FtStatus RemoteDriver::SetTimeouts(FtHandle h, std::uint32_t read_ms,
                                   std::uint32_t write_ms) {
  return HandleCall(h, "SetTimeouts " + std::to_string(h) + " " + std::to_string(read_ms) + " " +
                           std::to_string(write_ms));
}

FtStatus RemoteDriver::ValueCall(FtHandle h, const std::string& request, std::uint32_t* value) {
  std::vector<std::string> reply;
  FtStatus status = HandleCall(h, request, &reply);
  if (status != kFtOk) return status;
  if (reply.size() != 2 || !ParseNumber(reply[1], value)) return kFtIoError;
  return status;
}

FtStatus RemoteDriver::GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) {
  return ValueCall(h, "GetQueueStatus " + std::to_string(h), rx_bytes);
}

FtStatus RemoteDriver::Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read,
                            std::uint32_t* returned) {
  std::vector<std::string> reply;
  FtStatus status =
      HandleCall(h, "Read " + std::to_string(h) + " " + std::to_string(to_read), &reply);
  if (status != kFtOk) return status;
  std::uint32_t got = 0;
  std::vector<std::uint8_t> data;
  if (reply.size() < 2 || !ParseNumber(reply[1], &got) || got > to_read) return kFtIoError;
  if (got > 0 && (reply.size() != 3 || !FromHex(reply[2], &data) || data.size() != got)) {
    return kFtIoError;
  }
  if (got > 0) std::memcpy(buffer, data.data(), got);
  *returned = got;
  return status;
}

FtStatus RemoteDriver::Write(FtHandle h, const std::uint8_t* data, std::uint32_t len,
                             std::uint32_t* written) {
  std::string request = "Write " + std::to_string(h);
  if (len > 0) request += " " + HexBytes(data, len, "");
  std::vector<std::string> reply;
  FtStatus status = HandleCall(h, request, &reply);
  if (status != kFtOk) return status;
  std::uint32_t value = 0;
  if (reply.size() != 2 || !ParseNumber(reply[1], &value)) return kFtIoError;
  *written = value;
  return status;
}

FtStatus RemoteDriver::Close(FtHandle h) {
  std::lock_guard lock(mu_);
  if (FtStatus status = Known(h); status != kFtOk) return status;
  std::vector<std::string> reply;
  if (!Call("Close " + std::to_string(h), &reply)) return kFtIoError;
  handles_.erase(h);
  FtStatus status;
  ParseStatus(reply, &status);
  return status;
}

FtStatus RemoteDriver::SetLatencyTimer(FtHandle h, std::uint8_t ms) {
  return HandleCall(h, "SetLatencyTimer " + std::to_string(h) + " " + std::to_string(ms));
}

FtStatus RemoteDriver::GetLatencyTimer(FtHandle h, std::uint8_t* ms) {
  std::uint32_t value = 0;
  FtStatus status = ValueCall(h, "GetLatencyTimer " + std::to_string(h), &value);
  if (status != kFtOk) return status;
  if (value > 0xFF) return kFtIoError;
  *ms = static_cast<std::uint8_t>(value);
  return status;
}

FtStatus RemoteDriver::SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent*) {
  return HandleCall(h, "SetEventNotification " + std::to_string(h) + " " + std::to_string(mask));
}

FtStatus RemoteDriver::WaitRxEvent(FtHandle h, std::uint32_t seen, std::uint32_t ms,
                                   std::uint32_t* arrived) {
  {
    std::lock_guard lock(mu_);
    if (FtStatus status = Known(h); status != kFtOk) return status;
  }
  if (events_ == nullptr) return kFtNotSupported;
  std::lock_guard lock(events_mu_);
  if (!events_connected_) events_connected_ = Hello(*events_, "driver");
  if (!events_connected_) return kFtIoError;
  std::string line;
  if (!events_->WriteLine("WaitRxEvent " + std::to_string(h) + " " + std::to_string(seen) + " " +
                          std::to_string(std::min(ms, kMaxRxEventWaitMs))) ||
      !events_->ReadLine(&line)) {
    events_->Disconnect();
    events_connected_ = false;
    return kFtIoError;
  }
  std::vector<std::string_view> words = SplitWords(line);
  FtStatus status;
  if (words.empty() || !ParseNumber(words[0], &status)) return kFtIoError;
  if (status != kFtOk) return status;
  if (words.size() != 2 || !ParseNumber(words[1], arrived)) return kFtIoError;
  return status;
}

bool ControlClient::Command(const std::string& line, std::vector<std::string>* data,
                            std::string* error) {
  std::lock_guard lock(mu_);
  if (data != nullptr) data->clear();
  auto failed = [&](const std::string& reason) {
    if (error != nullptr) *error = reason;
    return false;
  };
  if (line.find_first_of("\r\n") != std::string::npos) return failed("one line per command");
  if (!connected_) connected_ = Hello(channel_, "control");
  if (!connected_) return failed("cannot reach the server");
  if (!channel_.WriteLine(line)) {
    channel_.Disconnect();
    connected_ = false;
    return failed("connection lost");
  }
  std::string reply;
  while (channel_.ReadLine(&reply)) {
    if (reply == "ok") return true;
    if (reply.rfind("error", 0) == 0) {
      return failed(reply.size() > 6 ? reply.substr(6) : std::string("error"));
    }
    if (data != nullptr) data->push_back(reply);
  }
  channel_.Disconnect();
  connected_ = false;
  return failed("connection lost");
}

}  // namespace velmar::sim
