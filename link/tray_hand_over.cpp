#include "link/tray_hand_over.h"

namespace velmar {

TrayHandOver::TrayHandOver(Synchronize synchronize, std::function<void()> on_frame)
    : synchronize_(std::move(synchronize)), on_frame_(std::move(on_frame)) {
  if (!synchronize_) synchronize_ = [](const std::function<void()>& fn) { fn(); };
}

void TrayHandOver::HandOver(const USBThread& thread, const RxFrameBuffer& frame, std::size_t length) {
  frame_ = &frame;
  length_ = length;
  // The stop flag is checked again on the user-interface thread, where the
  // owner raises it, so a window that asked the thread to stop receives no
  // frame after that.
  synchronize_([this, &thread] {
    if (!thread.Terminated() && on_frame_) on_frame_();
  });
}

}  // namespace velmar
