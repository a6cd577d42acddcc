#include "tray/keys.h"

namespace velmar::tray {

std::optional<int> FindKeyRow(std::uint8_t group, std::uint8_t code) {
  for (int i = 0; i < kKeyCount; ++i)
    if (kKeyTable[i].group == group && kKeyTable[i].code == code) return i;
  return std::nullopt;
}

std::uint8_t ShiftStat(ShiftState shift) {
  std::uint8_t flags = 0;
  if (shift.ctrl) flags |= ModCtrl;
  if (shift.shift) flags |= ModShift;
  if (shift.alt) flags |= ModAlt;
  return flags;
}

std::string StatToStr(std::uint8_t flags) {
  std::string text;
  if ((flags & ModCtrl) == ModCtrl) text += "CTRL+";
  if ((flags & ModShift) == ModShift) text += "SHIFT+";
  if ((flags & ModAlt) == ModAlt) text += "ALT+";
  return text;
}

namespace {

// Every named key but 0x30 to 0x5F and the F keys, which are named by rule
// below. Scan codes are those of the keys whose place does not depend on the
// layout; OEM keys are named by their character on the US layout.
struct NamedKey {
  std::uint8_t code;
  const char* name;
  bool extended;
  std::uint8_t scan;
};

constexpr NamedKey kNamedKeys[] = {
    {0x03, "Break", true, 0x46},        {0x08, "Backspace", false, 0x0E},
    {0x09, "Tab", false, 0x0F},         {0x0C, "Clear", false, 0x4C},
    {0x0D, "Enter", false, 0x1C},       {0x13, "Pause", false, 0x45},
    {0x14, "Caps Lock", false, 0x3A},   {0x1B, "Esc", false, 0x01},
    {0x20, "Space", false, 0x39},       {0x21, "Page Up", true, 0x49},
    {0x22, "Page Down", true, 0x51},    {0x23, "End", true, 0x4F},
    {0x24, "Home", true, 0x47},         {0x25, "Left", true, 0x4B},
    {0x26, "Up", true, 0x48},           {0x27, "Right", true, 0x4D},
    {0x28, "Down", true, 0x50},         {0x2C, "Print Screen", true, 0x37},
    {0x2D, "Insert", true, 0x52},       {0x2E, "Delete", true, 0x53},
    // The Windows keys, the menu key and Sleep keep the characters they
    // have always shown ("[", "\\", "]", "_"); here for their stroke only.
    {0x5B, nullptr, true, 0x5B},        {0x5C, nullptr, true, 0x5C},
    {0x5D, nullptr, true, 0x5D},        {0x5F, nullptr, true, 0x5F},
    {0x60, "Num 0", false, 0x52},       {0x61, "Num 1", false, 0x4F},
    {0x62, "Num 2", false, 0x50},       {0x63, "Num 3", false, 0x51},
    {0x64, "Num 4", false, 0x4B},       {0x65, "Num 5", false, 0x4C},
    {0x66, "Num 6", false, 0x4D},       {0x67, "Num 7", false, 0x47},
    {0x68, "Num 8", false, 0x48},       {0x69, "Num 9", false, 0x49},
    {0x6A, "Num *", false, 0x37},       {0x6B, "Num +", false, 0x4E},
    {0x6C, "Num Separator", false, 0x53}, {0x6D, "Num -", false, 0x4A},
    {0x6E, "Num .", false, 0x53},       {0x6F, "Num /", true, 0x35},
    {0x90, "Num Lock", true, 0x45},     {0x91, "Scroll Lock", false, 0x46},
    {0xA3, "Right Ctrl", true, 0x1D},   {0xA5, "Right Alt", true, 0x38},
    {0xA6, "Browser Back", true, 0x6A}, {0xA7, "Browser Forward", true, 0x69},
    {0xA8, "Browser Refresh", true, 0x67}, {0xA9, "Browser Stop", true, 0x68},
    {0xAA, "Browser Search", true, 0x65}, {0xAB, "Browser Favorites", true, 0x66},
    {0xAC, "Browser Home", true, 0x32}, {0xAD, "Volume Mute", true, 0x20},
    {0xAE, "Volume Down", true, 0x2E},  {0xAF, "Volume Up", true, 0x30},
    {0xB0, "Media Next", true, 0x19},   {0xB1, "Media Previous", true, 0x10},
    {0xB2, "Media Stop", true, 0x24},   {0xB3, "Media Play/Pause", true, 0x22},
    {0xB4, "Mail", true, 0x6C},         {0xB5, "Media Select", true, 0x6D},
    {0xB6, "App 1", true, 0x6B},        {0xB7, "App 2", true, 0x21},
    {0xBA, ";", false, 0},              {0xBB, "=", false, 0},
    {0xBC, ",", false, 0},              {0xBD, "-", false, 0},
    {0xBE, ".", false, 0},              {0xBF, "/", false, 0},
    {0xC0, "`", false, 0},              {0xDB, "[", false, 0},
    {0xDC, "\\", false, 0},             {0xDD, "]", false, 0},
    {0xDE, "'", false, 0},              {0xDF, "OEM 8", false, 0},
    {0xE2, "OEM 102", false, 0},
};

const NamedKey* FindNamed(std::uint16_t code) {
  for (const NamedKey& k : kNamedKeys)
    if (k.code == code) return &k;
  return nullptr;
}

}  // namespace

std::string KeyToStr(std::uint16_t code) {
  // 0x30 to 0x5F show the character of their code: the digits and letters,
  // and the codes that bindings stored by earlier versions hold for the OEM
  // and media keys they took 0x80 off (0xBA was kept as 0x3A, ":").
  if (code >= 0x30 && code <= 0x5F) return std::string(1, static_cast<char>(code));
  if (code >= 0x70 && code <= 0x87) return "F" + std::to_string(code - 0x70 + 1);
  if (const NamedKey* k = FindNamed(code); k && k->name) return k->name;
  return "";
}

bool IsModifierKey(std::uint16_t code) {
  switch (code) {
    case kVkShift: case kVkControl: case kVkMenu:
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xA4: case 0xA5:  // left and right
    case 0x5B: case 0x5C:  // Windows
      return true;
    default:
      return false;
  }
}

KeyStroke KeyStrokeOf(std::uint8_t code) {
  if (code == kVkControl) return {false, 0x1D};
  if (code == kVkShift) return {false, 0x2A};
  if (code == kVkMenu) return {false, 0x38};
  if (const NamedKey* k = FindNamed(code)) return {k->extended, k->scan};
  return {};
}

std::string CaptureText(std::uint8_t modifiers, std::uint16_t code) {
  return StatToStr(modifiers) + KeyToStr(code);
}

std::string BindingText(const KeyBinding& binding) {
  return StatToStr(binding.Modifiers) + " " + KeyToStr(binding.KeyCode);
}

}  // namespace velmar::tray
