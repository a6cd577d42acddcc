#include "tray/convert.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "link/hex.h"

namespace velmar::tray {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The position of the first character from `at` on that is not a blank.
std::size_t SkipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// Takes one "+" or "-" at `at`, if there is one; true when it was "-".
bool TakeSign(std::string_view text, std::size_t& at) {
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
  return text[at++] == '-';
}

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t Clamp32(long double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<long double>(kInt32Min)) return static_cast<std::int32_t>(kInt32Min);
  if (value >= static_cast<long double>(kInt32Max)) return static_cast<std::int32_t>(kInt32Max);
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<std::int32_t> StrToInt(std::string_view text) {
  std::size_t i = SkipBlanks(text, 0);
  const bool negative = TakeSign(text, i);
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == text.size()) return std::nullopt;

  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    if (hex) {
      int d = HexDigit(text[i]);
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint64_t>(d);
      if (value > 0xFFFFFFFFull) return std::nullopt;
    } else {
      if (!IsDigit(text[i])) return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
      if (value > static_cast<std::uint64_t>(kInt32Max) + 1) return std::nullopt;
    }
  }
  if (hex) {
    auto bits = static_cast<std::uint32_t>(value);
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }
  std::int64_t signed_value = negative ? -static_cast<std::int64_t>(value)
                                       : static_cast<std::int64_t>(value);
  if (signed_value < kInt32Min || signed_value > kInt32Max) return std::nullopt;
  return static_cast<std::int32_t>(signed_value);
}

namespace {

// The x87 unit rounds each result to the precision its control word selects,
// and the Windows run time starts 32-bit programs at 53 bits, which makes
// long double no more precise than double. This selects 64 bits for the life
// of the object and then restores the caller's setting.
class ExtendedPrecision {
 public:
#if defined(__i386__) || defined(__x86_64__)
  ExtendedPrecision() {
    __asm__ volatile("fnstcw %0" : "=m"(saved_) : : "memory");
    const std::uint16_t extended = saved_ | 0x0300;  // precision control: 64 bits
    __asm__ volatile("fldcw %0" : : "m"(extended) : "memory");
  }
  ~ExtendedPrecision() { __asm__ volatile("fldcw %0" : : "m"(saved_) : "memory"); }

 private:
  std::uint16_t saved_ = 0;
#endif
};

}  // namespace

long double ScaleOffset(std::int32_t raw, double scale, std::int32_t offset) {
  ExtendedPrecision extended;
  // Through memory, so that the arithmetic stays between the control word's
  // changes.
  volatile long double product = static_cast<long double>(raw) * static_cast<long double>(scale);
  volatile long double result = product - static_cast<long double>(offset);
  return result;
}

std::int32_t RoundHalfEven(long double value) {
  if (std::isnan(value)) return 0;
  long double floor = std::floor(value);
  long double diff = value - floor;
  long double result = floor;
  if (diff > 0.5L) {
    result = floor + 1;
  } else if (diff == 0.5L) {
    // A tie: take the even one of floor and floor + 1.
    result = std::fmod(floor, 2.0L) == 0 ? floor : floor + 1;
  }
  return Clamp32(result);
}

std::int32_t Ceil32(long double value) { return Clamp32(std::ceil(value)); }

std::string FormatScale(double value, std::string_view separator) {
  if (value == 0 || !std::isfinite(value)) return "0";
  // 15 significant digits, correctly rounded, independent of any locale.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (IsDigit(c)) digits += c;
  int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = value < 0 ? "-" : "";
  // Digits left of the point: exponent + 1. Fixed notation while that is 1..15
  // or the value is at least 0.0001; scientific otherwise.
  int left = exponent + 1;
  if (left > 15 || left < -3) {
    out += digits[0];
    if (digits.size() > 1) {
      out += separator;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
  }
  if (left > 0) {
    auto n = static_cast<std::size_t>(left);
    if (digits.size() <= n) {
      out += digits + std::string(n - digits.size(), '0');
    } else {
      out += digits.substr(0, n);
      out += separator;
      out += digits.substr(n);
    }
  } else {
    out += "0";
    out += separator;
    out += std::string(static_cast<std::size_t>(-left), '0');
    out += digits;
  }
  return out;
}

std::optional<double> ParseScale(std::string_view text, std::string_view separator) {
  std::size_t i = SkipBlanks(text, 0);
  const bool negative = TakeSign(text, i);
  // Mantissa as a digit string and a power of ten: value = digits × 10^exp10.
  std::string digits;
  long exp10 = 0;
  bool any_digit = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    any_digit = true;
    if (!(digits.empty() && text[i] == '0')) digits += text[i];
  }
  if (!separator.empty() && text.substr(i, separator.size()) == separator) {
    i += separator.size();
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      any_digit = true;
      if (!(digits.empty() && text[i] == '0')) digits += text[i];
      --exp10;
    }
  }
  if (!any_digit) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool exp_negative = TakeSign(text, i);
    if (i == text.size() || !IsDigit(text[i])) return std::nullopt;
    long e = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
      if (e < 100000) e = e * 10 + (text[i] - '0');
    exp10 += exp_negative ? -e : e;
  }
  if (SkipBlanks(text, i) != text.size()) return std::nullopt;
  if (digits.empty()) return 0.0;

  // Scale to units of 0.0001 and round the dropped digits, halves to even.
  long shift = exp10 + 4;
  constexpr std::uint64_t kMaxUnits = 9223372036854775807ull;
  std::string kept = digits;
  std::string dropped;
  if (shift >= 0) {
    if (static_cast<long>(digits.size()) + shift > 19) return std::nullopt;
    kept += std::string(static_cast<std::size_t>(shift), '0');
  } else {
    auto drop = static_cast<std::size_t>(-shift);
    if (drop >= digits.size()) {
      dropped = std::string(drop - digits.size(), '0') + digits;
      kept.clear();
    } else {
      kept = digits.substr(0, digits.size() - drop);
      dropped = digits.substr(digits.size() - drop);
    }
  }
  if (kept.size() > 19) return std::nullopt;
  std::uint64_t units = 0;
  for (char c : kept) {
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (units > (kMaxUnits - d) / 10) return std::nullopt;
    units = units * 10 + d;
  }
  if (!dropped.empty()) {
    bool up = false;
    if (dropped[0] > '5') {
      up = true;
    } else if (dropped[0] == '5') {
      bool rest_nonzero = dropped.find_first_not_of('0', 1) != std::string::npos;
      up = rest_nonzero || (units % 2 == 1);
    }
    if (up) {
      if (units == kMaxUnits) return std::nullopt;
      ++units;
    }
  }
  if (units == 0) return 0.0;
  double result = static_cast<double>(units) / 10000.0;
  return negative ? -result : result;
}

std::optional<double> ReadScale(std::string_view text, std::string_view separator) {
  if (auto scale = ParseScale(text, separator)) return scale;
  for (std::string_view other : {".", ","}) {
    if (other == separator) continue;
    if (auto scale = ParseScale(text, other)) return scale;
  }
  return std::nullopt;
}

}  // namespace velmar::tray
