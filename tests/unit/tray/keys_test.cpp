#include "tray/keys.h"

#include <gtest/gtest.h>

namespace velmar::tray {
namespace {

TEST(KeyToStr, NamesOnlyTheAssignableKeys) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0x1B, "Esc"}, {0x25, "Left"}, {0x26, "Up"},  {0x27, "Right"}, {0x28, "Down"},
      {0x30, "0"},   {0x39, "9"},    {0x3A, ":"},   {0x40, "@"},     {0x41, "A"},
      {0x5A, "Z"},   {0x5B, "["},    {0x5C, "\\"},  {0x5F, "_"},     {0x70, "F1"},
      {0x74, "F5"},  {0x7B, "F12"},  {0x00, ""},    {0x09, ""},      {0x0D, ""},
      {0x20, ""},    {0x24, ""},     {0x2D, ""},    {0x2F, ""},      {0x60, ""},
      {0x6F, ""},    {0x7C, ""},     {0x80, ""},    {0xBA, ""},      {0x130, ""},
  };
  for (auto [code, name] : cases) EXPECT_EQ(KeyToStr(code), name) << std::hex << code;
}

TEST(StatToStr, PrefixOrderIsAlwaysCtrlShiftAlt) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0, ""},           {1, "CTRL+"},        {2, "SHIFT+"},           {4, "ALT+"},
      {3, "CTRL+SHIFT+"}, {5, "CTRL+ALT+"},   {7, "CTRL+SHIFT+ALT+"}, {8, ""},
      {0xF9, "CTRL+"},    {0xFF, "CTRL+SHIFT+ALT+"},
  };
  for (auto [flags, text] : cases) EXPECT_EQ(StatToStr(flags), text) << int(flags);
}

TEST(ShiftStat, TakesCtrlShiftAlt) {
  EXPECT_EQ(ShiftStat({}), 0);
  EXPECT_EQ(ShiftStat({.ctrl = true}), ModCtrl);
  EXPECT_EQ(ShiftStat({.ctrl = true, .shift = true, .alt = true}), 7);
  EXPECT_EQ(ShiftStat({.alt = true}), ModAlt);
}

TEST(KeyTable, MatchesByEqualityOfBothBytes) {
  for (int row = 0; row < kKeyCount; ++row)
    EXPECT_EQ(FindKeyRow(kKeyTable[row].group, kKeyTable[row].code), row);
  EXPECT_EQ(FindKeyRow(0x84, 0x06), -1);  // MAP | DEST bits
  EXPECT_EQ(FindKeyRow(0x80, 0x02), -1);
  EXPECT_EQ(FindKeyRow(0xC4, 0x02), -1);
  EXPECT_EQ(FindKeyRow(0x40, 0x01), -1);
}

TEST(DisplayText, CaptureAndStoredFormsDifferByTheSpace) {
  EXPECT_EQ(CaptureText(ModCtrl, 0x74), "CTRL+F5");
  EXPECT_EQ(BindingText({1, ModCtrl, 0x74}), "CTRL+ F5");
  EXPECT_EQ(BindingText({0, 0, 0x74}), " F5");
  EXPECT_EQ(BindingText({}), " ");
  EXPECT_EQ(BindingText({1, 3, 0x20}), "CTRL+SHIFT+ ");
}

}  // namespace
}  // namespace velmar::tray
