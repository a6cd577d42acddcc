// The head-unit keys on the PC: a bound key's keystroke, and the settings
// window's capture of bindings, into a key's edit or, for a key
// learned from the adapter's reports, into the learn edit (LearnEdit). Which
// edit has the focus, and which pair the learn edit binds, are kept here;
// the bindings and the edits' texts are the window's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "link/clock.h"
#include "tray/controls.h"
#include "tray/keys.h"
#include "tray/learned_keys.h"
#include "tray/ports.h"
#include "tray/settings.h"

namespace velmar::tray {

class KeyInput {
 public:
  using Pair = std::pair<std::uint8_t, std::uint8_t>;

  // The bindings and edits are the window's, which outlives this.
  KeyInput(InputPort& input, Clock& clock, TraySettings& settings, LearnedKeys& learned,
           std::array<Edit, kKeyCount>& edits, Edit& learn_edit)
      : input_(input), clock_(clock), settings_(settings), learned_(learned), edits_(edits),
        learn_edit_(learn_edit) {}

  // The binding of an A1 report's pair: its key-table row's, else a
  // learned key's; nullptr for none.
  const KeyBinding* BindingOf(std::optional<int> row, std::uint8_t group, std::uint8_t code) const;
  // The keystroke: the modifiers down, a 300 ms pause, the key down and up,
  // the modifiers up in the order they went down.
  void PressKey(std::uint8_t flags, std::uint8_t code);

  // The key preview: a key with a name, pressed while an edit has the
  // focus, becomes that edit's binding and is set to 0 (it goes no further).
  void FormKeyDown(std::uint16_t& key, ShiftState shift);
  // The edit (a key's KeyRow::edit, or kLearnEditNumber) that has the input
  // focus, 0 for none. A disabled edit cannot take it: false, and the focus
  // stays where it was.
  bool SetFocusedEdit(int edit);
  int FocusedEdit() const { return focused_edit_; }
  // A key's edit was disabled: it loses the focus, so its binding cannot be
  // captured.
  void EditDisabled(int edit);

  // "Назначить": the learn edit shows the pair's binding, is enabled and
  // takes the focus; the next key captured there binds the pair.
  void Learn(Pair pair);
  // A learned key was removed: when it was the pair being learned, the
  // learn edit empties and is disabled.
  void Removed(Pair pair);
  // The learn edit's text from the stored binding of its pair, if any.
  void ShowLearned();

 private:
  InputPort& input_;
  Clock& clock_;
  TraySettings& settings_;
  LearnedKeys& learned_;
  std::array<Edit, kKeyCount>& edits_;
  Edit& learn_edit_;
  int focused_edit_ = 0;
  // The pair the learn edit binds; set from the first "Назначить".
  std::optional<Pair> learn_pair_;
};

}  // namespace velmar::tray
