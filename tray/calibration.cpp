#include "tray/calibration.h"

#include <cstdlib>

#include "tray/convert.h"

namespace velmar::tray {

std::optional<TouchFit> Calibration::TakePoint(std::int32_t raw_x, std::int32_t raw_y) {
  CalibrationScreen& s = screen_;
  if (adjust_step_ == 0) {
    raw_x1_ = raw_x;
    raw_y1_ = raw_y;
    s.ClearNotice();
    s.EraseTarget(s.TargetX1, s.TargetY1);
    s.DrawXX(s.TargetX2, s.TargetY2, 5, 80, kRed);
    adjust_step_ = 1;
    return std::nullopt;
  }
  if (adjust_step_ != 1) return std::nullopt;

  s.EraseTarget(s.TargetX2, s.TargetY2);
  raw_x2_ = raw_x;
  raw_y2_ = raw_y;
  adjust_step_ = 0;
  // Points this close (a finger that slipped, a double tap on the first
  // target) give a scale that throws the cursor off the monitor: the screen
  // says so and starts again at the first target, and the calibration in
  // force stays, unsaved. A negative span (a panel mounted the other way)
  // is as good as a positive one.
  if (std::abs(raw_x2_ - raw_x1_) < kMinCalibrationSpan || std::abs(raw_y2_ - raw_y1_) < kMinCalibrationSpan) {
    s.DrawXX(s.TargetX1, s.TargetY1, 5, 80, kRed);
    s.ShowNotice(kPointsTooClose);
    return std::nullopt;
  }
  s.Close();
  // Targets that do not span the screen (its monitor went while it showed,
  // and a repaint laid them over none) give no fit: the calibration in
  // force stays, unsaved.
  if (s.TargetX2 <= s.TargetX1 || s.TargetY2 <= s.TargetY1) return std::nullopt;

  TouchFit fit;
  fit.XRez = static_cast<double>(s.TargetX2 - s.TargetX1) / static_cast<double>(raw_x2_ - raw_x1_);
  fit.YRez = static_cast<double>(s.TargetY2 - s.TargetY1) / static_cast<double>(raw_y2_ - raw_y1_);
  fit.XError = ScaleOffsetTo32(raw_x1_, fit.XRez, s.TargetX1, Rounding::kUp);
  fit.YError = ScaleOffsetTo32(raw_y1_, fit.YRez, s.TargetY1, Rounding::kUp);
  return fit;
}

}  // namespace velmar::tray
