// State of the loader window's controls. The model changes these and tells
// the view at once; the Windows layer renders what it is told and forwards
// the user's events back.
#pragma once

#include <cstdint>
#include <string>

#include "loader/ports.h"

namespace velmar::loader {

// The names and numbers by which other programs (and the end-to-end tests)
// find the window and its controls: the window's and its panel's classes,
// and each control's window id.
inline constexpr wchar_t kWindowClass[] = L"TForm1";
inline constexpr wchar_t kPanelClass[] = L"TPanel";
inline constexpr int kPanelWindowId = 1901;
constexpr int WindowId(ControlId control) {
  switch (control) {
    case ControlId::kLoadButton: return 1301;
    case ControlId::kCancelButton: return 1302;
    case ControlId::kAdapterVersionTitle: return 1404;
    case ControlId::kAdapterVersion: return 1405;
    case ControlId::kImageVersionTitle: return 1406;
    case ControlId::kImageVersion: return 1407;
    case ControlId::kStatusLine: return 1408;
    case ControlId::kNotOpenReason: return 1409;
    case ControlId::kUpdateProgress: return 1601;
  }
  return 0;
}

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
