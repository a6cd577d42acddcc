// Relay texts: the catalogue as built, and received texts taken apart by
// position, malformed ones included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/relay_text.h"

namespace velmar::relay {
namespace {

TEST(RelayBuild, TheCountLeadsAndAgreesWithTheLength) {
  const std::uint8_t report[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  const std::pair<std::string, const char*> cases[] = {
      {Build(kVersionRequest, {}), "02B1"},
      {Build(kLinkEnabled, {0x00}), "03B000"},
      {Build(kLinkEnabled, {0x01}), "03B001"},
      {Build(kBeep, {0x0C}), "03F00C"},
      {Build(0xA1, {0x84, 0x02}), "04A18402"},
      {Build(0xA3, {0x7F}), "03A37F"},
      {Build(0xA9, report, 6), "08A9112233445566"},
      {Build(kVersion, {0x03, 0x0C}), "04AF030C"},
      {Build(kLinkState, {0x01}), "03A501"},
      {Build(kLinkState, {0x00}), "03A500"},
  };
  for (const auto& [built, want] : cases) {
    EXPECT_EQ(built, want);
    EXPECT_EQ(CountOf(built), std::stoi(built.substr(0, 2), nullptr, 16)) << built;
  }
}

TEST(RelayBuild, TheFixedTextsAreTheBuiltOnes) {
  EXPECT_EQ(kAskVersion, Build(kVersionRequest, {}));
  EXPECT_EQ(kReleaseAdapter, Build(kLinkEnabled, {0x00}));
  EXPECT_EQ(kReclaimAdapter, Build(kLinkEnabled, {0x01}));
  EXPECT_EQ(kLinkOpened, Build(kLinkState, {0x01}));
  EXPECT_EQ(kLinkClosed, Build(kLinkState, {0x00}));
  EXPECT_EQ(std::string(kReleaseAdapter.substr(4)), kRelease);
  EXPECT_EQ(std::string(kReclaimAdapter.substr(4)), kReclaim);
}

TEST(RelayParse, ByPositionWhateverTheCountSays) {
  struct Case {
    std::string text;
    bool parsed;
    const char* count;
    const char* command;
    std::string first;   // Argument(0)
    std::string second;  // Argument(1)
  };
  const Case cases[] = {
      {"04AF030C", true, "04", "AF", "03", "0C"},
      {"02B1", true, "02", "B1", "", ""},
      {"03B000", true, "03", "B0", "00", ""},
      {"04AF030", true, "04", "AF", "03", "0"},
      {"04AF0", true, "04", "AF", "0", ""},
      {"04AF030C99", true, "04", "AF", "03", "0C"},
      {"FFB1", true, "FF", "B1", "", ""},
      {"XXaf 3-C", true, "XX", "af", " 3", "-C"},
      {std::string("03F0\0" "1", 6), true, "03", "F0", std::string("\0" "1", 2), ""},
      {"04A", false, "", "", "", ""},
      {"", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Parsed> p = Parse(c.text);
    ASSERT_EQ(p.has_value(), c.parsed);
    if (!p) continue;
    EXPECT_EQ(p->count, c.count);
    EXPECT_EQ(p->command, c.command);
    EXPECT_EQ(p->rest, c.text.substr(4));
    EXPECT_EQ(p->Argument(0), c.first);
    EXPECT_EQ(p->Argument(1), c.second);
  }
}

TEST(RelayParse, CommandsCompareCharacterForCharacter) {
  EXPECT_TRUE(Parse("02B1")->Is(kVersionRequest));
  EXPECT_FALSE(Parse("02b1")->Is(kVersionRequest));
  EXPECT_FALSE(Parse("02Bl")->Is(kVersionRequest));
  EXPECT_TRUE(Parse("04AF030C")->Is(kVersion));
  EXPECT_FALSE(Parse("04Af030C")->Is(kVersion));
  EXPECT_FALSE(Parse("03B000")->Is(kVersionRequest));
}

}  // namespace
}  // namespace velmar::relay
