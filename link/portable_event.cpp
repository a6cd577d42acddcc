// MakePortableEvent (declared in d2xx.h): the link thread's wake event of the
// standard library, for a driver that makes none of its own.
#include "link/d2xx.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmar {

namespace {

class PortableEvent final : public DriverEvent {
 public:
  void Set() override {
    std::lock_guard<std::mutex> lock(mu_);
    set_ = true;
    cv_.notify_all();
  }
  bool Wait(std::uint32_t ms) override {
    std::unique_lock<std::mutex> lock(mu_);
    const bool set = cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; });
    set_ = false;
    return set;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace

std::unique_ptr<DriverEvent> MakePortableEvent() { return std::make_unique<PortableEvent>(); }

}  // namespace velmar
