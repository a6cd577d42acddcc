#include "tray/usb_link.h"

namespace velmar::tray {

UsbThreadLink::UsbThreadLink(D2xx& d2xx, USBThread::Synchronize synchronize,
                             std::function<void()> thread_message,
                             std::function<void()> on_thread_start, Clock* clock) {
  options_.variant = USBThread::Variant::kTray;
  options_.d2xx = &d2xx;
  options_.clock = clock;
  options_.synchronize = std::move(synchronize);
  options_.thread_message = std::move(thread_message);
  options_.on_thread_start = std::move(on_thread_start);
}

void UsbThreadLink::Start() {
  if (thread_) return;
  thread_ = USBThread::Create(options_);
  thread_->Resume();
}

bool UsbThreadLink::Send(const std::uint8_t* payload, std::size_t len) {
  return thread_ ? thread_->Send(payload, len) : false;
}

std::int32_t UsbThreadLink::LinkOpen() const { return thread_ ? thread_->LinkOpen() : 0; }

void UsbThreadLink::SetLinkEnabled(bool enabled) {
  if (thread_) thread_->SetLinkEnabled(enabled);
}

const RxFrameBuffer& UsbThreadLink::RxFrame() const {
  return thread_ ? thread_->RxFrame() : empty_frame_;
}

void UsbThreadLink::Terminate() {
  if (thread_) thread_->Terminate();
}

}  // namespace velmar::tray
