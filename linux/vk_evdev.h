// Windows virtual-key codes, as the bindings store them, to the kernel's
// evdev key codes: one table, covering the keys a binding can name (the
// letters, digits, F1-F24, the navigation and editing keys, the keypad, the
// OEM keys, the media, volume and browser keys, 0x5B-0x5F as Windows presses
// them: the logo keys, the menu key, sleep) and the modifiers. The codes
// Windows has no key for (0x3A-0x40, 0x5E) press nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmar::linux_port {

// The evdev code of a virtual-key code, 0 for a key without one.
std::uint16_t EvdevKey(std::uint8_t vk);

// Every virtual-key code that has an evdev code, in table order.
const std::uint8_t* MappedKeys(std::size_t* count);

// A binding as velmarctl takes it: "ctrl+f5", "CTRL+SHIFT+A", "esc", "f5"
// (any case; modifiers ctrl, shift, alt in any order), to the modifier flags
// and virtual-key code. The key's name is one the settings window shows.
struct ParsedBinding {
  std::uint8_t modifiers = 0;
  std::uint8_t vk = 0;
};
std::optional<ParsedBinding> ParseBinding(const std::string& text);

}  // namespace velmar::linux_port
