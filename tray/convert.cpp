#include "tray/convert.h"

#include <algorithm>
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
      const std::optional<std::uint8_t> d = HexDigit(text[i]);
      if (!d) return std::nullopt;
      value = value * 16 + *d;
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
  [[maybe_unused]] ExtendedPrecision extended;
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

namespace {

// An unsigned 128-bit number from two halves (32-bit ARM has no __int128).
struct U128 {
  std::uint64_t hi = 0, lo = 0;
};

int BitLength(std::uint64_t v) {
  int n = 0;
  for (; v != 0; v >>= 1) ++n;
  return n;
}
int BitLength(U128 v) { return v.hi != 0 ? 64 + BitLength(v.hi) : BitLength(v.lo); }
bool Less(U128 a, U128 b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
bool Equal(U128 a, U128 b) { return a.hi == b.hi && a.lo == b.lo; }
U128 Add(U128 a, U128 b) {
  U128 r{a.hi + b.hi, a.lo + b.lo};
  if (r.lo < a.lo) ++r.hi;
  return r;
}
U128 Sub(U128 a, U128 b) {  // a ≥ b
  U128 r{a.hi - b.hi, a.lo - b.lo};
  if (a.lo < b.lo) --r.hi;
  return r;
}
U128 ShiftLeft(U128 v, int s) {
  if (s == 0) return v;
  if (s >= 128) return {};
  if (s >= 64) return {v.lo << (s - 64), 0};
  return {(v.hi << s) | (v.lo >> (64 - s)), v.lo << s};
}
U128 ShiftRight(U128 v, int s) {
  if (s == 0) return v;
  if (s >= 128) return {};
  if (s >= 64) return {0, v.hi >> (s - 64)};
  return {v.hi >> s, (v.lo >> s) | (v.hi << (64 - s))};
}
// The bits below 2^s of v.
U128 LowBits(U128 v, int s) { return s >= 128 ? v : Sub(v, ShiftLeft(ShiftRight(v, s), s)); }
U128 Multiply(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  U128 r{a1 * b1, a0 * b0};
  r = Add(r, ShiftLeft(U128{0, a0 * b1}, 32));
  return Add(r, ShiftLeft(U128{0, a1 * b0}, 32));
}

// ±mant × 2^exp, mant below 2^64: the x87 unit's extended values.
struct Extended {
  bool negative = false;
  std::uint64_t mant = 0;
  int exp = 0;
};

// ±v × 2^exp rounded to 64 significant bits, ties to even.
Extended Round64(bool negative, U128 v, int exp) {
  const int excess = BitLength(v) - 64;
  if (excess > 0) {
    U128 q = ShiftRight(v, excess);
    const U128 rest = LowBits(v, excess), half = ShiftLeft(U128{0, 1}, excess - 1);
    if (Less(half, rest) || (Equal(rest, half) && (q.lo & 1) != 0)) q = Add(q, U128{0, 1});
    exp += excess;
    if (q.hi != 0) {  // 2^64: carried out of the mantissa
      q = ShiftRight(q, 1);
      ++exp;
    }
    v = q;
  }
  return {negative, v.lo, exp};
}

// v to a whole number, held within the 32-bit signed range.
std::int32_t ToInt32(Extended v, Rounding rounding) {
  if (v.mant == 0) return 0;
  if (BitLength(v.mant) + v.exp > 33) return Clamp32(v.negative ? -1e10L : 1e10L);
  std::int64_t whole = 0;
  if (v.exp >= 0) {
    whole = static_cast<std::int64_t>(v.mant << v.exp);
  } else {
    const int s = std::min(-v.exp, 127);  // from 2^-65 on, below a half either way
    const U128 value{0, v.mant};
    const U128 q = ShiftRight(value, s), rest = LowBits(value, s), half = ShiftLeft(U128{0, 1}, s - 1);
    whole = static_cast<std::int64_t>(q.lo);
    if (rounding == Rounding::kUp) {
      if (!v.negative && (rest.hi | rest.lo) != 0) ++whole;
    } else if (Less(half, rest) || (Equal(rest, half) && (whole & 1) != 0)) {
      ++whole;
    }
  }
  return Clamp32(static_cast<long double>(v.negative ? -whole : whole));
}

std::int32_t Round32(long double value, Rounding rounding) {
  return rounding == Rounding::kUp ? Ceil32(value) : RoundHalfEven(value);
}

}  // namespace

std::int32_t ScaleOffsetEmulated(std::int32_t raw, double scale, std::int32_t offset, Rounding rounding) {
  // An infinite or NaN scale gives an infinity or NaN in any precision.
  if (!std::isfinite(scale)) return Round32(static_cast<long double>(raw) * scale - offset, rounding);
  int exp = 0;
  const double fraction = std::frexp(std::fabs(scale), &exp);  // scale = ±m × 2^(exp − 53)
  const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const std::uint64_t magnitude = raw < 0 ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
  const Extended product = Round64((raw < 0) != std::signbit(scale), Multiply(magnitude, m), exp - 53);

  Extended difference = product;
  const std::uint64_t off = offset < 0 ? 0 - static_cast<std::uint64_t>(offset) : static_cast<std::uint64_t>(offset);
  const bool term_negative = offset > 0;  // the sign of −offset
  if (offset == 0) {
  } else if (product.mant == 0) {
    difference = {term_negative, off, 0};
  } else if (BitLength(product.mant) + product.exp <= 33) {
    // Beyond 2^33 the difference is held at the range's end either way.
    // Below it, both terms in units of 2^-90: the offset exactly, the
    // product exactly or with its bits below 2^-90 folded into a sticky
    // lowest bit. The offset is at least 1, so the difference's 64th bit
    // lies far above that bit, which then only breaks a would-be tie.
    constexpr int kFraction = 90;
    U128 a{0, product.mant};
    if (product.exp + kFraction >= 0) {
      a = ShiftLeft(a, product.exp + kFraction);
    } else {
      const int s = -(product.exp + kFraction);
      const U128 rest = LowBits(a, s);
      a = ShiftRight(a, s);
      if ((rest.hi | rest.lo) != 0) a.lo |= 1;
    }
    const U128 b = ShiftLeft(U128{0, off}, kFraction);
    if (product.negative == term_negative) {
      difference = Round64(term_negative, Add(a, b), -kFraction);
    } else if (Less(a, b)) {
      difference = Round64(term_negative, Sub(b, a), -kFraction);
    } else {
      difference = Round64(product.negative, Sub(a, b), -kFraction);
    }
  }
  return ToInt32(difference, rounding);
}

std::int32_t ScaleOffsetTo32(std::int32_t raw, double scale, std::int32_t offset, Rounding rounding) {
#if defined(__i386__) || defined(__x86_64__)
  return Round32(ScaleOffset(raw, scale, offset), rounding);
#else
  return ScaleOffsetEmulated(raw, scale, offset, rounding);
#endif
}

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
