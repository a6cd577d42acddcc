// The tray service's 38 settings and their store: one registry key of string
// values, read and written whole, in a fixed order.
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
  std::uint8_t RB_Enable = 0;
  std::uint8_t RGB_Ena = 0;  // carried only: loaded and saved
  std::int32_t RBTime = 0;
};

inline constexpr int kSettingCount = 38;

// The stored names in the order both operations handle them.
std::array<std::string, kSettingCount> SettingNames();

// Reads all 38 values in order. A missing value, or an integer, byte or flag
// text that is no integer, gives the default. A scale reads in the store's
// regional format or with "." or "," as its separator. A value of another
// registry type, or a scale text that is no number, gives the default too and
// the load goes on; the first such failure's message is returned. A key that
// can be neither opened nor created leaves the settings as they are and
// gives its message.
std::optional<std::string> LoadSettings(SettingsStore& store, const std::string& key_path,
                                        TraySettings& settings);

// Writes all 38 values in order. A key that cannot be created, or a value that
// cannot be written, stops the save there and returns the message.
std::optional<std::string> SaveSettings(SettingsStore& store, const std::string& key_path,
                                        const TraySettings& settings);

}  // namespace velmar::tray
