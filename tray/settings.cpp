#include "tray/settings.h"

#include "tray/convert.h"

namespace velmar::tray {

namespace {

// One stored value: its name, kind, default and the field that holds it.
struct Entry {
  std::string name;
  SettingKind kind = SettingKind::kFlag;
  std::int32_t default_value = 0;  // flag, integer and byte
  bool* flag_field = nullptr;
  std::uint8_t* byte_field = nullptr;
  std::int32_t* int_field = nullptr;
  double* scale_field = nullptr;
};

using Entries = std::array<Entry, kSettingCount>;

// The table of values, bound to the fields of one settings object.
Entries BindEntries(TraySettings& s) {
  Entries e;
  std::size_t n = 0;
  for (int i = 0; i < kKeyCount; ++i) e[n++] = {kKeyTable[i].enable_name, SettingKind::kFlag, 0, &s.Keys[i].Enabled};
  for (int i = 0; i < kKeyCount; ++i) e[n++] = {kKeyTable[i].key_name, SettingKind::kByte, 0, nullptr, &s.Keys[i].KeyCode};
  for (int i = 0; i < kKeyCount; ++i) e[n++] = {kKeyTable[i].stat_name, SettingKind::kByte, 0, nullptr, &s.Keys[i].Modifiers};
  for (const ScalarSetting& v : kScalarSettings) {
    e[n++] = {v.name, v.kind, v.default_value, v.flag_field ? &(s.*v.flag_field) : nullptr,
              v.byte_field ? &(s.*v.byte_field) : nullptr,
              v.int_field ? &(s.*v.int_field) : nullptr, v.scale_field ? &(s.*v.scale_field) : nullptr};
  }
  return e;
}

// Stores an integer read (or the default) into the entry's field.
void StoreInteger(const Entry& entry, std::int32_t value) {
  switch (entry.kind) {
    case SettingKind::kFlag: *entry.flag_field = value != 0; break;
    case SettingKind::kByte: *entry.byte_field = static_cast<std::uint8_t>(value & 0xFF); break;
    case SettingKind::kInteger: *entry.int_field = value; break;
    case SettingKind::kScale: break;
  }
}

// Gives the entry's field its default.
void StoreDefault(const Entry& entry) {
  if (entry.kind == SettingKind::kScale) {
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
  if (entry.kind == SettingKind::kScale) {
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
    case SettingKind::kFlag: return *entry.flag_field ? "1" : "0";
    case SettingKind::kByte: return std::to_string(static_cast<unsigned>(*entry.byte_field));
    case SettingKind::kInteger: return std::to_string(*entry.int_field);
    case SettingKind::kScale: return FormatScale(*entry.scale_field, separator);
  }
  return "";
}

}  // namespace

std::array<std::string, kSettingCount> SettingNames() {
  TraySettings scratch;
  std::array<std::string, kSettingCount> names;
  const Entries entries = BindEntries(scratch);
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = entries[i].name;
  return names;
}

std::optional<std::string> LoadSettings(SettingsStore& store, const std::string& key_path,
                                        TraySettings& settings) {
  // Nothing can be read: the settings in force stay as they are.
  if (!store.OpenKey(key_path)) return "Failed to create key " + key_path;
  const Entries entries = BindEntries(settings);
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
  const Entries entries = BindEntries(copy);
  if (!store.OpenKey(key_path)) return "Failed to create key " + key_path;
  std::string separator = store.DecimalSeparator();
  std::optional<std::string> error;
  for (const Entry& entry : entries) {
    if (!store.Write(entry.name, FormatEntry(entry, separator))) {
      error = "Failed to set data for '" + entry.name + "'";
      break;
    }
  }
  if (!store.CloseKey() && !error) error = "Failed to set data for key " + key_path;
  return error;
}

}  // namespace velmar::tray
