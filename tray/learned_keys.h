// Head-unit keys beyond those of the key table, bound by the user from the
// adapter's own reports: each pair (group, code) of an A1 report can carry a
// keystroke. They are stored beside the settings (settings.h), in the subkey
// "Keys": one string value per pair, named by the pair in hexadecimal
// ("40 9A"), holding "Enabled,Modifiers,KeyCode" in decimal ("1,1,32" is
// Ctrl+Space, enabled).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tray/keys.h"
#include "tray/ports.h"
#include "tray/settings.h"

namespace velmar::tray {

inline constexpr char kLearnedKeysPath[] = "Software\\Kelvane\\Velmar Adapter\\Keys";

struct LearnedKey {
  std::uint8_t group = 0;
  std::uint8_t code = 0;
  KeyBinding binding;
  bool operator==(const LearnedKey&) const = default;
};

// The bindings, ordered by pair; never a pair of the key table.
class LearnedKeys {
 public:
  const std::vector<LearnedKey>& list() const { return keys_; }
  const LearnedKey* Find(std::uint8_t group, std::uint8_t code) const;
  // Adds or replaces the pair's binding; false (and nothing changes) for a
  // pair of the key table, which is bound on its own page.
  bool Set(std::uint8_t group, std::uint8_t code, const KeyBinding& binding);
  void Remove(std::uint8_t group, std::uint8_t code);
  void Clear() { keys_.clear(); }
  bool operator==(const LearnedKeys&) const = default;

 private:
  std::vector<LearnedKey> keys_;
};

// "40 9A", and back; nullopt for any other form.
std::string LearnedValueName(std::uint8_t group, std::uint8_t code);
std::optional<std::pair<std::uint8_t, std::uint8_t>> ParseLearnedValueName(const std::string& name);
// "1,1,32", and back: three decimal numbers 0 to 255, the first 0 or 1.
std::string LearnedValueText(const KeyBinding& binding);
std::optional<KeyBinding> ParseLearnedValueText(const std::string& text);

// Reads every value of the subkey. A value that is not of this form, or that
// names a pair of the key table, is left out and reported; all the others
// are loaded. When the subkey cannot be opened, the bindings in memory are
// left as they are and the message is returned.
std::optional<std::string> LoadLearnedKeys(SettingsStore& store, LearnedKeys& keys);
// Writes every binding and removes the values of pairs no longer bound.
std::optional<std::string> SaveLearnedKeys(SettingsStore& store, const LearnedKeys& keys);

// Everything the settings window's Save stores and its Cancel reads: the
// settings table's values under key_path, then the learned keys; the first
// message of either. The tray service and velmarctl both store through these.
std::optional<std::string> LoadSettingsAndKeys(SettingsStore& store, const std::string& key_path,
                                               TraySettings& settings, LearnedKeys& keys);
std::optional<std::string> SaveSettingsAndKeys(SettingsStore& store, const std::string& key_path,
                                               const TraySettings& settings, const LearnedKeys& keys);

}  // namespace velmar::tray
