#include "tray/usb_link.h"

#include "link/protocol.h"

namespace velmar::tray {

UsbThreadLink::UsbThreadLink(D2xx& d2xx, TrayHandOver::Synchronize synchronize,
                             std::function<void()> thread_message,
                             std::function<void()> on_thread_start, Clock* clock)
    : hand_over_(std::make_shared<TrayHandOver>(std::move(synchronize), std::move(thread_message))) {
  options_.d2xx = &d2xx;
  options_.clock = clock;
  options_.on_thread_start = std::move(on_thread_start);
  options_.on_written = [this] { OnWritten(); };
}

void UsbThreadLink::Start() {
  if (thread_) return;
  thread_ = USBThread::Create(hand_over_, options_);
  thread_->Resume();
}

bool UsbThreadLink::Send(const std::uint8_t* payload, std::size_t len) {
  if (!thread_ || len < 1 || len > kMaxPayload) return false;
  std::lock_guard<std::mutex> lock(mu_);
  const std::uint8_t kind = payload[0];
  const bool poll = kind == protocol::kVersionRequest || waiting_ == protocol::kVersionRequest;
  if (thread_->TxRequest() && kind != waiting_ && !poll) {
    Payload kept;
    std::copy(payload, payload + len, kept.bytes.begin());
    kept.len = len;
    held_ = kept;  // a later one of its kind replaces it
    return true;
  }
  waiting_ = kind;
  return thread_->Send(payload, len);
}

void UsbThreadLink::OnWritten() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!held_) return;
  waiting_ = held_->bytes[0];
  thread_->Send(held_->bytes.data(), held_->len);
  held_.reset();
}

bool UsbThreadLink::LinkOpen() const { return thread_ && thread_->LinkOpen(); }

void UsbThreadLink::SetLinkEnabled(bool enabled) {
  if (thread_) thread_->SetLinkEnabled(enabled);
}

void UsbThreadLink::Terminate() {
  if (thread_) thread_->Terminate();
}

}  // namespace velmar::tray
