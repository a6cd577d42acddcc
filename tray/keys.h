// Head-unit keys to keystrokes: the key table, the bindings and their texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace velmar::tray {

inline constexpr std::uint8_t ModCtrl = 1;
inline constexpr std::uint8_t ModShift = 2;
inline constexpr std::uint8_t ModAlt = 4;

inline constexpr std::uint8_t kVkShift = 0x10;
inline constexpr std::uint8_t kVkControl = 0x11;
inline constexpr std::uint8_t kVkMenu = 0x12;  // Alt

// One assignable head-unit key's setting.
struct KeyBinding {
  std::uint8_t Enabled = 0;    // 1: acted on
  std::uint8_t Modifiers = 0;  // ModCtrl | ModShift | ModAlt; other bits have no effect
  std::uint8_t KeyCode = 0;    // virtual-key code; 0 = never assigned
  bool operator==(const KeyBinding&) const = default;
};

inline constexpr int kKeyCount = 10;

// One row of the key table. Rows are in the order an A1 event is matched.
struct KeyRow {
  const char* caption;     // the check box's caption
  int check_box;           // number of its check box (CheckBox1..6, 8..11)
  int edit;                // number of its edit field (Edit1..10)
  std::uint8_t group;      // A1 byte 1
  std::uint8_t code;       // A1 byte 2
  bool beep;               // F0 01 after the press
  const char* enable_name; // stored names: flag, key code, modifiers
  const char* key_name;
  const char* stat_name;
};

inline constexpr std::array<KeyRow, kKeyCount> kKeyTable{{
    {"MAP", 1, 1, 0x84, 0x02, true, "MAP_Enable", "mapKey", "mapStat"},
    {"DEST", 2, 2, 0x84, 0x04, true, "DEST_Enable", "destKey", "destStat"},
    {"MENU", 3, 3, 0x84, 0x01, true, "MENU_Enable", "menuKey", "menuStat"},
    {"MAINT", 4, 4, 0x80, 0x01, true, "MAINTENANCE_Enable", "maintKey", "maintStat"},
    {"CALENDAR", 5, 5, 0x80, 0x08, true, "CALENDAR_Enable", "calendKey", "calendStat"},
    {"LANGUAGE", 6, 6, 0x80, 0x40, true, "LANGUAGE_Enable", "langKey", "langStat"},
    {"Track >", 8, 7, 0x40, 0x94, false, "FF_Enable", "FFKey", "FFStat"},
    {"< Track", 9, 8, 0x40, 0x95, false, "RR_Enable", "RRKey", "RRStat"},
    {"Seec >>", 10, 9, 0x40, 0x98, false, "FS_Enable", "FSKey", "FSStat"},
    {"<< Seec", 11, 10, 0x40, 0x99, false, "RS_Enable", "RSKey", "RSStat"},
}};

// The row of an A1 event (matched by equality of both bytes), or −1.
int FindKeyRow(std::uint8_t group, std::uint8_t code);

// The modifier state of a key event; mouse buttons and the rest are ignored.
struct ShiftState {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

std::uint8_t ShiftStat(ShiftState shift);
// "CTRL+", "SHIFT+", "ALT+" in that order, for the flags set.
std::string StatToStr(std::uint8_t flags);
// The key's name ("F5", "Space", "Num 5", "Media Next"), or the empty text
// for a code without one.
std::string KeyToStr(std::uint16_t code);

// Shift, Ctrl, Alt and Windows, either hand: they take part in a combination
// but are never bound on their own.
bool IsModifierKey(std::uint16_t code);

// How a virtual key goes into the system's input: whether it is one of the
// extended keys (the grey navigation keys, Num /, the Windows and menu keys,
// the media, volume and browser keys, right-hand Ctrl and Alt), and its
// scan code (set 1) for the keys whose scan code does not depend on the
// keyboard layout; 0 where the layout decides.
struct KeyStroke {
  bool extended = false;
  std::uint8_t scan = 0;
};
KeyStroke KeyStrokeOf(std::uint8_t code);

// What an edit shows right after a capture: "CTRL+F5".
std::string CaptureText(std::uint8_t modifiers, std::uint16_t code);
// What an edit shows for a stored binding: "CTRL+ F5", " F5", " ".
std::string BindingText(const KeyBinding& binding);

}  // namespace velmar::tray
