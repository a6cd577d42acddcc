#include "tray/convert.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velmar::tray {
namespace {

struct IntCase {
  const char* text;
  std::optional<std::int32_t> value;
};

TEST(StrToInt, AcceptsTheRunTimesIntegerSyntaxOnly) {
  const IntCase cases[] = {
      {"0", 0},          {"42", 42},        {"-7", -7},      {"+5", 5},
      {"  12", 12},      {"$1F", 31},       {"$ff", 255},    {"0x10", 16},
      {"-$10", -16},     {"2147483647", 2147483647},         {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"$FFFFFFFF", -1}, {"2147483648", std::nullopt},       {"$100000000", std::nullopt},
      {"", std::nullopt}, {"  ", std::nullopt}, {"12a", std::nullopt}, {"1 ", std::nullopt},
      {"$", std::nullopt}, {"$-1", std::nullopt}, {"0x", std::nullopt}, {"--1", std::nullopt},
      {"1.5", std::nullopt}, {"$1G", std::nullopt},
  };
  for (const IntCase& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << '"' << c.text << '"';
}

// Both conversions read the same lead: blanks (spaces and tabs), then at
// most one sign, then the number with nothing between.
TEST(SignPrefix, IntegersAndScalesReadTheSameLead) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> integer;
    std::optional<double> scale;
  };
  const Case cases[] = {
      {"\t-3", -3, -3.0},          {" \t+3", 3, 3.0},          {"-3", -3, -3.0},
      {"- 3", std::nullopt, std::nullopt}, {"+-3", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},   {"+", std::nullopt, std::nullopt},
      {"3-", std::nullopt, std::nullopt},  {"\v3", std::nullopt, std::nullopt},
      {"-0", 0, -0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToInt(c.text), c.integer);
    EXPECT_EQ(ParseScale(c.text, "."), c.scale);
  }
}

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
  const std::pair<long double, std::int32_t> cases[] = {
      {0.5L, 0},   {1.5L, 2},     {2.5L, 2},   {3.5L, 4},       {-0.5L, 0}, {-1.5L, -2},
      {-2.5L, -2}, {2.4999L, 2},  {2.5001L, 3}, {-2.5001L, -3}, {7.0L, 7},
      {1e12L, std::numeric_limits<std::int32_t>::max()},
      {-1e12L, std::numeric_limits<std::int32_t>::min()},
  };
  for (auto [value, expected] : cases) EXPECT_EQ(RoundHalfEven(value), expected) << static_cast<double>(value);
  EXPECT_EQ(RoundHalfEven(std::numeric_limits<long double>::quiet_NaN()), 0);
}

TEST(Rounding, CeilingForTheOffsets) {
  EXPECT_EQ(Ceil32(20.0L * (700.0 / 210) - 50), 17);
  EXPECT_EQ(Ceil32(10.0L), 10);
  EXPECT_EQ(Ceil32(-0.5L), 0);
  EXPECT_EQ(Ceil32(-1.2L), -1);
  EXPECT_EQ(Ceil32(16.0000001L), 17);
}

struct FormatCase {
  double value;
  const char* separator;
  const char* text;
};

TEST(FormatScale, GeneralFormatWithFifteenDigitsAndTheRegionalSeparator) {
  const FormatCase cases[] = {
      {700.0 / 210, ",", "3,33333333333333"},
      {700.0 / 210, ".", "3.33333333333333"},
      {2.0, ".", "2"},
      {0.0, ",", "0"},
      {-0.0, ",", "0"},
      {-1.5, ",", "-1,5"},
      {0.1 + 0.2, ".", "0.3"},
      {3.3333, ".", "3.3333"},
      {0.0001, ".", "0.0001"},
      {0.00001, ".", "1E-5"},
      {123456789012345.0, ".", "123456789012345"},
      {1e15, ".", "1E15"},
      {-380.0 / 190, ".", "-2"},
      {2.0 / 3, ",", "0,666666666666667"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(FormatScale(c.value, c.separator), c.text) << c.value;
}

struct ParseCase {
  const char* text;
  const char* separator;
  std::optional<double> value;
};

TEST(ParseScale, RegionalDecimalRoundedToFourPlaces) {
  const ParseCase cases[] = {
      {"3,33333333333333", ",", 3.3333},
      {"3.33333333333333", ".", 3.3333},
      {"3.33333333333333", ",", std::nullopt},
      {"3,33333333333333", ".", std::nullopt},
      {"", ".", std::nullopt},
      {"0", ",", 0.0},
      {"-2,5", ",", -2.5},
      {"1,00005", ",", 1.0},      // tie: to the even 1.0000
      {"1,00015", ",", 1.0002},   // tie: to the even 1.0002
      {"1,000051", ",", 1.0001},  // above the half
      {"-1,00005", ",", -1.0},
      {"1E3", ".", 1000.0},
      {"2.5e-4", ".", 0.0002},
      {"1,5E+2", ",", 150.0},
      {" 7 ", ".", 7.0},
      {",5", ",", 0.5},
      {"5,", ",", 5.0},
      {",", ",", std::nullopt},
      {"abc", ".", std::nullopt},
      {"1e", ".", std::nullopt},
      {"1.2.3", ".", std::nullopt},
      {"1 000", ".", std::nullopt},
      {"922337203685477.5807", ".", 922337203685477.5807},
      {"922337203685477.5808", ".", std::nullopt},
      {"1E300", ".", std::nullopt},
      {"1E-300", ".", 0.0},
  };
  for (const ParseCase& c : cases) {
    std::optional<double> got = ParseScale(c.text, c.separator);
    ASSERT_EQ(got.has_value(), c.value.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.value) << '"' << c.text << '"';
    }
  }
}

TEST(ParseScale, ASavedScaleReadsBackWithinATenThousandth) {
  double scale = 700.0 / 210;
  std::optional<double> back = ParseScale(FormatScale(scale, ","), ",");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, 33333 / 10000.0);
  EXPECT_FALSE(std::signbit(*ParseScale("-0", ".")));
}

}  // namespace
}  // namespace velmar::tray
