// The loader's hand-over: every good frame is copied into a queue and
// FrameReady is raised; the loader's user-interface thread takes the frames
// (TakeFrame) when it next looks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "link/frame.h"
#include "link/usb_thread.h"

namespace velmar {

class LoaderHandOver final : public FrameSink {
 public:
  // on_frame_ready runs on the link thread right after FrameReady is raised,
  // so a user-interface thread that sleeps until a frame comes can be woken
  // (the Windows layer sets the event its message wait includes).
  explicit LoaderHandOver(std::function<void()> on_frame_ready = {});

  // True while a good frame waits for the reader, false once it has taken
  // every one.
  bool FrameReady() const { return frame_ready_.load(); }
  // If a frame is ready, copies the oldest whole into out and returns true;
  // FrameReady clears with the last. Frames that come back to back (a reply
  // and the reports the chip passed on with it) wait in turn, up to
  // kReadyFrames, so a reply is never replaced by the report behind it. The
  // copy and the flag change under one lock, so the reader never sees a
  // frame the link thread is clearing or filling.
  bool TakeFrame(RxFrameBuffer& out);
  // The same, with the payload's length in length.
  bool TakeFrame(RxFrameBuffer& out, std::size_t& length);
  // Beyond this many frames not taken, the oldest is dropped.
  static constexpr std::size_t kReadyFrames = 16;

 private:
  void HandOver(const USBThread& thread, const RxFrameBuffer& frame, std::size_t length) override;

  std::function<void()> on_frame_ready_;
  std::mutex mutex_;
  struct Held {
    RxFrameBuffer frame;
    std::size_t length;
  };
  std::deque<Held> frames_;
  std::atomic<bool> frame_ready_{false};
};

}  // namespace velmar
