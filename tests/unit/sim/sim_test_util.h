// Helpers of the tests over the virtual adapter: a manual clock, frame
// encoding, reading frames back through a velmar::D2xx, and a bounded wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "link/clock.h"
#include "link/d2xx.h"
#include "link/frame.h"
#include "sim/virtual_adapter.h"

namespace velmar::sim::testing {

using Bytes = std::vector<std::uint8_t>;

class ManualClock : public Clock {
 public:
  explicit ManualClock(std::uint32_t start = 0) : now_(start) {}
  std::uint32_t TickCount() override { return now_; }
  void Sleep(std::uint32_t ms) override { now_ += ms; }
  void Set(std::uint32_t ms) { now_ = ms; }

 private:
  std::uint32_t now_;
};

// The frame as the PC writes it, trailer included.
inline Bytes PcFrame(const Bytes& payload) {
  TxFrameBuffer out;
  std::size_t n = EncodeFrame(payload.data(), payload.size(), out);
  return Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

inline FtStatus WriteFrame(D2xx& d2xx, FtHandle h, const Bytes& payload) {
  Bytes wire = PcFrame(payload);
  std::uint32_t written = 0;
  return d2xx.Write(h, wire.data(), static_cast<std::uint32_t>(wire.size()), &written);
}

// A frame read back: the payload of a good frame, or bad set.
struct Frame {
  Bytes payload;
  bool bad = false;
  bool operator==(const Frame&) const = default;
};

// Decodes every byte the driver has queued now into frames.
inline std::vector<Frame> ReadQueued(D2xx& d2xx, FtHandle h) {
  std::vector<Frame> frames;
  std::uint32_t queued = 0;
  if (d2xx.GetQueueStatus(h, &queued) != kFtOk || queued == 0) return frames;
  Bytes bytes(queued);
  std::uint32_t got = 0;
  if (d2xx.Read(h, bytes.data(), queued, &got) != kFtOk) return frames;
  RxFrameBuffer rx;
  std::optional<FrameDecoder> decoder(std::in_place, rx);
  for (std::uint32_t i = 0; i < got; ++i) {
    auto r = decoder->Push(bytes[i]);
    if (r == FrameDecoder::Result::kNeedMore) continue;
    Frame f;
    f.bad = r != FrameDecoder::Result::kGood;
    if (!f.bad) f.payload.assign(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(decoder->stored() - 1));
    frames.push_back(f);
    decoder.emplace(rx);
  }
  return frames;
}

// Waits in real time (bounded) for the next frame; nothing on a time-out or
// a driver error.
inline std::optional<Frame> ReadFrameWithin(D2xx& d2xx, FtHandle h, std::chrono::milliseconds limit) {
  RxFrameBuffer rx;
  FrameDecoder decoder(rx);
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::uint32_t queued = 0;
    if (d2xx.GetQueueStatus(h, &queued) != kFtOk) break;
    if (queued == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    std::uint8_t b = 0;
    std::uint32_t got = 0;
    if (d2xx.Read(h, &b, 1, &got) != kFtOk || got != 1) break;
    auto r = decoder.Push(b);
    if (r == FrameDecoder::Result::kGood) {
      return Frame{Bytes(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(decoder.stored() - 1)), false};
    }
    if (r != FrameDecoder::Result::kNeedMore) return Frame{{}, true};
  }
  return std::nullopt;
}

// Waits in real time for cond, polling every millisecond; false after the
// time-out. The bound is generous: a passing test waits only as long as it must.
template <typename Cond>
bool WaitFor(Cond cond, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The adapter's line is set up since its last open: its ResetDevice has
// emptied the receive queue, so a test's report that goes in once this holds
// is never lost with it. (A link thread raises LinkOpen only after the set-up.)
inline bool LineSetUp(const VirtualAdapter& adapter) {
  const std::vector<DriverCall> calls = adapter.Calls();
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->text.rfind("SetTimeouts ", 0) == 0) return true;
    if (it->text.rfind("OpenEx ", 0) == 0) return false;
  }
  return false;
}

}  // namespace velmar::sim::testing
