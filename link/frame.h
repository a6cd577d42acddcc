// Adapter frame codec: 0F 0F, payload, checksum, 04, with 05 escaping any
// payload or checksum byte equal to 04, 05 or 0F. Pure functions over bytes:
// no driver, no thread, no platform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmar {

inline constexpr std::uint8_t kFrameStart = 0x0F;
inline constexpr std::uint8_t kFrameEnd = 0x04;
inline constexpr std::uint8_t kFrameEscape = 0x05;

inline constexpr std::size_t kMaxPayload = 250;
// RxFrame: payload, checksum byte, zeros; indices 0..250.
inline constexpr std::size_t kRxFrameSize = kMaxPayload + 1;
// 2 start + 2 x 250 payload + 2 checksum + 1 end + 1 trailer.
inline constexpr std::size_t kMaxEncodedFrame = 2 + 2 * kMaxPayload + 2 + 1 + 1;

using RxFrameBuffer = std::array<std::uint8_t, kRxFrameSize>;
using TxFrameBuffer = std::array<std::uint8_t, kMaxEncodedFrame>;

// Zero-fills buffer[0..last], that is last + 1 bytes.
void ClearBuffer(std::uint8_t* buffer, std::size_t last);

// 0 minus the 8-bit sum of the bytes.
std::uint8_t Checksum(const std::uint8_t* payload, std::size_t len);

// Encodes one frame as the PC sends it, trailer byte 00 included, into out
// (zero-filled first). Returns the number of bytes to write, or 0 without
// touching out when len is outside 1..250.
std::size_t EncodeFrame(const std::uint8_t* payload, std::size_t len, TxFrameBuffer& out);

// Incremental decoder over received bytes. It hunts for 0F 0F, then stores the
// unescaped body into the frame buffer until an unescaped 04.
class FrameDecoder {
 public:
  enum class Result {
    kNeedMore,     // byte consumed, frame not complete
    kGood,         // end marker seen, payload + checksum sum to 0
    kBadChecksum,  // end marker seen, sum is not 0 (the body stays in the buffer)
    kOverrun,      // a 252nd body byte arrived: the frame cannot be a valid one
  };

  // Starts afresh on a zero-filled frame: hunting, escape clear, count 0.
  explicit FrameDecoder(RxFrameBuffer& frame);
  // Here in the header, so that a caller's loop over bytes inlines it.
  Result Push(std::uint8_t byte) {
    if (!in_body_) {
      if (byte == kFrameStart) {
        if (++start_count_ == 2) in_body_ = true;
      } else {
        start_count_ = 0;
      }
      return Result::kNeedMore;
    }
    if (!escaped_) {
      if (byte == kFrameEscape) {
        escaped_ = true;
        return Result::kNeedMore;
      }
      // The sum of the stored bytes is kept as they come.
      if (byte == kFrameEnd) return sum_ == 0 ? Result::kGood : Result::kBadChecksum;
    }
    // A body longer than 250 payload bytes plus the checksum cannot be a
    // frame of ours; it is never stored past the buffer and ends the frame as
    // corrupt.
    if (stored_ == frame_.size()) return Result::kOverrun;
    frame_[stored_++] = byte;
    sum_ = static_cast<std::uint8_t>(sum_ + byte);
    escaped_ = false;
    return Result::kNeedMore;
  }
  // Bytes stored in the body so far (payload plus checksum once complete).
  std::size_t stored() const { return stored_; }

  // The bytes that bring a decoder in this state back to rest (hunting, no
  // start marker counted) without it ever taking them for a good frame: after
  // a lone start marker a 00; inside a body the end marker, after one
  // unescaped byte that completes an escape, and another if that is what
  // keeps the checksum from coming out right. A start marker would be no help
  // here: inside a body it is stored like any byte. Writes at most
  // kMaxClosing bytes into out and returns their count, 0 when at rest.
  static constexpr std::size_t kMaxClosing = 3;
  std::size_t Closing(std::array<std::uint8_t, kMaxClosing>& out) const;

 private:
  RxFrameBuffer& frame_;
  int start_count_ = 0;
  bool in_body_ = false;
  bool escaped_ = false;
  std::size_t stored_ = 0;
  std::uint8_t sum_ = 0;  // of the stored bytes, modulo 256
};

}  // namespace velmar
