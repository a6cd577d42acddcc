#include "tray/convert.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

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

// A touch's position and a calibration's offset come out as the x87 unit
// gives them, on every processor: these were taken from it.
TEST(ScaleOffset, RoundsAsTheX87UnitOnEveryProcessor) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::int32_t raw;
    double scale;
    std::int32_t offset, half_even, up;
  };
  const Case cases[] = {
      {6, 700.0 / 75, 50, 6, 7},       // just above a whole number at 64 bits, not at 53
      {5, 380.0 / 100, 50, -31, -31},  // just below
      {20, 700.0 / 210, 50, 17, 17},
      {1, 2.5, 0, 2, 3},   {3, 0.5, 0, 2, 2},  {-5, 0.5, 0, -2, -2},  {-3, 0.5, 0, -2, -1},
      {5, 1e-300, 0, 0, 1}, {5, 1e-300, 1, -1, -1}, {-5, 1e-300, -1, 1, 1},
      {kMax, 1e300, 0, kMax, kMax}, {kMin, 1e300, 5, kMin, kMin}, {7, -1e20, kMin, kMin, kMin},
      {kMax, 1.0, kMin, kMax, kMax}, {kMin, 1.0, kMax, kMin, kMin}, {0, 3.25, -4, 4, 4},
      {3, inf, 0, kMax, kMax}, {-3, inf, 0, kMin, kMin}, {0, inf, 0, 0, 0},
      {1, std::numeric_limits<double>::quiet_NaN(), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.raw) + " x " + std::to_string(c.scale) + " - " + std::to_string(c.offset));
    EXPECT_EQ(ScaleOffsetTo32(c.raw, c.scale, c.offset, Rounding::kHalfEven), c.half_even);
    EXPECT_EQ(ScaleOffsetTo32(c.raw, c.scale, c.offset, Rounding::kUp), c.up);
    EXPECT_EQ(ScaleOffsetEmulated(c.raw, c.scale, c.offset, Rounding::kHalfEven), c.half_even);
    EXPECT_EQ(ScaleOffsetEmulated(c.raw, c.scale, c.offset, Rounding::kUp), c.up);
  }
}

// The integer emulation against the x87 unit itself, over calibration-like
// scales (a target span over a raw span), scales of any bits, and raw values
// and offsets from the panel's range to the 32-bit ends.
TEST(ScaleOffset, EmulationAgreesWithTheX87Unit) {
#if !(defined(__i386__) || defined(__x86_64__))
  GTEST_SKIP() << "no x87 unit here";
#else
  std::mt19937_64 rng(20260101);
  auto pick32 = [&](int kind) -> std::int32_t {
    switch (kind % 3) {
      case 0: return static_cast<std::int32_t>(rng() % 601) - 300;
      case 1: return static_cast<std::int32_t>(rng() % 4001) - 2000;
      default: return static_cast<std::int32_t>(static_cast<std::uint32_t>(rng()));
    }
  };
  for (int i = 0; i < 200000; ++i) {
    const std::int32_t raw = pick32(i);
    const std::int32_t offset = i % 7 == 0 ? 0 : pick32(i / 3);
    double scale = 0;
    switch (i % 4) {
      case 0:
      case 1: {
        const auto span = static_cast<double>(rng() % 255 + 1);
        scale = static_cast<double>(static_cast<std::int64_t>(rng() % 4096) - 2048) / span;
        break;
      }
      case 2: scale = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 160) - 130); break;
      default: {
        const std::uint64_t bits = rng();
        std::memcpy(&scale, &bits, sizeof scale);
        if (!std::isfinite(scale)) scale = 1.0;
      }
    }
    for (Rounding r : {Rounding::kHalfEven, Rounding::kUp}) {
      const std::int32_t x87 = r == Rounding::kUp ? Ceil32(ScaleOffset(raw, scale, offset))
                                                   : RoundHalfEven(ScaleOffset(raw, scale, offset));
      ASSERT_EQ(ScaleOffsetEmulated(raw, scale, offset, r), x87)
          << raw << " x " << scale << " - " << offset << (r == Rounding::kUp ? " up" : " half even");
    }
  }
#endif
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
