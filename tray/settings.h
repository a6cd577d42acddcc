// The tray service's settings (kSettingCount values) and their store: one
// registry key of string values, read and written whole, in a fixed order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tray/keys.h"
#include "tray/ports.h"

namespace velmar::tray {

inline constexpr char kSettingsKeyPath[] = "Software\\Kelvane\\Velmar Adapter";

struct TraySettings {
  std::array<KeyBinding, kKeyCount> Keys{};  // in key-table order
  double XRez = 0;
  double YRez = 0;
  std::int32_t XError = 0;
  std::int32_t YError = 0;
  std::int32_t MCount = 0;
  bool RB_Enable = false;
  bool RGB_Ena = false;  // carried only: loaded and saved
  std::int32_t RBTime = 0;
};

// How a stored value is read and written.
enum class SettingKind { kFlag, kInteger, kByte, kScale };

// Each key stores three values: its flag, key code and modifiers
// (KeyRow::enable_name, key_name, stat_name), all keys' flags first, then
// all key codes, then all modifiers.
inline constexpr int kValuesPerKey = 3;

// The values stored after the keys', in stored order: name, kind, default
// (flag, integer and byte) and the field that holds it.
struct ScalarSetting {
  const char* name;
  SettingKind kind;
  std::int32_t default_value;
  bool TraySettings::*flag_field;
  std::uint8_t TraySettings::*byte_field;
  std::int32_t TraySettings::*int_field;
  double TraySettings::*scale_field;
};
inline constexpr auto kScalarSettings = std::to_array<ScalarSetting>({
    {"XError", SettingKind::kInteger, 0, nullptr, nullptr, &TraySettings::XError, nullptr},
    {"YError", SettingKind::kInteger, 0, nullptr, nullptr, &TraySettings::YError, nullptr},
    {"XRez", SettingKind::kScale, 0, nullptr, nullptr, nullptr, &TraySettings::XRez},
    {"YRez", SettingKind::kScale, 0, nullptr, nullptr, nullptr, &TraySettings::YRez},
    {"MCount", SettingKind::kInteger, 0, nullptr, nullptr, &TraySettings::MCount, nullptr},
    {"RB_Enable", SettingKind::kFlag, 0, &TraySettings::RB_Enable, nullptr, nullptr, nullptr},
    {"RBTime", SettingKind::kInteger, 1, nullptr, nullptr, &TraySettings::RBTime, nullptr},
    {"RGB_Ena", SettingKind::kFlag, 0, &TraySettings::RGB_Ena, nullptr, nullptr, nullptr},
});

inline constexpr int kSettingCount = kValuesPerKey * kKeyCount + static_cast<int>(kScalarSettings.size());
// The store holds 38 values, and the settings of another build read it: a
// key or value added changes that format.
static_assert(kSettingCount == 38, "the stored settings are 38 values");

// The stored names in the order both operations handle them.
std::array<std::string, kSettingCount> SettingNames();

// Reads all kSettingCount values in order. A missing value, or an integer, byte or flag
// text that is no integer, gives the default. A scale reads in the store's
// regional format or with "." or "," as its separator. A value of another
// registry type, or a scale text that is no number, gives the default too and
// the load goes on; the first such failure's message is returned. A key that
// can be neither opened nor created leaves the settings as they are and
// gives its message.
std::optional<std::string> LoadSettings(SettingsStore& store, const std::string& key_path,
                                        TraySettings& settings);

// Writes all kSettingCount values in order. A key that cannot be created, or a value that
// cannot be written, stops the save there and returns the message.
std::optional<std::string> SaveSettings(SettingsStore& store, const std::string& key_path,
                                        const TraySettings& settings);

}  // namespace velmar::tray
