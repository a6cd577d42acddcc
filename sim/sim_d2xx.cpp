#include "sim/sim_d2xx.h"

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <thread>

namespace velmar::sim {

namespace {

// How long one wait of a watcher lasts: the longest a disarm waits for it.
constexpr std::uint32_t kWatchSliceMs = 200;

void SetPortableEvent(void* event) { static_cast<DriverEvent*>(event)->Set(); }

}  // namespace

// Waits for arrivals on one handle and sets its event for each.
class SimD2xx::Watcher {
 public:
  Watcher(Driver& driver, std::uint32_t id, SignalFn signal, void* event)
      : thread_([this, &driver, id, signal, event] {
          std::uint32_t seen = 0;
          while (!stop_.load()) {
            std::uint32_t arrived = seen;
            // A failure means the handle is gone or the driver cannot tell.
            if (driver.WaitRxEvent(id, seen, kWatchSliceMs, &arrived) != kFtOk) return;
            if (arrived != seen) {
              seen = arrived;
              signal(event);
            }
          }
        }) {}
  ~Watcher() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

SimD2xx::SimD2xx(Driver& driver, SignalFn signal)
    : driver_(driver), signal_(signal ? signal : &SetPortableEvent) {}

SimD2xx::~SimD2xx() { StopWatchers(); }

void SimD2xx::StopWatchers() {
  std::map<std::uint32_t, std::unique_ptr<Watcher>> watchers;
  {
    std::lock_guard lock(watchers_mu_);
    watchers.swap(watchers_);
  }
}

void SimD2xx::StopWatcher(std::uint32_t id) {
  std::unique_ptr<Watcher> watcher;
  {
    std::lock_guard lock(watchers_mu_);
    auto it = watchers_.find(id);
    if (it == watchers_.end()) return;
    watcher = std::move(it->second);
    watchers_.erase(it);
  }
  // Joined outside the lock: it may take up to one wait.
}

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

FtStatus SimD2xx::Close(FtHandle h) {
  // Closed first, so that the watcher's wait ends with the handle.
  FtStatus status = driver_.Close(ToId(h));
  StopWatcher(ToId(h));
  return status;
}

FtStatus SimD2xx::SetLatencyTimer(FtHandle h, std::uint8_t ms) {
  return driver_.SetLatencyTimer(ToId(h), ms);
}

FtStatus SimD2xx::GetLatencyTimer(FtHandle h, std::uint8_t* ms) {
  if (ms == nullptr) return kFtInvalidParameter;
  return driver_.GetLatencyTimer(ToId(h), ms);
}

FtStatus SimD2xx::SetEventNotification(FtHandle h, std::uint32_t mask, void* event) {
  const std::uint32_t id = ToId(h);
  const bool rx = (mask & kFtEventRxChar) != 0;
  if (rx && event == nullptr) return kFtInvalidParameter;
  FtStatus status = driver_.SetEventNotification(id, mask);
  if (status != kFtOk) return status;
  StopWatcher(id);
  if (rx) {
    std::lock_guard lock(watchers_mu_);
    watchers_[id] = std::make_unique<Watcher>(driver_, id, signal_, event);
  }
  return status;
}

}  // namespace velmar::sim
