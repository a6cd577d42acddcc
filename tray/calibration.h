// The touch panel's two-point calibration on the calibration screen (CalibrationScreen):
// a touch on its first target, then one on its second, give the scale and
// offset of each axis from the panel's raw range to the monitor's pixels.
#pragma once

#include <cstdint>
#include <optional>

#include "tray/calibration_screen.h"

namespace velmar::tray {

// A calibration's result, as the settings hold it.
struct TouchFit {
  double XRez = 0;
  double YRez = 0;
  std::int32_t XError = 0;
  std::int32_t YError = 0;
};

class Calibration {
 public:
  // The two points must lie at least a quarter of the panel's raw range
  // apart on each axis.
  static constexpr std::int32_t kMinCalibrationSpan = 64;

  explicit Calibration(CalibrationScreen& screen) : screen_(screen) {}

  // 0: the next point is the first; 1: the second.
  std::uint8_t AdjustStep() const { return adjust_step_; }
  // The next point is the first again.
  void Restart() { adjust_step_ = 0; }
  // A point at the panel's raw (x, y), taken for the target the screen
  // shows, which then shows the next. The second point gives the fit, the
  // screen closed; one too close to the first gives none, and the screen
  // says so and starts again at the first target. Targets that do not span
  // the screen give none either, the screen closed.
  std::optional<TouchFit> TakePoint(std::int32_t raw_x, std::int32_t raw_y);

 private:
  CalibrationScreen& screen_;
  std::uint8_t adjust_step_ = 0;
  // The first and the second point, as the panel reported them.
  std::int32_t raw_x1_ = 0, raw_y1_ = 0, raw_x2_ = 0, raw_y2_ = 0;
};

}  // namespace velmar::tray
