// Head-unit keys to keystrokes: the key table, the bindings and their texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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
  bool Enabled = false;        // acted on
  std::uint8_t Modifiers = 0;  // ModCtrl | ModShift | ModAlt; other bits have no effect
  std::uint8_t KeyCode = 0;    // virtual-key code; 0 = never assigned
  bool operator==(const KeyBinding&) const = default;
};

// The two pages the key rows are shown on, in the settings window's order.
enum class KeyPage : std::uint8_t {
  kKeys,    // "Назначение кнопок"
  kCdKeys,  // "Назначение кнопок CD"
};

// One row of the key table. Rows are in the order an A1 event is matched;
// on each page they stand in table order.
struct KeyRow {
  const char* caption;     // the check box's caption
  int check_box;           // its check box's number (its control id's; 7 is the touch page's)
  int edit;                // its edit field's number (its control id's)
  std::uint8_t group;      // A1 byte 1
  std::uint8_t code;       // A1 byte 2
  bool beep;               // F0 01 after the press
  const char* enable_name; // stored names: flag, key code, modifiers
  const char* key_name;
  const char* stat_name;
  KeyPage page;            // the page its check box and edit are on
  const char* short_name;  // velmarctl's name for it
};

inline constexpr auto kKeyTable = std::to_array<KeyRow>({
    {"MAP", 1, 1, 0x84, 0x02, true, "MAP_Enable", "mapKey", "mapStat", KeyPage::kKeys, "MAP"},
    {"DEST", 2, 2, 0x84, 0x04, true, "DEST_Enable", "destKey", "destStat", KeyPage::kKeys, "DEST"},
    {"MENU", 3, 3, 0x84, 0x01, true, "MENU_Enable", "menuKey", "menuStat", KeyPage::kKeys, "MENU"},
    {"MAINT", 4, 4, 0x80, 0x01, true, "MAINTENANCE_Enable", "maintKey", "maintStat", KeyPage::kKeys, "MAINT"},
    {"CALENDAR", 5, 5, 0x80, 0x08, true, "CALENDAR_Enable", "calendKey", "calendStat", KeyPage::kKeys, "CALENDAR"},
    {"LANGUAGE", 6, 6, 0x80, 0x40, true, "LANGUAGE_Enable", "langKey", "langStat", KeyPage::kKeys, "LANGUAGE"},
    {"Track >", 8, 7, 0x40, 0x94, false, "FF_Enable", "FFKey", "FFStat", KeyPage::kCdKeys, "TRACK+"},
    {"< Track", 9, 8, 0x40, 0x95, false, "RR_Enable", "RRKey", "RRStat", KeyPage::kCdKeys, "TRACK-"},
    {"Seec >>", 10, 9, 0x40, 0x98, false, "FS_Enable", "FSKey", "FSStat", KeyPage::kCdKeys, "SEEK+"},
    {"<< Seec", 11, 10, 0x40, 0x99, false, "RS_Enable", "RSKey", "RSStat", KeyPage::kCdKeys, "SEEK-"},
});

inline constexpr int kKeyCount = static_cast<int>(kKeyTable.size());

// The touch page's check box; the keys' check boxes are numbered around it.
inline constexpr int kTouchCheckBox = 7;
// Check boxes in all: the keys' and the touch page's.
inline constexpr int kCheckBoxCount = kKeyCount + 1;
// The learn edit, on the page "Адаптер", where a learned key is captured; the
// keys' edits are numbered around it.
inline constexpr int kLearnEditNumber = 11;
// The highest edit number: the keys' and the learn edit.
inline constexpr int kEditCount = kKeyCount + 1;

// Every row is whole, and its check box and edit are its own: a row added
// without its page, short name or stored names does not build.
constexpr bool KeyTableIsWhole() {
  for (int i = 0; i < kKeyCount; ++i) {
    const KeyRow& r = kKeyTable[i];
    if (r.caption == nullptr || r.enable_name == nullptr || r.key_name == nullptr || r.stat_name == nullptr ||
        r.short_name == nullptr)
      return false;
    if (r.page != KeyPage::kKeys && r.page != KeyPage::kCdKeys) return false;
    if (r.check_box < 1 || r.check_box > kCheckBoxCount || r.check_box == kTouchCheckBox) return false;
    if (r.edit < 1 || r.edit > kEditCount || r.edit == kLearnEditNumber) return false;
    for (int j = 0; j < i; ++j)
      if (kKeyTable[j].check_box == r.check_box || kKeyTable[j].edit == r.edit) return false;
  }
  return true;
}
static_assert(KeyTableIsWhole(), "a key row lacks a field, or reuses a check box or an edit");

// The row whose edit is number `edit`, or -1.
constexpr int KeyRowOfEdit(int edit) {
  for (int i = 0; i < kKeyCount; ++i)
    if (kKeyTable[i].edit == edit) return i;
  return -1;
}

// A key's place on its page: how many rows of the same page come before it.
constexpr int KeyLine(int row) {
  int line = 0;
  for (int i = 0; i < row; ++i)
    if (kKeyTable[i].page == kKeyTable[row].page) ++line;
  return line;
}

// The key-table row of an A1 event (matched by equality of both bytes);
// none for a pair the table does not hold.
std::optional<int> FindKeyRow(std::uint8_t group, std::uint8_t code);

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
