#include "tray/keys.h"

#include <gtest/gtest.h>

namespace velmar::tray {
namespace {

// Every key but the modifiers has a name; codes that earlier versions stored
// (0x30 to 0x5F, their OEM and media keys less 0x80) keep theirs.
TEST(KeyToStr, NamesEveryKeyAndKeepsTheStoredCharacters) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0x1B, "Esc"},        {0x25, "Left"},         {0x28, "Down"},        {0x30, "0"},
      {0x39, "9"},          {0x3A, ":"},            {0x40, "@"},           {0x41, "A"},
      {0x5A, "Z"},          {0x5B, "["},            {0x5C, "\\"},          {0x5F, "_"},
      {0x70, "F1"},         {0x7B, "F12"},          {0x7C, "F13"},         {0x87, "F24"},
      {0x08, "Backspace"},  {0x09, "Tab"},          {0x0D, "Enter"},       {0x20, "Space"},
      {0x21, "Page Up"},    {0x22, "Page Down"},    {0x23, "End"},         {0x24, "Home"},
      {0x2D, "Insert"},     {0x2E, "Delete"},       {0x60, "Num 0"},       {0x65, "Num 5"},
      {0x6A, "Num *"},      {0x6F, "Num /"},        {0xAD, "Volume Mute"}, {0xAF, "Volume Up"},
      {0xB0, "Media Next"}, {0xB3, "Media Play/Pause"}, {0xA6, "Browser Back"}, {0xBA, ";"},
      {0xC0, "`"},          {0xDE, "'"},            {0xE2, "OEM 102"},     {0x00, ""},
      {0x10, ""},           {0x11, ""},             {0x12, ""},            {0x80, "F17"},
      {0x88, ""},           {0xFF, ""},             {0x130, ""},           {0x1B0, ""},
  };
  for (auto [code, name] : cases) EXPECT_EQ(KeyToStr(code), name) << std::hex << code;
}

TEST(KeyStroke, ExtendedKeysAndTheirScanCodes) {
  struct Case {
    std::uint8_t code;
    bool extended;
    std::uint8_t scan;
  };
  const Case cases[] = {
      {0xB0, true, 0x19},  // Media Next
      {0xAF, true, 0x30},  // Volume Up
      {0x27, true, 0x4D},  // Right: the scan code of Num 6, told apart by the flag
      {0x66, false, 0x4D},  // Num 6
      {0x2E, true, 0x53},  // Delete
      {0x6E, false, 0x53},  // Num .
      {0x6F, true, 0x35},  // Num /
      {0xA3, true, 0x1D},  // Right Ctrl
      {0x11, false, 0x1D},  // Ctrl
      {0x0D, false, 0x1C},  // Enter
      {0x41, false, 0x00},  // A: the layout decides
      {0xBA, false, 0x00},
  };
  for (const Case& c : cases) {
    const KeyStroke k = KeyStrokeOf(c.code);
    EXPECT_EQ(k.extended, c.extended) << std::hex << int(c.code);
    EXPECT_EQ(k.scan, c.scan) << std::hex << int(c.code);
  }
}

TEST(KeyStroke, ModifiersAloneAreNeverBound) {
  for (std::uint16_t code : {0x10, 0x11, 0x12, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x5B, 0x5C})
    EXPECT_TRUE(IsModifierKey(code)) << std::hex << code;
  for (std::uint16_t code : {0x00, 0x14, 0x20, 0x5D, 0x41, 0xB0})
    EXPECT_FALSE(IsModifierKey(code)) << std::hex << code;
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
  EXPECT_EQ(BindingText({1, 3, 0x88}), "CTRL+SHIFT+ ");  // a code without a name
}

}  // namespace
}  // namespace velmar::tray
