#include "sim/sim_d2xx.h"

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace velmar::sim {

FtHandle SimD2xx::ToHandle(std::uint32_t id) {
  return reinterpret_cast<FtHandle>(static_cast<std::uintptr_t>(id));
}

std::uint32_t SimD2xx::ToId(FtHandle h) {
  auto value = reinterpret_cast<std::uintptr_t>(h);
  return value > UINT32_MAX ? 0 : static_cast<std::uint32_t>(value);
}

FtStatus SimD2xx::ListDevices(void* arg1, void* /*arg2*/, std::uint32_t flags) {
  if (flags != kFtListNumberOnly) {
    std::uint32_t ignored = 0;
    return driver_.ListDevices(flags, &ignored);  // logged, refused
  }
  if (arg1 == nullptr) return kFtInvalidParameter;
  std::uint32_t count = 0;
  FtStatus status = driver_.ListDevices(flags, &count);
  if (status == kFtOk) std::memcpy(arg1, &count, sizeof count);
  return status;
}

FtStatus SimD2xx::OpenEx(void* arg1, std::uint32_t flags, FtHandle* handle) {
  if (handle == nullptr) return kFtInvalidParameter;
  std::string_view name;
  if (flags == kFtOpenByDescription || flags == kFtOpenBySerialNumber) {
    if (arg1 == nullptr) return kFtInvalidParameter;
    // The driver's descriptions and serial numbers are at most 64 bytes.
    const char* text = static_cast<const char*>(arg1);
    std::size_t len = 0;
    while (len < 64 && text[len] != '\0') ++len;
    name = std::string_view(text, len);
  }
  std::uint32_t id = 0;
  FtStatus status = driver_.OpenEx(name, flags, &id);
  if (status == kFtOk) *handle = ToHandle(id);
  return status;
}

FtStatus SimD2xx::SetBaudRate(FtHandle h, std::uint32_t baud) {
  return driver_.SetBaudRate(ToId(h), baud);
}

FtStatus SimD2xx::SetDataCharacteristics(FtHandle h, std::uint8_t word_length,
                                         std::uint8_t stop_bits, std::uint8_t parity) {
  return driver_.SetDataCharacteristics(ToId(h), word_length, stop_bits, parity);
}

FtStatus SimD2xx::SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                                 std::uint8_t xoff) {
  return driver_.SetFlowControl(ToId(h), flow, xon, xoff);
}

FtStatus SimD2xx::ResetDevice(FtHandle h) { return driver_.ResetDevice(ToId(h)); }

FtStatus SimD2xx::SetTimeouts(FtHandle h, std::uint32_t read_ms, std::uint32_t write_ms) {
  return driver_.SetTimeouts(ToId(h), read_ms, write_ms);
}

FtStatus SimD2xx::GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) {
  if (rx_bytes == nullptr) return kFtInvalidParameter;
  return driver_.GetQueueStatus(ToId(h), rx_bytes);
}

FtStatus SimD2xx::Read(FtHandle h, void* buffer, std::uint32_t to_read, std::uint32_t* returned) {
  if (returned == nullptr || (buffer == nullptr && to_read > 0)) return kFtInvalidParameter;
  return driver_.Read(ToId(h), static_cast<std::uint8_t*>(buffer), to_read, returned);
}

FtStatus SimD2xx::Write(FtHandle h, void* buffer, std::uint32_t to_write,
                        std::uint32_t* written) {
  if (written == nullptr || (buffer == nullptr && to_write > 0)) return kFtInvalidParameter;
  return driver_.Write(ToId(h), static_cast<const std::uint8_t*>(buffer), to_write, written);
}

FtStatus SimD2xx::Close(FtHandle h) { return driver_.Close(ToId(h)); }

}  // namespace velmar::sim
