#include "tray/keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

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

// Every virtual-key code against the standard scan codes (set 1, "E0" the
// extended keys), written out here rather than taken from the code: a row
// with its neighbour's scan code (Page Down carrying Page Up's) is a key that
// programs reading scan codes take for another. Codes not listed leave the
// scan code to the layout (0) and are not extended.
TEST(KeyStroke, EveryKeyHasItsStandardScanCode) {
  struct Stroke {
    bool extended;
    std::uint8_t scan;
  };
  constexpr bool E0 = true, no = false;
  const std::map<std::uint8_t, Stroke> standard = {
      {0x03, {E0, 0x46}},  // Break (Ctrl+Pause)
      {0x08, {no, 0x0E}},  // Backspace
      {0x09, {no, 0x0F}},  // Tab
      {0x0C, {no, 0x4C}},  // Clear (Num 5 without Num Lock)
      {0x0D, {no, 0x1C}},  // Enter
      {0x10, {no, 0x2A}},  // Shift (left)
      {0x11, {no, 0x1D}},  // Ctrl (left)
      {0x12, {no, 0x38}},  // Alt (left)
      {0x13, {no, 0x45}},  // Pause
      {0x14, {no, 0x3A}},  // Caps Lock
      {0x1B, {no, 0x01}},  // Esc
      {0x20, {no, 0x39}},  // Space
      {0x21, {E0, 0x49}},  // Page Up
      {0x22, {E0, 0x51}},  // Page Down
      {0x23, {E0, 0x4F}},  // End
      {0x24, {E0, 0x47}},  // Home
      {0x25, {E0, 0x4B}},  // Left
      {0x26, {E0, 0x48}},  // Up
      {0x27, {E0, 0x4D}},  // Right
      {0x28, {E0, 0x50}},  // Down
      {0x2C, {E0, 0x37}},  // Print Screen
      {0x2D, {E0, 0x52}},  // Insert
      {0x2E, {E0, 0x53}},  // Delete
      {0x5B, {E0, 0x5B}},  // left Windows
      {0x5C, {E0, 0x5C}},  // right Windows
      {0x5D, {E0, 0x5D}},  // Menu
      {0x5F, {E0, 0x5F}},  // Sleep
      {0x60, {no, 0x52}},  // Num 0
      {0x61, {no, 0x4F}},  // Num 1
      {0x62, {no, 0x50}},  // Num 2
      {0x63, {no, 0x51}},  // Num 3
      {0x64, {no, 0x4B}},  // Num 4
      {0x65, {no, 0x4C}},  // Num 5
      {0x66, {no, 0x4D}},  // Num 6
      {0x67, {no, 0x47}},  // Num 7
      {0x68, {no, 0x48}},  // Num 8
      {0x69, {no, 0x49}},  // Num 9
      {0x6A, {no, 0x37}},  // Num *
      {0x6B, {no, 0x4E}},  // Num +
      {0x6C, {no, 0x53}},  // Num Separator: the keypad's decimal key
      {0x6D, {no, 0x4A}},  // Num -
      {0x6E, {no, 0x53}},  // Num .
      {0x6F, {E0, 0x35}},  // Num /
      {0x90, {E0, 0x45}},  // Num Lock (Windows flags it extended, Pause not)
      {0x91, {no, 0x46}},  // Scroll Lock
      {0xA3, {E0, 0x1D}},  // Right Ctrl
      {0xA5, {E0, 0x38}},  // Right Alt
      {0xA6, {E0, 0x6A}},  // Browser Back
      {0xA7, {E0, 0x69}},  // Browser Forward
      {0xA8, {E0, 0x67}},  // Browser Refresh
      {0xA9, {E0, 0x68}},  // Browser Stop
      {0xAA, {E0, 0x65}},  // Browser Search
      {0xAB, {E0, 0x66}},  // Browser Favorites
      {0xAC, {E0, 0x32}},  // Browser Home
      {0xAD, {E0, 0x20}},  // Volume Mute
      {0xAE, {E0, 0x2E}},  // Volume Down
      {0xAF, {E0, 0x30}},  // Volume Up
      {0xB0, {E0, 0x19}},  // Media Next
      {0xB1, {E0, 0x10}},  // Media Previous
      {0xB2, {E0, 0x24}},  // Media Stop
      {0xB3, {E0, 0x22}},  // Media Play/Pause
      {0xB4, {E0, 0x6C}},  // Mail
      {0xB5, {E0, 0x6D}},  // Media Select
      {0xB6, {E0, 0x6B}},  // App 1 (My Computer)
      {0xB7, {E0, 0x21}},  // App 2 (Calculator)
  };
  for (int code = 0; code <= 0xFF; ++code) {
    const auto it = standard.find(static_cast<std::uint8_t>(code));
    const Stroke want = it != standard.end() ? it->second : Stroke{no, 0};
    const KeyStroke k = KeyStrokeOf(static_cast<std::uint8_t>(code));
    EXPECT_EQ(k.extended, want.extended) << "VK 0x" << std::hex << code;
    EXPECT_EQ(k.scan, want.scan) << "VK 0x" << std::hex << code;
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
  EXPECT_EQ(FindKeyRow(0x84, 0x06), std::nullopt);  // MAP | DEST bits
  EXPECT_EQ(FindKeyRow(0x80, 0x02), std::nullopt);
  EXPECT_EQ(FindKeyRow(0xC4, 0x02), std::nullopt);
  EXPECT_EQ(FindKeyRow(0x40, 0x01), std::nullopt);
}

// velmarctl takes a key by its short name or its caption, in any case: no
// name may also name another key.
TEST(KeyTable, EveryNameOfAKeyNamesOnlyIt) {
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  for (int row = 0; row < kKeyCount; ++row) {
    for (int other = 0; other < kKeyCount; ++other) {
      if (other == row) continue;
      for (const char* name : {kKeyTable[row].short_name, kKeyTable[row].caption}) {
        EXPECT_NE(upper(name), upper(kKeyTable[other].short_name)) << name;
        EXPECT_NE(upper(name), upper(kKeyTable[other].caption)) << name;
      }
    }
  }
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
