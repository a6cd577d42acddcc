// State of the loader window's controls. The model changes these and tells
// the view at once; the Windows layer renders what it is told and forwards
// the user's events back.
#pragma once

#include <cstdint>
#include <string>

#include "loader/ports.h"

namespace velmar::loader {

struct Label {
  ControlId id;
  std::string caption;
  bool visible = true;
};

struct Button {
  ControlId id;
  std::string caption;
  bool visible = false;
  bool enabled = true;
};

struct ProgressBar {
  ControlId id = ControlId::kUpdateProgress;
  std::int32_t max = 100;  // minimum 0
  std::int32_t position = 0;
  bool visible = false;
};

}  // namespace velmar::loader
