#include "tray/learned_keys.h"

#include <algorithm>
#include <charconv>

#include "link/hex.h"

namespace velmar::tray {

namespace {

bool Before(const LearnedKey& k, std::uint8_t group, std::uint8_t code) {
  return k.group != group ? k.group < group : k.code < code;
}

// Two digits as LearnedValueName writes them: upper case only.
std::optional<std::uint8_t> HexByte(std::string_view text) {
  const auto v = text.size() == 2 ? HexValue(text) : std::nullopt;
  if (!v || Hex2(static_cast<std::uint8_t>(*v)) != text) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

std::optional<unsigned> Decimal(std::string_view text, unsigned max) {
  unsigned v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || v > max) return std::nullopt;
  return v;
}

}  // namespace

const LearnedKey* LearnedKeys::Find(std::uint8_t group, std::uint8_t code) const {
  for (const LearnedKey& k : keys_)
    if (k.group == group && k.code == code) return &k;
  return nullptr;
}

bool LearnedKeys::Set(std::uint8_t group, std::uint8_t code, const KeyBinding& binding) {
  if (FindKeyRow(group, code)) return false;
  auto it = std::find_if(keys_.begin(), keys_.end(), [&](const LearnedKey& k) { return !Before(k, group, code); });
  if (it != keys_.end() && it->group == group && it->code == code) {
    it->binding = binding;
  } else {
    keys_.insert(it, {group, code, binding});
  }
  return true;
}

void LearnedKeys::Remove(std::uint8_t group, std::uint8_t code) {
  std::erase_if(keys_, [&](const LearnedKey& k) { return k.group == group && k.code == code; });
}

std::string LearnedValueName(std::uint8_t group, std::uint8_t code) { return Hex2(group) + " " + Hex2(code); }

std::optional<std::pair<std::uint8_t, std::uint8_t>> ParseLearnedValueName(const std::string& name) {
  if (name.size() != 5 || name[2] != ' ') return std::nullopt;
  auto group = HexByte(std::string_view(name).substr(0, 2));
  auto code = HexByte(std::string_view(name).substr(3, 2));
  if (!group || !code) return std::nullopt;
  return std::make_pair(*group, *code);
}

std::string LearnedValueText(const KeyBinding& binding) {
  return std::string(binding.Enabled ? "1" : "0") + "," + std::to_string(binding.Modifiers) + "," +
         std::to_string(binding.KeyCode);
}

std::optional<KeyBinding> ParseLearnedValueText(const std::string& text) {
  const std::string_view t(text);
  const std::size_t a = t.find(',');
  const std::size_t b = a == std::string_view::npos ? a : t.find(',', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  auto enabled = Decimal(t.substr(0, a), 1);
  auto modifiers = Decimal(t.substr(a + 1, b - a - 1), 255);
  auto key = Decimal(t.substr(b + 1), 255);
  if (!enabled || !modifiers || !key) return std::nullopt;
  return KeyBinding{*enabled != 0, static_cast<std::uint8_t>(*modifiers),
                    static_cast<std::uint8_t>(*key)};
}

std::optional<std::string> LoadLearnedKeys(SettingsStore& store, LearnedKeys& keys) {
  if (!store.OpenKey(kLearnedKeysPath)) return std::string("Failed to create key ") + kLearnedKeysPath;
  LearnedKeys loaded;
  std::optional<std::string> error;
  std::vector<std::string> names = store.ValueNames();
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const SettingsStore::Value value = store.Read(name);
    auto pair = ParseLearnedValueName(name);
    auto binding = value.kind == SettingsStore::Kind::kText ? ParseLearnedValueText(value.text) : std::nullopt;
    if (!pair || !binding || !loaded.Set(pair->first, pair->second, *binding)) {
      // The first bad value is reported; every good one is still loaded.
      if (!error) error = "Invalid key binding '" + name + "'";
    }
  }
  store.CloseKey();
  keys = loaded;
  return error;
}

std::optional<std::string> SaveLearnedKeys(SettingsStore& store, const LearnedKeys& keys) {
  if (!store.OpenKey(kLearnedKeysPath)) return std::string("Failed to create key ") + kLearnedKeysPath;
  std::optional<std::string> error;
  // A binding the user removed goes; a value this program cannot read (bad,
  // or naming a pair of the key table) is left as it is.
  for (const std::string& name : store.ValueNames()) {
    auto pair = ParseLearnedValueName(name);
    if (!pair || FindKeyRow(pair->first, pair->second) || keys.Find(pair->first, pair->second)) continue;
    const SettingsStore::Value value = store.Read(name);
    if (value.kind != SettingsStore::Kind::kText || !ParseLearnedValueText(value.text)) continue;
    if (!store.DeleteValue(name)) {
      error = "Failed to delete '" + name + "'";
      break;
    }
  }
  for (const LearnedKey& k : keys.list()) {
    if (error) break;
    const std::string name = LearnedValueName(k.group, k.code);
    if (!store.Write(name, LearnedValueText(k.binding))) error = "Failed to set data for '" + name + "'";
  }
  if (!store.CloseKey() && !error) error = std::string("Failed to set data for key ") + kLearnedKeysPath;
  return error;
}

std::optional<std::string> LoadSettingsAndKeys(SettingsStore& store, const std::string& key_path,
                                               TraySettings& settings, LearnedKeys& keys) {
  std::optional<std::string> error = LoadSettings(store, key_path, settings);
  std::optional<std::string> learned = LoadLearnedKeys(store, keys);
  return error ? error : learned;
}

std::optional<std::string> SaveSettingsAndKeys(SettingsStore& store, const std::string& key_path,
                                               const TraySettings& settings, const LearnedKeys& keys) {
  if (auto error = SaveSettings(store, key_path, settings)) return error;
  return SaveLearnedKeys(store, keys);
}

}  // namespace velmar::tray
