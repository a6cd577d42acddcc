#include "link/usb_thread.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "link/line_settings.h"

namespace velmar {

namespace {

constexpr std::uint32_t kPollMs = 10;  // device poll while no adapter is open
constexpr std::uint32_t kIdleMs = 5;   // receive queue empty, no receive event
// Receive queue empty while the driver sets the event on arrival: the queue
// is still looked at now and then, so that a lost adapter is noticed while
// nothing comes in.
constexpr std::uint32_t kEventIdleMs = 100;

}  // namespace

std::shared_ptr<USBThread> USBThread::Create(std::shared_ptr<FrameSink> sink, Options options) {
  return std::shared_ptr<USBThread>(new USBThread(std::move(sink), std::move(options)));
}

USBThread::USBThread(std::shared_ptr<FrameSink> sink, Options options)
    : sink_(std::move(sink)),
      options_(std::move(options)),
      d2xx_(*options_.d2xx),
      clock_(options_.clock ? *options_.clock : SystemClock()),
      wake_([this] {
        std::unique_ptr<DriverEvent> event = d2xx_.MakeEvent();
        return event ? std::move(event) : MakePortableEvent();
      }()),
      link_enabled_(options_.link_enabled) {
  far_decoder_.emplace(far_frame_);
}

USBThread::~USBThread() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void USBThread::Resume() {
  // The thread keeps the object alive until its body has returned.
  thread_ = std::thread([self = shared_from_this()] {
    if (self->options_.on_thread_start) self->options_.on_thread_start();
    self->Execute();
    std::lock_guard<std::mutex> lock(self->end_mutex_);
    self->ended_ = true;
    self->end_cv_.notify_all();
  });
}

bool USBThread::Send(const std::uint8_t* payload, std::size_t len) {
  if (len < 1 || len > kMaxPayload) return false;
  {
    std::lock_guard<std::mutex> lock(tx_mutex_);
    std::copy(payload, payload + len, tx_payload_.begin());
    tx_len_ = static_cast<std::uint16_t>(len);
    tx_request_ = true;
    ++tx_seq_;
  }
  // An idle link writes it now rather than after its poll interval.
  wake_->Set();
  return true;
}

void USBThread::Terminate() {
  terminated_.store(true);
  wake_->Set();
}

void USBThread::LowerLatencyTimer(bool lower) {
  latency_lowered_.store(lower);
  wake_->Set();
}

bool USBThread::TxRequest() const {
  std::lock_guard<std::mutex> lock(tx_mutex_);
  return tx_request_;
}

bool USBThread::Ended() const {
  std::lock_guard<std::mutex> lock(end_mutex_);
  return ended_;
}

bool USBThread::WaitEnded(std::uint32_t timeout_ms) const {
  std::unique_lock<std::mutex> lock(end_mutex_);
  return end_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return ended_; });
}

bool USBThread::Join(std::uint32_t timeout_ms) {
  if (!thread_.joinable()) return true;
  if (!WaitEnded(timeout_ms)) return false;
  // The body has returned: what is left is the thread's own exit.
  thread_.join();
  return true;
}

void USBThread::SendFrame() {
  // A latency request raised before this payload is in force before it goes out.
  ApplyLatencyTimer();
  // Take a snapshot of the slot so the write happens outside the lock and the
  // user-interface thread is never held up by the driver.
  std::array<std::uint8_t, kMaxPayload> payload;
  std::size_t len;
  std::uint64_t seq;
  {
    std::lock_guard<std::mutex> lock(tx_mutex_);
    if (!tx_request_) return;
    payload = tx_payload_;
    len = tx_len_;
    seq = tx_seq_;
  }
  // A frame an earlier write left cut is ended first, in the same write, so
  // that the adapter's decoder is at rest when this frame's start markers come.
  std::array<std::uint8_t, FrameDecoder::kMaxClosing + kMaxEncodedFrame> wire;
  std::array<std::uint8_t, FrameDecoder::kMaxClosing> closing;
  const std::size_t closing_len = far_decoder_->Closing(closing);
  std::copy_n(closing.begin(), closing_len, wire.begin());
  TxFrameBuffer out;
  if (std::size_t n = EncodeFrame(payload.data(), len, out); n != 0) {
    std::copy_n(out.begin(), n, wire.begin() + closing_len);
    // A write that failed is not repeated: the payload is lost, and the next
    // one still reaches the adapter whole.
    if (!WriteWhole(wire.data(), closing_len + n)) lost_payloads_.fetch_add(1);
  }
  {
    std::lock_guard<std::mutex> lock(tx_mutex_);
    if (tx_seq_ == seq) tx_request_ = false;
  }
  if (options_.on_written) options_.on_written();
}

bool USBThread::WriteWhole(const std::uint8_t* data, std::size_t len) {
  std::size_t at = 0;
  bool cut = false;
  std::uint32_t cut_at = 0;
  while (at < len) {
    const std::uint32_t left = static_cast<std::uint32_t>(len - at);
    std::uint32_t written = 0;
    const FtStatus status = d2xx_.Write(handle_, data + at, left, &written);
    // The count tells what went out, on success and on failure alike; a
    // driver never takes more than it was given.
    written = std::min(written, left);
    FollowFarDecoder(data + at, written);
    at += written;
    if (status != kFtOk || written == 0) return false;
    if (at == len) return true;
    // The driver's write time-out ran out part way; the rest gets one more.
    const std::uint32_t now = clock_.TickCount();
    if (!cut) {
      cut = true;
      cut_at = now;
    } else if (now - cut_at >= kWriteTimeoutMs) {
      return false;
    }
  }
  return true;
}

void USBThread::FollowFarDecoder(const std::uint8_t* data, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) {
    if (far_decoder_->Push(data[i]) != FrameDecoder::Result::kNeedMore) far_decoder_.emplace(far_frame_);
  }
}

void USBThread::ApplyLatencyTimer() {
  const bool lower = latency_lowered_.load();
  if (lower == latency_handled_) return;
  latency_handled_ = lower;
  if (lower) {
    // Lowered only when the value to put back is known; a driver without
    // the calls is left as it is.
    std::uint8_t ms = 0;
    latency_saved_ = d2xx_.GetLatencyTimer(handle_, &ms) == kFtOk &&
                     d2xx_.SetLatencyTimer(handle_, kLowLatencyTimerMs) == kFtOk;
    saved_latency_ms_ = ms;
  } else if (latency_saved_) {
    d2xx_.SetLatencyTimer(handle_, saved_latency_ms_);
    latency_saved_ = false;
  }
}

bool USBThread::LettingGo() const {
  return Terminated() || !LinkEnabled();
}

void USBThread::WritePendingBeforeClose() {
  // A payload placed just before the stop or the release (the loader's
  // restart, say) still goes out: one write, bounded by the write time-out
  // the line was set up with. A latency timer asked back goes back first.
  if (handle_ == kNoHandle) return;
  ApplyLatencyTimer();
  if (TxRequest()) SendFrame();
  // The next program to open the adapter knows nothing of a frame left cut
  // here: it is ended now, so that program's first frame arrives whole.
  std::array<std::uint8_t, FrameDecoder::kMaxClosing> closing;
  if (const std::size_t n = far_decoder_->Closing(closing); n != 0) WriteWhole(closing.data(), n);
}

bool USBThread::WaitByte(std::uint8_t* byte) {
  // A failed queue query, or a read that came back without its byte, is
  // looked at again at once: a device that is gone fails every call, while a
  // driver that stumbled once still holds the byte (a wait here would let a
  // stream of reports run ahead of the reader). Two of a kind in a row are a
  // driver error.
  bool query_failed = false, read_short = false;
  for (;;) {
    if (LettingGo()) {
      WritePendingBeforeClose();
      return false;
    }
    ApplyLatencyTimer();
    std::uint32_t queued = 0;
    if (d2xx_.GetQueueStatus(handle_, &queued) != kFtOk) {
      if (query_failed) return false;
      query_failed = true;
      continue;
    }
    query_failed = false;
    if (queued > 0) {
      std::uint8_t staging[1] = {0};
      std::uint32_t got = 0;
      // A failed read is a read error, never a 0x00 byte in the frame.
      if (d2xx_.Read(handle_, staging, 1, &got) != kFtOk) return false;
      if (got == 1) {
        *byte = staging[0];
        return true;
      }
      // Its read time-out ran out before the byte was given: the byte is
      // still queued, or gone with a purge.
      if (read_short) return false;
      read_short = true;
      continue;
    }
    // The line is idle: a pending payload goes out now.
    if (TxRequest()) SendFrame();
    wake_->Wait(rx_event_ ? kEventIdleMs : kIdleMs);
  }
}

USBThread::ReadResult USBThread::ReadFrame() {
  FrameDecoder decoder(rx_frame_);  // zero-fills RxFrame
  for (;;) {
    std::uint8_t b;
    if (!WaitByte(&b)) return ReadResult::kDriverError;
    switch (decoder.Push(b)) {
      case FrameDecoder::Result::kNeedMore:
        break;
      case FrameDecoder::Result::kGood:
        rx_length_ = decoder.stored() - 1;  // without the checksum
        return ReadResult::kGood;
      case FrameDecoder::Result::kBadChecksum:
      case FrameDecoder::Result::kOverrun:
        return ReadResult::kBadFrame;
    }
  }
}

bool USBThread::SetUpLine() {
  // In this order: ResetDevice empties both of the chip's queues once the
  // line is set, so nothing received at another setting is read.
  const bool set = d2xx_.SetBaudRate(handle_, line::kBaudRate) == kFtOk &&
                   d2xx_.SetDataCharacteristics(handle_, line::kWordLength, line::kStopBits, line::kParity) == kFtOk &&
                   d2xx_.SetFlowControl(handle_, line::kFlowControl, line::kXon, line::kXoff) == kFtOk &&
                   d2xx_.ResetDevice(handle_) == kFtOk &&
                   d2xx_.SetTimeouts(handle_, kReadTimeoutMs, kWriteTimeoutMs) == kFtOk;
  if (!set) return false;
  rx_event_ = d2xx_.SetEventNotification(handle_, kFtEventRxChar, wake_.get()) == kFtOk;
  return true;
}

void USBThread::SetState(LinkState state) { link_state_.store(static_cast<std::int32_t>(state)); }

void USBThread::CloseAdapter() {
  d2xx_.Close(handle_);
  handle_ = kNoHandle;
  link_open_.store(false);
  // Until the next look at the driver says otherwise.
  SetState(LettingGo() ? LinkState::kReleased : LinkState::kNoDevice);
  // The driver gives a fresh handle its own latency timer and no event.
  rx_event_ = false;
  latency_handled_ = false;
  latency_saved_ = false;
}

void USBThread::Execute() {
  for (;;) {
    link_open_.store(false);
    device_count_ = 0;
    do {
      clock_.Sleep(kPollMs);
      const FtStatus listed = d2xx_.ListDevices(kFtListNumberOnly, &device_count_);
      if (Terminated()) return;
      if (device_count_ < 1) SetState(listed == kFtDriverMissing ? LinkState::kNoDriver : LinkState::kNoDevice);
    } while (device_count_ < 1);

    if (!LinkEnabled()) {
      SetState(LinkState::kReleased);
      continue;
    }

    handle_ = kNoHandle;
    if (const FtStatus opened = d2xx_.OpenEx(kAdapterDescription, kFtOpenByDescription, &handle_);
        opened != kFtOk) {
      handle_ = kNoHandle;
      // The driver refuses a second open of a device another program holds.
      SetState(opened == kFtDeviceNotOpened ? LinkState::kBusy : LinkState::kNotFound);
      continue;
    }
    if (!SetUpLine()) {
      // An adapter that will not take its line settings is not open: it is
      // closed and opened afresh at the next poll, as after a failed open.
      CloseAdapter();
      if (!LettingGo()) SetState(LinkState::kNotFound);
      continue;
    }
    opens_.fetch_add(1);
    link_open_.store(true);
    SetState(LinkState::kOpen);

    for (;;) {
      if (LettingGo()) {
        WritePendingBeforeClose();
        CloseAdapter();
        break;
      }
      const ReadResult result = ReadFrame();
      // A frame that completes after the stop request is never handed on.
      if (Terminated()) {
        WritePendingBeforeClose();
        break;
      }
      if (result != ReadResult::kGood || !LinkEnabled()) {
        CloseAdapter();
        break;
      }
      sink_->HandOver(*this, rx_frame_, rx_length_);
      // A reply queued while the frame was handled goes out before the next read.
      if (TxRequest()) SendFrame();
    }
    if (Terminated()) {
      if (handle_ != kNoHandle) CloseAdapter();
      return;
    }
  }
}

}  // namespace velmar
