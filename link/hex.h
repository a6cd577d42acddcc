// Hexadecimal digits as both programs, the trace and the virtual adapter
// write and read them: upper case out, either case in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// A byte as exactly two upper-case digits: 0x0C is "0C".
std::string Hex2(std::uint8_t byte);

// Bytes as upper-case pairs with `separator` between them: "0F 0F F5 01"
// with the default, "0F0FF501" with "".
std::string HexBytes(const void* data, std::size_t n, std::string_view separator = " ");
inline std::string HexBytes(const std::vector<std::uint8_t>& bytes, std::string_view separator = " ") {
  return HexBytes(bytes.data(), bytes.size(), separator);
}

// The value of one digit of either case; none for any other character.
std::optional<std::uint8_t> HexDigit(char c);

// One to eight digits of either case, nothing else: no value for empty
// text, a ninth digit or any other character.
std::optional<std::uint32_t> HexValue(std::string_view digits);

}  // namespace velmar
