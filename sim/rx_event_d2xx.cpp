#include "sim/rx_event_d2xx.h"

#include <atomic>
#include <thread>

namespace velmar::sim {

namespace {

// How long one wait of a watcher lasts: the longest a disarm waits for it.
constexpr std::uint32_t kWatchSliceMs = 200;

}  // namespace

// Waits for arrivals on one handle and sets its event for each.
class RxEventD2xx::Watcher {
 public:
  Watcher(D2xx& driver, FtHandle h, DriverEvent& event)
      : thread_([this, &driver, h, &event] {
          std::uint32_t seen = 0;
          while (!stop_.load()) {
            std::uint32_t arrived = seen;
            // A failure means the handle is gone or the driver cannot tell.
            if (driver.WaitRxEvent(h, seen, kWatchSliceMs, &arrived) != kFtOk) return;
            if (arrived != seen) {
              seen = arrived;
              event.Set();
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

RxEventD2xx::RxEventD2xx(D2xx& driver) : ForwardingD2xx(driver) {}

RxEventD2xx::~RxEventD2xx() { StopWatchers(); }

void RxEventD2xx::StopWatchers() {
  std::map<FtHandle, std::unique_ptr<Watcher>> watchers;
  {
    std::lock_guard lock(watchers_mu_);
    watchers.swap(watchers_);
  }
}

void RxEventD2xx::StopWatcher(FtHandle h) {
  std::unique_ptr<Watcher> watcher;
  {
    std::lock_guard lock(watchers_mu_);
    auto it = watchers_.find(h);
    if (it == watchers_.end()) return;
    watcher = std::move(it->second);
    watchers_.erase(it);
  }
  // Joined outside the lock: it may take up to one wait.
}

FtStatus RxEventD2xx::Close(FtHandle h) {
  // Closed first, so that the watcher's wait ends with the handle.
  FtStatus status = inner_.Close(h);
  StopWatcher(h);
  return status;
}

FtStatus RxEventD2xx::SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent* event) {
  const bool rx = (mask & kFtEventRxChar) != 0;
  if (rx && event == nullptr) return kFtInvalidParameter;
  FtStatus status = inner_.SetEventNotification(h, mask, event);
  if (status != kFtOk) return status;
  StopWatcher(h);
  if (rx) {
    std::lock_guard lock(watchers_mu_);
    watchers_[h] = std::make_unique<Watcher>(inner_, h, *event);
  }
  return status;
}

}  // namespace velmar::sim
