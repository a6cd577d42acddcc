// The hex digits of every text: two upper-case digits a byte out, either
// case in.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/hex.h"

namespace velmar {
namespace {

TEST(Hex2, TwoUpperCaseDigits) {
  EXPECT_EQ(Hex2(0x00), "00");
  EXPECT_EQ(Hex2(0x0C), "0C");
  EXPECT_EQ(Hex2(0xAF), "AF");
  EXPECT_EQ(Hex2(0xFF), "FF");
}

TEST(HexBytes, PairsWithTheSeparatorBetweenOnly) {
  const std::vector<std::uint8_t> poll = {0x0F, 0x0F, 0xF5, 0x01};
  EXPECT_EQ(HexBytes(poll), "0F 0F F5 01");
  EXPECT_EQ(HexBytes(poll, ""), "0F0FF501");
  EXPECT_EQ(HexBytes(poll.data(), 1), "0F");
  EXPECT_EQ(HexBytes(poll.data(), 0), "");
  EXPECT_EQ(HexBytes(std::vector<std::uint8_t>{0xab, 0x00}, ", "), "AB, 00");
}

TEST(HexValue, OneToEightDigitsOfEitherCase) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"0", 0},           {"0C", 12},          {"0c", 12},          {"fF", 255},
      {"FFFFFFFF", 0xFFFFFFFFu},               {"000000001", std::nullopt},
      {"", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"-1", std::nullopt},
      {"+1", std::nullopt}, {"G", std::nullopt}, {"$1", std::nullopt}, {"0x1", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(HexValue(text), value) << '"' << text << '"';
}

TEST(HexDigit, EdgesOfTheThreeRanges) {
  constexpr std::nullopt_t kNone = std::nullopt;
  const std::pair<char, std::optional<std::uint8_t>> cases[] = {
      {'0', 0},     {'9', 9},      {'A', 10},    {'F', 15},    {'a', 10},      {'f', 15},
      {'/', kNone}, {':', kNone},  {'@', kNone}, {'G', kNone}, {'`', kNone},   {'g', kNone},
      {' ', kNone}, {'\0', kNone}, {'x', kNone}, {'$', kNone}, {'\xC0', kNone}, {'\xB0', kNone},
  };
  for (auto [c, value] : cases) EXPECT_EQ(HexDigit(c), value) << static_cast<int>(c);
}

}  // namespace
}  // namespace velmar
