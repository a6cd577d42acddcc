// The tray service's link port over the program's one USBThread.
#pragma once

#include <functional>
#include <memory>

#include "link/usb_thread.h"
#include "tray/ports.h"

namespace velmar::tray {

class UsbThreadLink final : public LinkPort {
 public:
  // thread_message runs on the user-interface thread through synchronize for
  // every good frame; on_thread_start runs first on the new thread (the
  // Windows layer lowers the thread's priority there).
  UsbThreadLink(D2xx& d2xx, USBThread::Synchronize synchronize,
                std::function<void()> thread_message, std::function<void()> on_thread_start = {},
                Clock* clock = nullptr);

  void Start() override;
  bool Send(const std::uint8_t* payload, std::size_t len) override;
  std::int32_t TxRequest() const override { return thread_ ? thread_->TxRequest() : 0; }
  std::int32_t LinkOpen() const override;
  LinkState State() const override { return thread_ ? thread_->State() : LinkState::kNoDevice; }
  void SetLinkEnabled(bool enabled) override;
  const RxFrameBuffer& RxFrame() const override;
  std::size_t RxFrameLength() const override { return thread_ ? thread_->RxFrameLength() : 0; }
  void Terminate() override;

  // The running thread, null before Start.
  const std::shared_ptr<USBThread>& thread() const { return thread_; }

 private:
  USBThread::Options options_;
  std::shared_ptr<USBThread> thread_;
  RxFrameBuffer empty_frame_{};
};

}  // namespace velmar::tray
