// A D2XX decorator that writes, line by line, everything the link does with
// the driver: each call with the arguments that matter, its status and its
// outputs, the bytes written and read, and the frames those bytes make in
// each direction, decoded as the adapter and the link decode them: "→ F5 01"
// from the bytes a write's count says went (a cut frame goes on in the next
// write), "← AF 02 0C 62" from the bytes reads returned, a broken frame
// marked "bad frame". Every line starts with the milliseconds since the
// trace began.
//
// A poll that answers just as the one before (ListDevices, GetQueueStatus,
// WaitRxEvent) is counted instead of written again: the count follows as one
// line, timed as the last of them, before the next other line, and after
// every kRepeatsPerLine of them, so that a link that polls on and on still
// shows it.
//
// The calls come from the link thread; one lock keeps the lines whole and the
// decoders consistent should another thread call too. The lock is never held
// while the driver works.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "link/clock.h"
#include "link/forwarding_d2xx.h"
#include "link/frame.h"

namespace velmar {

// Where the trace's lines go.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // One line, without its line end.
  virtual void Line(std::string_view line) = 0;
};

// A driver status as the trace names it: "FT_OK", "FT_IO_ERROR (4)".
std::string StatusName(FtStatus s);

class TraceD2xx final : public ForwardingD2xx {
 public:
  static constexpr std::uint32_t kRepeatsPerLine = 1000;

  // The times are counted from now, by clock.
  TraceD2xx(D2xx& inner, std::unique_ptr<TraceSink> sink, Clock& clock = SystemClock());

  FtStatus ListDevices(std::uint32_t flags, std::uint32_t* count) override;
  FtStatus OpenEx(std::string_view name, std::uint32_t flags, FtHandle* handle) override;
  FtStatus SetBaudRate(FtHandle h, std::uint32_t baud) override;
  FtStatus SetDataCharacteristics(FtHandle h, std::uint8_t word_length, std::uint8_t stop_bits,
                                  std::uint8_t parity) override;
  FtStatus SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override;
  FtStatus ResetDevice(FtHandle h) override;
  FtStatus SetTimeouts(FtHandle h, std::uint32_t read_ms, std::uint32_t write_ms) override;
  FtStatus GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) override;
  FtStatus Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read, std::uint32_t* returned) override;
  FtStatus Write(FtHandle h, const std::uint8_t* data, std::uint32_t len, std::uint32_t* written) override;
  FtStatus Close(FtHandle h) override;
  FtStatus SetLatencyTimer(FtHandle h, std::uint8_t ms) override;
  FtStatus GetLatencyTimer(FtHandle h, std::uint8_t* ms) override;
  FtStatus SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent* event) override;
  std::unique_ptr<DriverEvent> MakeEvent() override;
  FtStatus WaitRxEvent(FtHandle h, std::uint32_t seen, std::uint32_t ms, std::uint32_t* arrived) override;

  // A line of the program's own among the driver's ("note: a late reply
  // passed over"), from any thread.
  void Note(std::string_view text);

 private:
  // The frames of one direction: "→" written, "←" read.
  struct Direction {
    explicit Direction(const char* arrow) : arrow(arrow) { Restart(); }
    Direction(const Direction&) = delete;  // the decoder refers to this frame
    Direction& operator=(const Direction&) = delete;
    void Restart() {
      frame.fill(0);
      decoder.emplace(frame);
    }
    const char* arrow;
    RxFrameBuffer frame{};
    std::optional<FrameDecoder> decoder;
  };

  // Writes the call's line (after the count of repeats before it, if any);
  // the lock stays held for what the call adds.
  std::unique_lock<std::mutex> Call(const std::string& line);
  // A poll's line: only counted when it is the same as the last one.
  void Poll(const std::string& line);
  void Put(std::string_view text);  // lock held
  void PutAt(std::uint32_t tick, std::string_view text);  // lock held
  void EndRepeats();                // lock held
  void Feed(Direction& d, const std::uint8_t* bytes, std::uint32_t n);  // lock held
  void CutOff(Direction& d, const char* why);                            // lock held

  std::unique_ptr<TraceSink> sink_;
  Clock& clock_;
  const std::uint32_t start_;
  std::mutex mu_;
  Direction tx_{"→"};
  Direction rx_{"←"};
  std::string last_poll_;
  std::uint32_t repeats_ = 0;
  std::uint32_t last_repeat_ = 0;  // the tick of the last one counted
};

}  // namespace velmar
