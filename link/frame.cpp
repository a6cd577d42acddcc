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

std::size_t FrameDecoder::Closing(std::array<std::uint8_t, kMaxClosing>& out) const {
  if (!in_body_) {
    if (start_count_ == 0) return 0;
    out[0] = 0x00;
    return 1;
  }
  std::size_t n = 0;
  std::uint8_t sum = sum_;
  // 01 is no marker, so it is stored as it is; a body already full ends as
  // an overrun at it, which brings the decoder to rest just as well.
  if (escaped_) {
    out[n++] = 0x01;
    sum = static_cast<std::uint8_t>(sum + 0x01);
  }
  if (sum == 0) out[n++] = 0x01;
  out[n++] = kFrameEnd;
  return n;
}

}  // namespace velmar
