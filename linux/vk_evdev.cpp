#include "linux/vk_evdev.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "tray/keys.h"

namespace velmar::linux_port {

namespace {

struct Row {
  std::uint8_t vk;
  std::uint16_t evdev;
};

constexpr std::array<Row, 54> kTable{{
    {tray::kVkShift, KEY_LEFTSHIFT}, {tray::kVkControl, KEY_LEFTCTRL}, {tray::kVkMenu, KEY_LEFTALT},
    {0x1B, KEY_ESC},  {0x25, KEY_LEFT}, {0x26, KEY_UP}, {0x27, KEY_RIGHT}, {0x28, KEY_DOWN},
    {'0', KEY_0}, {'1', KEY_1}, {'2', KEY_2}, {'3', KEY_3}, {'4', KEY_4},
    {'5', KEY_5}, {'6', KEY_6}, {'7', KEY_7}, {'8', KEY_8}, {'9', KEY_9},
    {'A', KEY_A}, {'B', KEY_B}, {'C', KEY_C}, {'D', KEY_D}, {'E', KEY_E}, {'F', KEY_F},
    {'G', KEY_G}, {'H', KEY_H}, {'I', KEY_I}, {'J', KEY_J}, {'K', KEY_K}, {'L', KEY_L},
    {'M', KEY_M}, {'N', KEY_N}, {'O', KEY_O}, {'P', KEY_P}, {'Q', KEY_Q}, {'R', KEY_R},
    {'S', KEY_S}, {'T', KEY_T}, {'U', KEY_U}, {'V', KEY_V}, {'W', KEY_W}, {'X', KEY_X},
    {'Y', KEY_Y}, {'Z', KEY_Z},
    {0x70, KEY_F1}, {0x71, KEY_F2}, {0x72, KEY_F3}, {0x73, KEY_F4}, {0x74, KEY_F5},
    {0x75, KEY_F6}, {0x76, KEY_F7}, {0x77, KEY_F8}, {0x78, KEY_F9}, {0x79, KEY_F10},
}};
// The settings window stores an OEM key as its code less 0x80; pressed as
// such, 0x5B..0x5F are what Windows makes of them (0x5E is no key).
constexpr std::array<Row, 6> kTail{{{0x7A, KEY_F11}, {0x7B, KEY_F12}, {0x5B, KEY_LEFTMETA},
                                    {0x5C, KEY_RIGHTMETA}, {0x5D, KEY_COMPOSE}, {0x5F, KEY_SLEEP}}};

constexpr auto kKeys = [] {
  std::array<std::uint8_t, kTable.size() + kTail.size()> keys{};
  for (std::size_t i = 0; i < kTable.size(); ++i) keys[i] = kTable[i].vk;
  for (std::size_t i = 0; i < kTail.size(); ++i) keys[kTable.size() + i] = kTail[i].vk;
  return keys;
}();

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::uint16_t EvdevKey(std::uint8_t vk) {
  for (const Row& r : kTable)
    if (r.vk == vk) return r.evdev;
  for (const Row& r : kTail)
    if (r.vk == vk) return r.evdev;
  return 0;
}

const std::uint8_t* MappedKeys(std::size_t* count) {
  *count = kKeys.size();
  return kKeys.data();
}

std::optional<ParsedBinding> ParseBinding(const std::string& text) {
  ParsedBinding b;
  std::string rest = Upper(text);
  const std::pair<const char*, std::uint8_t> mods[] = {
      {"CTRL+", tray::ModCtrl}, {"SHIFT+", tray::ModShift}, {"ALT+", tray::ModAlt}};
  for (bool found = true; found;) {
    found = false;
    for (const auto& [prefix, flag] : mods) {
      const std::string p = prefix;
      if (rest.size() > p.size() && rest.compare(0, p.size(), p) == 0 && (b.modifiers & flag) == 0) {
        b.modifiers |= flag;
        rest = rest.substr(p.size());
        found = true;
      }
    }
  }
  // The key by the name the settings window shows for it.
  for (std::uint8_t vk : kKeys) {
    if (vk == tray::kVkShift || vk == tray::kVkControl || vk == tray::kVkMenu) continue;
    if (Upper(tray::KeyToStr(vk)) == rest) {
      b.vk = vk;
      return b;
    }
  }
  return std::nullopt;
}

}  // namespace velmar::linux_port
