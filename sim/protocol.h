// Text helpers of the virtual adapter's loopback protocol, shared by the
// server, the native client and FTD2XX.DLL: hex byte strings, numbers, words,
// and splitting a byte stream into lines. See sim/README.md for the protocol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Hex byte strings are written with HexBytes(data, len, ""): upper case, two
// digits per byte, no separators.
#include "link/hex.h"

namespace velmar::sim {

// Pairs of hex digits (either case); whitespace may separate pairs. False for
// anything else, out then holds nothing useful.
bool FromHex(std::string_view text, std::vector<std::uint8_t>* out);

// Decimal, or hexadecimal with a 0x prefix; the whole text must be the number.
bool ParseNumber(std::string_view text, std::uint32_t* out);

// Words separated by spaces or tabs.
std::vector<std::string_view> SplitWords(std::string_view line);
// What follows the first n words and the blanks after them.
std::string_view RestAfterWords(std::string_view line, std::size_t n);

// Collects received bytes and hands out complete lines without their end
// ("\n", with a "\r" before it removed). A line longer than kMaxLine marks the
// stream as broken.
class LineBuffer {
 public:
  static constexpr std::size_t kMaxLine = 1 << 20;
  void Append(const char* data, std::size_t len) { pending_.append(data, len); }
  bool Next(std::string* line);
  bool broken() const { return pending_.size() > kMaxLine; }
  void Clear() { pending_.clear(); }

 private:
  std::string pending_;
};

}  // namespace velmar::sim
