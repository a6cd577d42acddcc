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

std::optional<std::uint8_t> HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

std::optional<std::uint32_t> HexValue(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    const std::optional<std::uint8_t> d = HexDigit(c);
    if (!d) return std::nullopt;
    value = value * 16 + *d;
  }
  return value;
}

}  // namespace velmar
