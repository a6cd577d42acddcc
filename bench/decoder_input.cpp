#include "bench/decoder_input.h"

#include <optional>
#include <random>

#include "link/frame.h"

namespace velmar::bench {

std::vector<std::uint8_t> DecoderInput(std::size_t bytes) {
  std::mt19937 random(12345);
  std::vector<std::uint8_t> wire;
  wire.reserve(bytes + kMaxEncodedFrame);
  std::uint8_t payload[kMaxPayload];
  while (wire.size() < bytes) {
    const std::size_t len = 1 + random() % kMaxPayload;
    for (std::size_t i = 0; i < len; ++i) payload[i] = static_cast<std::uint8_t>(random());
    TxFrameBuffer frame;
    const std::size_t n = EncodeFrame(payload, len, frame);
    // The adapter's frames carry no trailer byte; now and then a stray byte
    // stands in its place.
    wire.insert(wire.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n - 1));
    if (random() % 8 == 0) wire.push_back(static_cast<std::uint8_t>(random()));
  }
  wire.resize(bytes);  // the last frame may be cut short, as on a real line
  return wire;
}

std::size_t DecodeAll(const std::vector<std::uint8_t>& wire) {
  RxFrameBuffer frame;
  std::size_t good = 0;
  // A fresh decoder for every frame, as the link thread's ReadFrame starts one.
  std::optional<FrameDecoder> decoder(std::in_place, frame);
  for (std::uint8_t b : wire) {
    const FrameDecoder::Result r = decoder->Push(b);
    if (r == FrameDecoder::Result::kNeedMore) continue;
    if (r == FrameDecoder::Result::kGood) ++good;
    decoder.emplace(frame);
  }
  return good;
}

std::uint8_t SumAll(const std::vector<std::uint8_t>& wire) {
  return static_cast<std::uint8_t>(0 - Checksum(wire.data(), wire.size()));
}

}  // namespace velmar::bench
