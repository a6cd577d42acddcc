// Number conversions of the tray service, independent of the C locale and of
// the platform's long and wchar_t widths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmar::tray {

// The run time's integer syntax: optional leading blanks, an optional sign,
// then decimal digits, or hexadecimal digits after "$" or "0x". Nothing may
// follow. A decimal value must fit 32 bits signed; a hexadecimal one may use
// all 32 bits ($FFFFFFFF is −1). Empty text or anything else: no value.
std::optional<std::int32_t> StrToInt(std::string_view text);

// raw × scale − offset in 80-bit extended precision: the product and the
// difference are each rounded to a 64-bit mantissa, whatever precision the
// calling thread's x87 unit was left at.
long double ScaleOffset(std::int32_t raw, double scale, std::int32_t offset);

// How a touch's scaled position becomes a whole number.
enum class Rounding { kHalfEven, kUp };

// ScaleOffset(raw, scale, offset) to a whole number, halves to the even
// neighbour (a touch's position) or up (a calibration's offset), held within
// the 32-bit signed range; the same on every processor. Where long double is
// not the x87 unit's 80-bit format (ARM), ScaleOffsetEmulated.
std::int32_t ScaleOffsetTo32(std::int32_t raw, double scale, std::int32_t offset, Rounding rounding);
// The same on 64-bit integers alone, rounded as the x87 unit rounds: the
// exact product to a 64-bit mantissa, ties to even, then the exact
// difference likewise.
std::int32_t ScaleOffsetEmulated(std::int32_t raw, double scale, std::int32_t offset, Rounding rounding);

// Nearest integer, halves to the even neighbour, held within the 32-bit
// signed range (NaN gives 0).
std::int32_t RoundHalfEven(long double value);
// Smallest integer not below value, held within the 32-bit signed range.
std::int32_t Ceil32(long double value);

// A scale as stored: general format, up to 15 significant digits, with the
// given decimal separator ("3,33333333333333"); "0" for zero.
std::string FormatScale(double value, std::string_view separator);

// A stored scale read back: a decimal number in the given regional format
// (optional blanks around it, optional sign, digits with at most one
// separator, optional exponent), rounded to 4 decimal places with halves to
// the even neighbour. No value when the text is not such a number or lies
// beyond ±922337203685477.5807.
std::optional<double> ParseScale(std::string_view text, std::string_view separator);

// A stored scale as the settings read it: in the regional format, or else
// with "." or "," as its decimal separator, so that a scale written before a
// change of regional format still reads.
std::optional<double> ReadScale(std::string_view text, std::string_view separator);

}  // namespace velmar::tray
