#include "tray/key_input.h"

namespace velmar::tray {

namespace {

constexpr std::uint32_t kKeyPauseMs = 300;

}  // namespace

const KeyBinding* KeyInput::BindingOf(std::optional<int> row, std::uint8_t group, std::uint8_t code) const {
  if (row) return &settings_.Keys[*row];
  if (const LearnedKey* learned = learned_.Find(group, code)) return &learned->binding;
  return nullptr;
}

void KeyInput::PressKey(std::uint8_t flags, std::uint8_t code) {
  InputPort& in = input_;
  if ((flags & ModCtrl) == ModCtrl) in.KeyDown(kVkControl);
  if ((flags & ModShift) == ModShift) in.KeyDown(kVkShift);
  if ((flags & ModAlt) == ModAlt) in.KeyDown(kVkMenu);
  clock_.Sleep(kKeyPauseMs);
  in.KeyDown(code);
  in.KeyUp(code);
  // Released in the order they were pressed.
  if ((flags & ModCtrl) == ModCtrl) in.KeyUp(kVkControl);
  if ((flags & ModShift) == ModShift) in.KeyUp(kVkShift);
  if ((flags & ModAlt) == ModAlt) in.KeyUp(kVkMenu);
}

void KeyInput::FormKeyDown(std::uint16_t& key, ShiftState shift) {
  if (IsModifierKey(key)) return;
  if (KeyToStr(key).empty()) return;
  if (focused_edit_ == 0) return;
  const KeyBinding captured{true, ShiftStat(shift), static_cast<std::uint8_t>(key & 0xFF)};
  if (focused_edit_ == kLearnEditNumber) {
    if (!learn_pair_ || !learned_.Set(learn_pair_->first, learn_pair_->second, captured)) return;
    learn_edit_.text = CaptureText(captured.Modifiers, key);
  } else {
    const int row = KeyRowOfEdit(focused_edit_);
    KeyBinding& binding = settings_.Keys[row];
    binding.Modifiers = captured.Modifiers;
    binding.KeyCode = captured.KeyCode;
    edits_[row].text = CaptureText(binding.Modifiers, key);
  }
  // A captured key is the binding's, not the window's: Tab, Enter or Esc
  // neither move the focus nor close anything.
  key = 0;
}

bool KeyInput::SetFocusedEdit(int edit) {
  const int row = KeyRowOfEdit(edit);
  const bool enabled =
      edit == kLearnEditNumber ? learn_edit_.enabled : edit == 0 || (row >= 0 && edits_[row].enabled);
  if (!enabled) return false;
  focused_edit_ = edit;
  return true;
}

void KeyInput::EditDisabled(int edit) {
  if (focused_edit_ == edit) focused_edit_ = 0;
}

void KeyInput::Learn(Pair pair) {
  learn_pair_ = pair;
  ShowLearned();
  learn_edit_.enabled = true;
  focused_edit_ = kLearnEditNumber;
}

void KeyInput::Removed(Pair pair) {
  if (!learn_pair_ || *learn_pair_ != pair) return;
  learn_pair_.reset();
  learn_edit_.text.clear();
  learn_edit_.enabled = false;
  if (focused_edit_ == kLearnEditNumber) focused_edit_ = 0;
}

void KeyInput::ShowLearned() {
  if (!learn_pair_) return;
  const LearnedKey* k = learned_.Find(learn_pair_->first, learn_pair_->second);
  learn_edit_.text = k ? BindingText(k->binding) : " ";
}

}  // namespace velmar::tray
