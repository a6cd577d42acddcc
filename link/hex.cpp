#include "link/hex.h"

namespace velmar {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

std::string Hex2(std::uint8_t byte) { return {kDigits[byte >> 4], kDigits[byte & 0x0F]}; }

std::string HexBytes(const void* data, std::size_t n, std::string_view separator) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::string s;
  s.reserve(n * (2 + separator.size()));
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += separator;
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 0x0F];
  }
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::uint32_t> HexValue(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return value;
}

}  // namespace velmar
