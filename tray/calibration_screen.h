// CalibrationScreen: the calibration screen. A borderless white window laid exactly over
// the chosen monitor, framed in red, with one target at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tray/ports.h"

namespace velmar::tray {

// What the screen says when a calibration's two points lie too close.
inline constexpr char kPointsTooClose[] = "Точки слишком близко. Коснитесь снова первой метки.";

class CalibrationScreen {
 public:
  CalibrationScreen(ScreenWindowPort& window, CanvasPort& canvas);
  // chosen_monitor gives the rectangle of the monitor the touches go to.
  void SetMonitorSource(std::function<MonitorRect()> chosen_monitor);

  // True while the screen is showing: a touch's first message is a point.
  bool Adjusting = false;
  std::int32_t TargetX1 = 0;
  std::int32_t TargetY1 = 0;
  std::int32_t TargetX2 = 0;
  std::int32_t TargetY2 = 0;
  // The one line the screen shows in its middle; empty for none. Every
  // showing starts without one.
  std::string Notice;

  // Shows the screen; a screen already showing only comes to the front.
  void Show();
  // Hides the screen (it is kept for the next calibration).
  void Close();
  bool Visible() const { return visible_; }

  // Window events.
  void FormCreate();
  void FormShow();
  void FormPaint();
  void FormClose();

  // One target, a cross in a ring, centred on (x, y) in client pixels.
  void DrawXX(std::int32_t x, std::int32_t y, std::int32_t pen_width, std::int32_t size,
              Color color);
  // Erases the target at (x, y) (drawn at DrawXX's pen width 5 and size 80).
  // Its ends reach the frame's inner edge on a screen whose far target sits
  // 50 pixels in, so the frame is drawn again over them: it keeps no notch.
  void EraseTarget(std::int32_t x, std::int32_t y);
  // The red frame 5 pixels in. Drawn again after whatever may have covered
  // it: an erased target, and the line, whose box at 144 dpi spans an
  // 800-pixel screen.
  void DrawFrame();
  // Shows `text` as the screen's line, in red, in place of the one it showed.
  void ShowNotice(std::string_view text);
  // Erases the line the screen shows, if any.
  void ClearNotice();

 private:
  MonitorRect Monitor() const;

  ScreenWindowPort& window_;
  CanvasPort& canvas_;
  std::function<MonitorRect()> chosen_monitor_;
  bool visible_ = false;
};

}  // namespace velmar::tray
