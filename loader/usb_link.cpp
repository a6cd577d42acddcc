#include "loader/usb_link.h"

namespace velmar::loader {

namespace {

USBThread::Options LoaderOptions(D2xx& d2xx, std::function<void()> on_frame_ready,
                                 std::function<void()> on_thread_start, Clock* clock) {
  USBThread::Options options;
  options.variant = USBThread::Variant::kLoader;
  options.d2xx = &d2xx;
  options.clock = clock;
  options.on_frame_ready = std::move(on_frame_ready);
  options.on_thread_start = std::move(on_thread_start);
  return options;
}

}  // namespace

UsbThreadLink::UsbThreadLink(D2xx& d2xx, std::function<void()> on_frame_ready,
                             std::function<void()> on_thread_start, Clock* clock)
    : thread_(USBThread::Create(
          LoaderOptions(d2xx, std::move(on_frame_ready), std::move(on_thread_start), clock))) {}

void UsbThreadLink::Start() {
  thread_->SetLinkEnabled(true);
  if (started_) return;
  started_ = true;
  thread_->Resume();
}

bool UsbThreadLink::Send(const std::uint8_t* payload, std::size_t len) {
  // Nothing may wait in the slot of a thread that is not running yet.
  return started_ && thread_->Send(payload, len);
}

}  // namespace velmar::loader
