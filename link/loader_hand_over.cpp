#include "link/loader_hand_over.h"

namespace velmar {

LoaderHandOver::LoaderHandOver(std::function<void()> on_frame_ready) : on_frame_ready_(std::move(on_frame_ready)) {}

bool LoaderHandOver::TakeFrame(RxFrameBuffer& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (frames_.empty()) return false;
  out = frames_.front();
  frames_.pop_front();
  if (frames_.empty()) frame_ready_.store(false);
  return true;
}

void LoaderHandOver::HandOver(const USBThread&, const RxFrameBuffer& frame, std::size_t) {
  // The reader takes a copy, so the next read can start at once.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames_.size() == kReadyFrames) frames_.pop_front();
    frames_.push_back(frame);
    frame_ready_.store(true);
  }
  if (on_frame_ready_) on_frame_ready_();
}

}  // namespace velmar
