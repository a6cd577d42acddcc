// A driver from before the optional calls: the basic calls go through to
// another driver; the latency timer and the receive event answer
// kFtNotSupported, as they do from an FTD2XX.DLL that lacks the functions.
#pragma once

#include "link/forwarding_d2xx.h"

namespace velmar::sim {

class BasicCallsD2xx final : public ForwardingD2xx {
 public:
  using ForwardingD2xx::ForwardingD2xx;
  FtStatus SetLatencyTimer(FtHandle, std::uint8_t) override { return kFtNotSupported; }
  FtStatus GetLatencyTimer(FtHandle, std::uint8_t*) override { return kFtNotSupported; }
  FtStatus SetEventNotification(FtHandle, std::uint32_t, DriverEvent*) override { return kFtNotSupported; }
  FtStatus WaitRxEvent(FtHandle, std::uint32_t, std::uint32_t, std::uint32_t*) override {
    return kFtNotSupported;
  }
  // A portable event: only the link itself sets it.
  std::unique_ptr<DriverEvent> MakeEvent() override { return MakePortableEvent(); }
};

}  // namespace velmar::sim
