// Both programs' windows are designed in pixels at 96 dots per inch and shown
// at the DPI of the monitor they are on: the client area, every control's
// place and size and every font are scaled from their 96-dpi values when the
// window is built, and again when it comes to a monitor of another DPI
// (WM_DPICHANGED); so are a list box's horizontal extent and a list view's
// columns. The programs are per-monitor DPI aware, so everything else
// they place (the cursor, the calibration screen) stays in physical pixels.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

namespace velmar::win32 {

// The DPI the window is shown at: its monitor's where Windows tells it
// (Windows 10 and later), the system's otherwise.
UINT WindowDpi(HWND hwnd);

// A length of the 96-dpi design at `dpi`, rounded to the nearest pixel.
int ScaleToDpi(int value, UINT dpi);

class DpiLayout {
 public:
  DpiLayout() = default;
  DpiLayout(const DpiLayout&) = delete;
  DpiLayout& operator=(const DpiLayout&) = delete;
  ~DpiLayout();

  // A control's place and size in its parent's client area as designed, at
  // 96 dpi.
  struct Designed {
    HWND hwnd;
    RECT rect;
  };
  // Takes the window as built at 96 dpi: its client size and each child
  // control's place, size and font; then lays it out at the window's DPI.
  // A control that `designed` names is scaled from its designed place and
  // size, the others (and a combo box, whose window is its field alone)
  // from where they were built.
  void Capture(HWND top, int client_width, int client_height, const std::vector<Designed>& designed = {});
  // Lays the window out at `dpi`: its client size (its position kept), each
  // control's place and size, each font.
  void Apply(UINT dpi);
  // A label's text has changed: away from 96 dpi a one-line label grows to
  // hold it, or returns to its scaled width.
  void Fit(HWND control) const;
  // WM_DPICHANGED: the new DPI (wParam), at the place Windows suggests
  // (lParam).
  void OnDpiChanged(WPARAM wparam, LPARAM lparam);
  UINT dpi() const { return dpi_; }

 private:
  struct Control {
    HWND hwnd;
    RECT rect;   // in its parent's client area, at 96 dpi
    HFONT font;  // the font it was built with (96 dpi), or none
    // A combo box's field and item heights at 96 dpi, which it would
    // otherwise take from the font alone; 0 for other controls.
    int field_height, item_height;
    // A left-aligned label one line high: away from 96 dpi it shows its
    // whole text on that line, though fonts grow in whole pixels and their
    // glyphs not quite in proportion.
    bool one_line;
    // A list box's horizontal extent, a list view's column widths, at 96 dpi.
    int extent;
    std::vector<int> columns;
  };
  void Resize(const RECT* suggested);
  // A one-line label's width at the current DPI: its scaled width, or its
  // text's if that is wider.
  int LabelWidth(const Control& c) const;

  HWND top_ = nullptr;
  int client_width_ = 0, client_height_ = 0;
  std::vector<Control> controls_;
  std::map<HFONT, HFONT> fonts_;  // built-with font → the same font at dpi_
  UINT dpi_ = 96;
  bool dpi_changed_ = false;  // laid out at another DPI than 96 since built
};

}  // namespace velmar::win32
