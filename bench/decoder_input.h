// What the frame decoder is measured on: frames as the adapter sends them,
// payloads of 1 to 250 bytes of every value (so escapes occur as they come),
// with a little noise between some frames for the hunt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmar::bench {

// `bytes` bytes of frames; the same bytes on every run.
std::vector<std::uint8_t> DecoderInput(std::size_t bytes);

// Decodes every byte with FrameDecoder; returns the number of good frames.
std::size_t DecodeAll(const std::vector<std::uint8_t>& wire);

// The reference pass: the 8-bit sum of every byte, the least work per byte
// that looks at each one.
std::uint8_t SumAll(const std::vector<std::uint8_t>& wire);

}  // namespace velmar::bench
