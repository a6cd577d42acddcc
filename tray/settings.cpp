#include "tray/settings.h"

#include <functional>
#include <vector>

#include "tray/convert.h"

namespace velmar::tray {

namespace {

enum class ValueKind { kFlag, kInteger, kByte, kScale };

// One stored value: its name, kind, default and the field that holds it.
struct Entry {
  std::string name;
  ValueKind kind;
  std::int32_t default_value = 0;  // flag, integer and byte
  std::uint8_t* byte_field = nullptr;
  std::int32_t* int_field = nullptr;
  double* scale_field = nullptr;
};

// The table of values, bound to the fields of one settings object.
std::vector<Entry> Entries(TraySettings& s) {
  std::vector<Entry> e;
  for (int i = 0; i < kKeyCount; ++i)
    e.push_back({kKeyTable[i].enable_name, ValueKind::kFlag, 0, &s.Keys[i].Enabled});
  for (int i = 0; i < kKeyCount; ++i)
    e.push_back({kKeyTable[i].key_name, ValueKind::kByte, 0, &s.Keys[i].KeyCode});
  for (int i = 0; i < kKeyCount; ++i)
    e.push_back({kKeyTable[i].stat_name, ValueKind::kByte, 0, &s.Keys[i].Modifiers});
  e.push_back({"XError", ValueKind::kInteger, 0, nullptr, &s.XError});
  e.push_back({"YError", ValueKind::kInteger, 0, nullptr, &s.YError});
  e.push_back({"XRez", ValueKind::kScale, 0, nullptr, nullptr, &s.XRez});
  e.push_back({"YRez", ValueKind::kScale, 0, nullptr, nullptr, &s.YRez});
  e.push_back({"MCount", ValueKind::kInteger, 0, nullptr, &s.MCount});
  e.push_back({"RB_Enable", ValueKind::kFlag, 0, &s.RB_Enable});
  e.push_back({"RBTime", ValueKind::kInteger, 1, nullptr, &s.RBTime});
  e.push_back({"RGB_Ena", ValueKind::kFlag, 0, &s.RGB_Ena});
  return e;
}

// Stores an integer read (or the default) into the entry's field.
void StoreInteger(const Entry& entry, std::int32_t value) {
  switch (entry.kind) {
    case ValueKind::kFlag: *entry.byte_field = value != 0 ? 1 : 0; break;
    case ValueKind::kByte: *entry.byte_field = static_cast<std::uint8_t>(value & 0xFF); break;
    case ValueKind::kInteger: *entry.int_field = value; break;
    case ValueKind::kScale: break;
  }
}

// Gives the entry's field its default.
void StoreDefault(const Entry& entry) {
  if (entry.kind == ValueKind::kScale) {
    *entry.scale_field = 0;
  } else {
    StoreInteger(entry, entry.default_value);
  }
}

// Reads one value into its field. A value that cannot be read leaves the
// field at its default and gives the message.
std::optional<std::string> LoadEntry(const Entry& entry, const SettingsStore::Value& value,
                                     const std::string& separator) {
  if (value.kind == SettingsStore::Kind::kOtherType) {
    StoreDefault(entry);
    return "Invalid data type for '" + entry.name + "'";
  }
  if (entry.kind == ValueKind::kScale) {
    std::string text = value.kind == SettingsStore::Kind::kText ? value.text : "0";
    std::optional<double> scale = ReadScale(text, separator);
    if (!scale) {
      StoreDefault(entry);
      return "'" + text + "' is not a valid floating point value";
    }
    *entry.scale_field = *scale;
    return std::nullopt;
  }
  std::optional<std::int32_t> number;
  if (value.kind == SettingsStore::Kind::kText) number = StrToInt(value.text);
  StoreInteger(entry, number.value_or(entry.default_value));
  return std::nullopt;
}

std::string FormatEntry(const Entry& entry, const std::string& separator) {
  switch (entry.kind) {
    case ValueKind::kFlag: return *entry.byte_field != 0 ? "1" : "0";
    case ValueKind::kByte: return std::to_string(static_cast<unsigned>(*entry.byte_field));
    case ValueKind::kInteger: return std::to_string(*entry.int_field);
    case ValueKind::kScale: return FormatScale(*entry.scale_field, separator);
  }
  return "";
}

}  // namespace

std::array<std::string, kSettingCount> SettingNames() {
  TraySettings scratch;
  std::array<std::string, kSettingCount> names;
  std::vector<Entry> entries = Entries(scratch);
  for (int i = 0; i < kSettingCount; ++i) names[i] = entries[i].name;
  return names;
}

std::optional<std::string> LoadSettings(SettingsStore& store, const std::string& key_path,
                                        TraySettings& settings) {
  // Nothing can be read: the settings in force stay as they are.
  if (!store.OpenKey(key_path)) return "Failed to create key " + key_path;
  std::vector<Entry> entries = Entries(settings);
  std::string separator = store.DecimalSeparator();
  // One bad value costs only itself: the others load, so that the next save
  // writes back what was stored. The first failure is the one reported.
  std::optional<std::string> first_error;
  for (const Entry& entry : entries) {
    std::optional<std::string> error = LoadEntry(entry, store.Read(entry.name), separator);
    if (error && !first_error) first_error = std::move(error);
  }
  store.CloseKey();
  return first_error;
}

std::optional<std::string> SaveSettings(SettingsStore& store, const std::string& key_path,
                                        const TraySettings& settings) {
  TraySettings copy = settings;
  std::vector<Entry> entries = Entries(copy);
  if (!store.OpenKey(key_path)) return "Failed to create key " + key_path;
  std::string separator = store.DecimalSeparator();
  std::optional<std::string> error;
  for (const Entry& entry : entries) {
    if (!store.Write(entry.name, FormatEntry(entry, separator))) {
      error = "Failed to set data for '" + entry.name + "'";
      break;
    }
  }
  store.CloseKey();
  return error;
}

}  // namespace velmar::tray
