#include "link/frame.h"

#include <cstring>

namespace velmar {

namespace {

bool IsReserved(std::uint8_t b) {
  return b == kFrameEnd || b == kFrameEscape || b == kFrameStart;
}

}  // namespace

void ClearBuffer(std::uint8_t* buffer, std::size_t last) {
  std::memset(buffer, 0, last + 1);
}

std::uint8_t Checksum(const std::uint8_t* payload, std::size_t len) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < len; ++i) sum = static_cast<std::uint8_t>(sum + payload[i]);
  return static_cast<std::uint8_t>(0 - sum);
}

std::size_t EncodeFrame(const std::uint8_t* payload, std::size_t len, TxFrameBuffer& out) {
  if (len < 1 || len > kMaxPayload) return 0;
  ClearBuffer(out.data(), out.size() - 1);
  out[0] = kFrameStart;
  out[1] = kFrameStart;
  std::size_t k = 2;
  auto put = [&](std::uint8_t b) {
    if (IsReserved(b)) out[k++] = kFrameEscape;
    out[k++] = b;
  };
  for (std::size_t i = 0; i < len; ++i) put(payload[i]);
  put(Checksum(payload, len));
  out[k] = kFrameEnd;
  // The end marker's index plus two: the marker and the trailer byte 00.
  return k + 2;
}

FrameDecoder::FrameDecoder(RxFrameBuffer& frame) : frame_(frame) {
  ClearBuffer(frame_.data(), frame_.size() - 1);
}

FrameDecoder::Result FrameDecoder::Push(std::uint8_t b) {
  if (!in_body_) {
    if (b == kFrameStart) {
      if (++start_count_ == 2) in_body_ = true;
    } else {
      start_count_ = 0;
    }
    return Result::kNeedMore;
  }
  if (!escaped_ && b == kFrameEscape) {
    escaped_ = true;
    return Result::kNeedMore;
  }
  if (!escaped_ && b == kFrameEnd) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < stored_; ++i) sum = static_cast<std::uint8_t>(sum + frame_[i]);
    return sum == 0 ? Result::kGood : Result::kBadChecksum;
  }
  // A body longer than 250 payload bytes plus the checksum cannot be a frame
  // of ours; it is never stored past the buffer and ends the frame as corrupt.
  if (stored_ == frame_.size()) return Result::kOverrun;
  frame_[stored_++] = b;
  escaped_ = false;
  return Result::kNeedMore;
}

}  // namespace velmar
