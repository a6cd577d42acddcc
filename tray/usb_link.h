// The tray service's link port over the program's one USBThread.
//
// The thread's send slot holds one payload, and a payload placed before the
// link thread has taken the one waiting replaces it. That is right for two
// requests of one kind (the later beep, the user's later pick) and for a
// poll, which a beep or a device selection may replace. A beep and a device
// selection are each kept: the one placed second waits beside the slot and
// takes it as soon as the link thread has written the first.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "link/tray_hand_over.h"
#include "link/usb_thread.h"
#include "tray/ports.h"

namespace velmar::tray {

class UsbThreadLink final : public LinkPort {
 public:
  // thread_message runs on the user-interface thread through synchronize for
  // every good frame; on_thread_start runs first on the new thread (the
  // Windows layer lowers the thread's priority there).
  UsbThreadLink(D2xx& d2xx, TrayHandOver::Synchronize synchronize,
                std::function<void()> thread_message, std::function<void()> on_thread_start = {},
                Clock* clock = nullptr);

  void Start() override;
  bool Send(const std::uint8_t* payload, std::size_t len) override;
  bool TxRequest() const override { return thread_ && thread_->TxRequest(); }
  bool LinkOpen() const override;
  LinkState State() const override { return thread_ ? thread_->State() : LinkState::kNoDevice; }
  void SetLinkEnabled(bool enabled) override;
  const RxFrameBuffer& RxFrame() const override { return hand_over_->RxFrame(); }
  std::size_t RxFrameLength() const override { return hand_over_->RxFrameLength(); }
  void Terminate() override;

  // The running thread, null before Start.
  const std::shared_ptr<USBThread>& thread() const { return thread_; }

 private:
  struct Payload {
    std::array<std::uint8_t, kMaxPayload> bytes{};
    std::size_t len = 0;
  };
  // Link thread: the slot is free again; a payload kept back takes it.
  void OnWritten();

  const std::shared_ptr<TrayHandOver> hand_over_;
  USBThread::Options options_;
  std::shared_ptr<USBThread> thread_;
  std::mutex mu_;
  std::uint8_t waiting_ = 0;       // command byte of the payload last placed in the slot
  std::optional<Payload> held_;    // kept back until the slot is free
};

}  // namespace velmar::tray
