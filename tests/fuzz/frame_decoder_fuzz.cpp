// Feeds arbitrary received bytes to the frame decoder, frame after frame, and
// checks what every caller relies on: nothing is stored past RxFrame, a good
// frame sums to zero, and its payload encodes and decodes back to itself.
// Where the bytes end, the frame is cut: its closing brings the decoder back
// to rest without ever ending in a good frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "link/frame.h"

using velmar::FrameDecoder;

static void Check(bool ok) {
  if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmar::RxFrameBuffer frame;
  auto decoder = std::make_unique<FrameDecoder>(frame);
  for (std::size_t i = 0; i < size; ++i) {
    const FrameDecoder::Result r = decoder->Push(data[i]);
    Check(decoder->stored() <= frame.size());
    if (r == FrameDecoder::Result::kNeedMore) continue;
    if (r == FrameDecoder::Result::kGood) {
      const std::size_t n = decoder->stored();
      std::uint8_t sum = 0;
      for (std::size_t j = 0; j < n; ++j) sum = static_cast<std::uint8_t>(sum + frame[j]);
      Check(sum == 0);
      for (std::size_t j = n; j < frame.size(); ++j) Check(frame[j] == 0);
      if (n >= 2) {
        velmar::TxFrameBuffer wire;
        const std::size_t len = velmar::EncodeFrame(frame.data(), n - 1, wire);
        Check(len >= n + 4 && len <= velmar::kMaxEncodedFrame);
        velmar::RxFrameBuffer again;
        FrameDecoder redo(again);
        FrameDecoder::Result rr = FrameDecoder::Result::kNeedMore;
        for (std::size_t j = 0; j < len && rr == FrameDecoder::Result::kNeedMore; ++j)
          rr = redo.Push(wire[j]);
        Check(rr == FrameDecoder::Result::kGood);
        Check(std::memcmp(again.data(), frame.data(), frame.size()) == 0);
      }
    }
    decoder = std::make_unique<FrameDecoder>(frame);
  }
  std::array<std::uint8_t, FrameDecoder::kMaxClosing> closing;
  const std::size_t n = decoder->Closing(closing);
  Check(n <= closing.size());
  FrameDecoder::Result r = FrameDecoder::Result::kNeedMore;
  for (std::size_t i = 0; i < n && r == FrameDecoder::Result::kNeedMore; ++i) r = decoder->Push(closing[i]);
  Check(r != FrameDecoder::Result::kGood);
  if (r == FrameDecoder::Result::kNeedMore) Check(decoder->Closing(closing) == 0);
  return 0;
}
