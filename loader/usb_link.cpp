#include "loader/usb_link.h"

namespace velmar::loader {

namespace {

USBThread::Options LoaderOptions(D2xx& d2xx, std::function<void()> on_thread_start, Clock* clock) {
  USBThread::Options options;
  options.d2xx = &d2xx;
  options.clock = clock;
  // The loader starts its thread when it needs the adapter.
  options.link_enabled = true;
  options.on_thread_start = std::move(on_thread_start);
  return options;
}

}  // namespace

UsbThreadLink::UsbThreadLink(D2xx& d2xx, std::function<void()> on_frame_ready,
                             std::function<void()> on_thread_start, Clock* clock)
    : hand_over_(std::make_shared<LoaderHandOver>(std::move(on_frame_ready))),
      thread_(USBThread::Create(hand_over_, LoaderOptions(d2xx, std::move(on_thread_start), clock))),
      trace_(dynamic_cast<TraceD2xx*>(&d2xx)) {}

void UsbThreadLink::Note(std::string_view line) {
  if (trace_ != nullptr) trace_->Note(line);
}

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
