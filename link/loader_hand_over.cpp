#include "link/loader_hand_over.h"

namespace velmar {

LoaderHandOver::LoaderHandOver(std::function<void()> on_frame_ready) : on_frame_ready_(std::move(on_frame_ready)) {}

bool LoaderHandOver::TakeFrame(RxFrameBuffer& out) {
  std::size_t length = 0;
  return TakeFrame(out, length);
}

bool LoaderHandOver::TakeFrame(RxFrameBuffer& out, std::size_t& length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (frames_.empty()) return false;
  out = frames_.front().frame;
  length = frames_.front().length;
  frames_.pop_front();
  if (frames_.empty()) frame_ready_.store(false);
  return true;
}

void LoaderHandOver::HandOver(const USBThread&, const RxFrameBuffer& frame, std::size_t length) {
  // The reader takes a copy, so the next read can start at once.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames_.size() == kReadyFrames) frames_.pop_front();
    frames_.push_back({frame, length});
    frame_ready_.store(true);
  }
  if (on_frame_ready_) on_frame_ready_();
}

}  // namespace velmar
