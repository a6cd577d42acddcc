// The loader's link port over the program's one USBThread, its frames handed
// over through a LoaderHandOver. The thread object exists from construction,
// suspended; Start resumes it once, so the program never has two threads
// competing for the adapter.
#pragma once

#include <functional>
#include <memory>

#include "link/loader_hand_over.h"
#include "link/trace_d2xx.h"
#include "link/usb_thread.h"
#include "loader/ports.h"

namespace velmar::loader {

class UsbThreadLink final : public LinkPort {
 public:
  // on_frame_ready runs on the link thread right after each good frame has
  // raised FrameReady (the Windows layer sets the event that the
  // user-interface thread's wait includes); on_thread_start runs first on
  // the new thread (the Windows layer lowers the thread's priority there).
  explicit UsbThreadLink(D2xx& d2xx, std::function<void()> on_frame_ready = {},
                         std::function<void()> on_thread_start = {}, Clock* clock = nullptr);

  void Start() override;
  void Release() override { thread_->SetLinkEnabled(false); }
  bool Started() const override { return started_; }
  bool Send(const std::uint8_t* payload, std::size_t len) override;
  bool TxRequest() const override { return thread_->TxRequest(); }
  bool LinkOpen() const override { return thread_->LinkOpen(); }
  bool DriverMissing() const override { return thread_->State() == LinkState::kNoDriver; }
  bool HeldElsewhere() const override { return thread_->State() == LinkState::kBusy; }
  bool TakeFrame(ReceivedFrame& out) override { return hand_over_->TakeFrame(out.bytes, out.length); }
  void LowerLatencyTimer(bool lower) override { thread_->LowerLatencyTimer(lower); }
  LinkCounts Counts() const override { return {thread_->Opens(), thread_->LostPayloads()}; }
  void Note(std::string_view line) override;
  // True while a good frame waits to be taken.
  bool FrameReady() const { return hand_over_->FrameReady(); }

  const std::shared_ptr<USBThread>& thread() const { return thread_; }

 private:
  const std::shared_ptr<LoaderHandOver> hand_over_;
  const std::shared_ptr<USBThread> thread_;
  TraceD2xx* const trace_;  // the driver, when it is the user's trace; else null
  bool started_ = false;
};

}  // namespace velmar::loader
