// USBThread: the one thread that owns the adapter. It polls the driver for a
// device, opens the adapter by its description, sets the line up, then reads
// frames, gives each good one to its FrameSink and writes what the
// user-interface side left in the one-slot send mailbox. Any error closes the
// adapter and polls again. LinkEnabled lets the owner make the thread release
// the adapter (the tray service's starts false, the loader's true).
//
// Both programs run this thread; they differ only in how a good frame
// reaches them, which is the sink's part: the tray service's TrayHandOver
// (link/tray_hand_over.h) runs the tray window's frame handler on the
// user-interface thread through Synchronize, the loader's LoaderHandOver
// (link/loader_hand_over.h) queues the frame and raises FrameReady.
//
// While the receive queue is empty the thread sleeps on the driver's event:
// a send, a stop or a latency request sets it, and so does the driver when
// bytes arrive once it has taken the event (SetEventNotification). Without
// that the thread looks at the queue every 5 ms.
//
// The object frees itself when its thread ends: the thread holds a shared
// reference, and so does the owner, so the owner's reference never dangles.
// A program on its way out joins the thread (Join) once it has asked it to
// stop, so that none of it still runs while the process ends.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "link/clock.h"
#include "link/d2xx.h"
#include "link/frame.h"

namespace velmar {

// Whether the adapter is open, and if not, why not as the driver said at the
// last try.
enum class LinkState : std::int32_t {
  kOpen,
  kNoDevice,  // the driver lists no device (also before the first look)
  kNotFound,  // a device is listed, but none opens by the adapter's description,
              // or the one that opened refused its line settings
  kBusy,      // the driver refused the open: another program has the adapter
  kNoDriver,  // the driver itself is not there
  kReleased,  // the link lets go of the adapter (LinkEnabled is false)
};

class USBThread;

// How a good frame reaches the program that runs the link thread.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Link thread, once for every good frame: frame holds its length payload
  // bytes, the checksum byte and zeros, and is left as it is until HandOver
  // returns. A reply queued meanwhile is written before the next read.
  virtual void HandOver(const USBThread& thread, const RxFrameBuffer& frame, std::size_t length) = 0;
};

class USBThread : public std::enable_shared_from_this<USBThread> {
 public:
  struct Options {
    D2xx* d2xx = nullptr;
    Clock* clock = nullptr;  // null: SystemClock()
    // LinkEnabled at creation. The tray service enables its link itself; a
    // loader's thread is started when the loader needs the adapter, and may
    // take it from the start.
    bool link_enabled = false;
    // Run first on the new thread; the Windows layer lowers the priority here.
    std::function<void()> on_thread_start;
    // Run on the link thread after each payload it has written (whatever
    // the write's outcome), once TxRequest is clear: the owner may place
    // what it kept back.
    std::function<void()> on_written;
  };

  // Creates the thread object without running it ("suspended"); every good
  // frame goes to sink (not null), which lives as long as the thread object.
  static std::shared_ptr<USBThread> Create(std::shared_ptr<FrameSink> sink, Options options);
  // Freed by the last reference: on the link thread itself (the owner let go
  // first) the system thread is left to end by itself, elsewhere it is
  // joined (its body has returned: it held a reference until then).
  ~USBThread();
  USBThread(const USBThread&) = delete;
  USBThread& operator=(const USBThread&) = delete;
  // Starts the thread body. Call once.
  void Resume();

  // --- owner's side (user-interface thread) ---

  // Fills the send slot and raises TxRequest, all under the slot's lock, so
  // the link thread never encodes a half-written payload. A request not yet
  // taken is replaced. A length outside 1..250 is refused: returns false and
  // the slot keeps what it held.
  bool Send(const std::uint8_t* payload, std::size_t len);
  // True while a payload waits to be sent, false once it has been written.
  bool TxRequest() const;
  // True while the adapter is open and its line set up.
  bool LinkOpen() const { return link_open_.load(); }
  // How many times the adapter was opened, and how many payloads a failed
  // write lost, since the thread was created. A reader that keeps them from
  // one look to the next knows whether the line began anew (nothing owed to
  // it from before can still come) or a payload it placed never went out.
  std::uint64_t Opens() const { return opens_.load(); }
  std::uint64_t LostPayloads() const { return lost_payloads_.load(); }
  // Why the adapter is not open, or kOpen while it is.
  LinkState State() const { return static_cast<LinkState>(link_state_.load()); }
  // false: the thread lets go of the adapter at once (a payload waiting is
  // written first) and does not open it again until it is true.
  void SetLinkEnabled(bool enabled) {
    link_enabled_.store(enabled);
    wake_->Set();
  }

  // Stop request. Seen while polling, between frames and while waiting for a
  // byte; the owner does not have to wait for the thread. A payload waiting
  // when the stop is seen is written before the adapter is closed.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  // True once the thread body has returned.
  bool Ended() const;
  // Waits up to timeout_ms for the thread body to return (tests, shutdown).
  bool WaitEnded(std::uint32_t timeout_ms) const;
  // For a program's end, after Terminate, never on the link thread: waits up
  // to timeout_ms for the body to return, then joins the system thread, so
  // that nothing of it runs any more (not even its exit, which a process
  // ending beside it may cut short). True once joined, or when the thread
  // never ran; false when the body still runs (a driver call that hangs).
  bool Join(std::uint32_t timeout_ms);

  // The loader, for an update: true asks for the chip's shortest latency
  // timer (kLowLatencyTimerMs) while the adapter is open, so that short
  // replies are not held back in the chip; false puts back the value it
  // had. The link thread applies it before it next writes a payload or
  // looks at the receive queue; a driver without the latency timer calls is
  // left as it is.
  void LowerLatencyTimer(bool lower);
  static constexpr std::uint8_t kLowLatencyTimerMs = 2;

 private:
  USBThread(std::shared_ptr<FrameSink> sink, Options options);

  // The driver's time-outs, set at every open.
  static constexpr std::uint32_t kReadTimeoutMs = 100;
  static constexpr std::uint32_t kWriteTimeoutMs = 100;

  bool LinkEnabled() const { return link_enabled_.load(); }

  // --- link thread only ---

  // The thread body: poll, open, read and hand over, write, close.
  void Execute();
  // Encodes the taken payload and writes it whole (WriteWhole), after the
  // bytes that end a frame an earlier failed write left cut. TxRequest is
  // cleared after the write, whatever its outcome, unless a new request was
  // raised meanwhile.
  void SendFrame();
  // What ReadFrame found.
  enum class ReadResult {
    kGood,        // a frame is in rx_frame_
    kBadFrame,    // a bad checksum, or a body too long for the buffer
    kDriverError  // a driver error, or a stop or release asked for
  };
  // Waits for one frame into rx_frame_. No time-out otherwise.
  ReadResult ReadFrame();
  // True: *byte holds the next received byte; false: a driver error, or a
  // stop or release asked for. A failed queue query, or a read that returns
  // no byte, is tried again; two queries failing in a row, or two reads
  // without their byte, are a driver error.
  bool WaitByte(std::uint8_t* byte);
  // The line settings and time-outs on the handle just opened, and the
  // receive event where the driver has it. False when one of the settings
  // failed (the driver's trace names it); the receive event is optional.
  bool SetUpLine();
  // Brings the chip's latency timer to what LowerLatencyTimer asked for.
  void ApplyLatencyTimer();
  void SetState(LinkState state);
  void CloseAdapter();
  // A stop or a release has been asked for.
  bool LettingGo() const;
  // Before a stop or a release: the payload waiting, then the end of a
  // frame a failed write left cut.
  void WritePendingBeforeClose();
  // Writes len bytes, the rest again when the driver took only part: true
  // once all went. False at a failed call, at a call that took nothing (its
  // write time-out ran out), or when the rest has not gone within the write
  // time-out after the first cut; what did go is known to the far decoder.
  bool WriteWhole(const std::uint8_t* data, std::size_t len);
  // Feeds bytes that reached the line to far_decoder_.
  void FollowFarDecoder(const std::uint8_t* data, std::size_t len);

  const std::shared_ptr<FrameSink> sink_;
  Options options_;
  D2xx& d2xx_;
  Clock& clock_;
  // Set by Send, Terminate, LowerLatencyTimer and, when armed, the driver.
  const std::unique_ptr<DriverEvent> wake_;

  // The frame being read, and after a good one its payload length.
  RxFrameBuffer rx_frame_{};
  std::size_t rx_length_ = 0;

  // Send slot. seq_ counts requests so that SendFrame clears TxRequest only
  // when no newer request arrived while it was writing.
  mutable std::mutex tx_mutex_;
  std::array<std::uint8_t, kMaxPayload> tx_payload_{};
  std::uint16_t tx_len_ = 0;
  bool tx_request_ = false;
  std::uint64_t tx_seq_ = 0;

  std::atomic<bool> link_open_{false};
  std::atomic<std::uint64_t> opens_{0};
  std::atomic<std::uint64_t> lost_payloads_{0};
  std::atomic<std::int32_t> link_state_{static_cast<std::int32_t>(LinkState::kNoDevice)};
  std::atomic<bool> link_enabled_{false};
  std::atomic<bool> terminated_{false};

  mutable std::mutex end_mutex_;
  mutable std::condition_variable end_cv_;
  bool ended_ = false;
  // The system thread, from Resume until it is joined.
  std::thread thread_;

  std::atomic<bool> latency_lowered_{false};

  // Link thread only.
  FtHandle handle_ = kNoHandle;
  // The adapter's decoder as the bytes written so far have left it: at rest
  // unless a write stopped inside a frame. Kept across a reopen, as the
  // adapter's decoder is not reset by one (ending a frame that is not there
  // is harmless: the bytes are skipped while it hunts).
  RxFrameBuffer far_frame_{};
  std::optional<FrameDecoder> far_decoder_;
  std::uint32_t device_count_ = 0;
  // The driver sets wake_ when bytes arrive on the open adapter.
  bool rx_event_ = false;
  // The last LowerLatencyTimer request carried out on this handle, and
  // whether a value to put back was saved.
  bool latency_handled_ = false;
  bool latency_saved_ = false;
  std::uint8_t saved_latency_ms_ = 0;
};

}  // namespace velmar
