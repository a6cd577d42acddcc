// The tray service's hand-over: every good frame runs the tray window's frame
// handler on the user-interface thread through Synchronize, while the link
// thread waits; the handler reads the frame as RxFrame().
#pragma once

#include <cstddef>
#include <functional>

#include "link/frame.h"
#include "link/usb_thread.h"

namespace velmar {

class TrayHandOver final : public FrameSink {
 public:
  // Runs fn on the user-interface thread and returns when fn has returned.
  using Synchronize = std::function<void(const std::function<void()>& fn)>;

  // Without synchronize, on_frame runs on the link thread itself.
  TrayHandOver(Synchronize synchronize, std::function<void()> on_frame);

  // The frame being handed over. Valid only inside the handler, while the
  // link thread waits in Synchronize; all zeros before the first frame.
  const RxFrameBuffer& RxFrame() const { return *frame_; }
  // How many payload bytes that frame holds, as valid as RxFrame.
  std::size_t RxFrameLength() const { return length_; }

 private:
  void HandOver(const USBThread& thread, const RxFrameBuffer& frame, std::size_t length) override;

  Synchronize synchronize_;
  std::function<void()> on_frame_;
  const RxFrameBuffer empty_{};
  // The link thread's frame: written before Synchronize, read inside it.
  const RxFrameBuffer* frame_ = &empty_;
  std::size_t length_ = 0;
};

}  // namespace velmar
