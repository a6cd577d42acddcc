// The receive event for a driver that tells of arrivals only through
// WaitRxEvent (the virtual adapter, in process or over loopback): once
// SetEventNotification has armed an event for a handle, a watcher thread
// waits on the driver's WaitRxEvent and sets the event each time bytes
// arrive, until the handle is closed or disarmed. Every other call passes on.
// With a VirtualAdapter it is the in-process driver.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "link/forwarding_d2xx.h"

namespace velmar::sim {

class RxEventD2xx : public ForwardingD2xx {
 public:
  explicit RxEventD2xx(D2xx& driver);
  ~RxEventD2xx() override;
  RxEventD2xx(const RxEventD2xx&) = delete;
  RxEventD2xx& operator=(const RxEventD2xx&) = delete;

  FtStatus Close(FtHandle h) override;
  FtStatus SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent* event) override;

 protected:
  // Ends every watcher; a subclass that owns the driver calls it first.
  void StopWatchers();

 private:
  class Watcher;
  // Ends and joins the watcher of handle h, if there is one.
  void StopWatcher(FtHandle h);

  std::mutex watchers_mu_;
  std::map<FtHandle, std::unique_ptr<Watcher>> watchers_;
};

}  // namespace velmar::sim
