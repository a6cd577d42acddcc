// State of the settings window's controls. The model changes these; the
// Windows layer only renders them and forwards the user's events back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmar::tray {

struct CheckBox {
  std::string caption;
  bool checked = false;
  bool enabled = true;
};

// Key edits are read-only: only key capture writes their text.
struct Edit {
  std::string text;
  bool enabled = true;
};

struct Label {
  std::string caption;
  bool enabled = true;
};

struct ScrollBar {
  std::int32_t min = 1;
  std::int32_t max = 5;
  std::int32_t position = 1;
  bool enabled = true;
};

// A drop-down list without free text: the shown text is always the selected
// entry's, or empty when none is selected (item_index −1).
struct ComboBox {
  std::vector<std::string> items;
  std::int32_t item_index = 0;
  std::string text;
  std::string hint;
  bool enabled = true;

  // Selects entry `index`; one that names no entry selects none.
  void Select(std::int32_t index) {
    if (index >= 0 && index < static_cast<std::int32_t>(items.size())) {
      item_index = index;
      text = items[static_cast<std::size_t>(index)];
    } else {
      item_index = -1;
      text.clear();
    }
  }
};

struct RadioButton {
  std::string caption;
  bool checked = false;
};

}  // namespace velmar::tray
