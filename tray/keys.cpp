#include "tray/keys.h"

namespace velmar::tray {

int FindKeyRow(std::uint8_t group, std::uint8_t code) {
  for (int i = 0; i < kKeyCount; ++i)
    if (kKeyTable[i].group == group && kKeyTable[i].code == code) return i;
  return -1;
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

std::string KeyToStr(std::uint16_t code) {
  switch (code) {
    case 0x1B: return "Esc";
    case 0x25: return "Left";
    case 0x26: return "Up";
    case 0x27: return "Right";
    case 0x28: return "Down";
    default: break;
  }
  if (code >= 0x30 && code <= 0x5F) return std::string(1, static_cast<char>(code));
  if (code >= 0x70 && code <= 0x7B) return "F" + std::to_string(code - 0x70 + 1);
  return "";
}

std::string CaptureText(std::uint8_t modifiers, std::uint16_t code) {
  return StatToStr(modifiers) + KeyToStr(code);
}

std::string BindingText(const KeyBinding& binding) {
  return StatToStr(binding.Modifiers) + " " + KeyToStr(binding.KeyCode);
}

}  // namespace velmar::tray
