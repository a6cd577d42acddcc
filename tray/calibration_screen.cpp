#include "tray/calibration_screen.h"

#include "tray/convert.h"

namespace velmar::tray {

CalibrationScreen::CalibrationScreen(ScreenWindowPort& window, CanvasPort& canvas) : window_(window), canvas_(canvas) {
  FormCreate();
}

void CalibrationScreen::SetMonitorSource(std::function<MonitorRect()> chosen_monitor) {
  chosen_monitor_ = std::move(chosen_monitor);
}

MonitorRect CalibrationScreen::Monitor() const { return chosen_monitor_ ? chosen_monitor_() : MonitorRect{}; }

void CalibrationScreen::Show() {
  if (visible_) {
    window_.BringToFront();
    return;
  }
  FormShow();
  visible_ = true;
  window_.Show();
}

void CalibrationScreen::Close() {
  if (!visible_) return;
  FormClose();
  visible_ = false;
  window_.Hide();
}

void CalibrationScreen::FormCreate() { Adjusting = false; }

void CalibrationScreen::FormShow() {
  window_.SetBounds(Monitor());
  Notice.clear();
  Adjusting = true;
}

void CalibrationScreen::FormPaint() {
  MonitorRect m = Monitor();
  TargetX1 = 50;
  TargetY1 = 50;
  TargetX2 = m.width - 50;
  TargetY2 = m.height - 50;
  DrawXX(TargetX1, TargetY1, 5, 80, kRed);
  // The frame takes the pen and the hollow brush the target left.
  canvas_.Rectangle(5, 5, m.width - 5, m.height - 5);
  if (!Notice.empty()) {
    canvas_.TextLine(m.width / 2, m.height / 2, Notice, kRed);
    DrawFrame();
  }
}

void CalibrationScreen::EraseTarget(std::int32_t x, std::int32_t y) {
  DrawXX(x, y, 5, 80, kWhite);
  DrawFrame();
}

void CalibrationScreen::DrawFrame() {
  const MonitorRect m = Monitor();
  canvas_.SetPenColor(kRed);
  canvas_.SetPenWidth(5);
  canvas_.SetBrushStyle(BrushStyle::kHollow);
  canvas_.Rectangle(5, 5, m.width - 5, m.height - 5);
}

void CalibrationScreen::ShowNotice(std::string_view text) {
  ClearNotice();
  Notice = std::string(text);
  const MonitorRect m = Monitor();
  canvas_.TextLine(m.width / 2, m.height / 2, Notice, kRed);
  DrawFrame();
}

void CalibrationScreen::ClearNotice() {
  if (Notice.empty()) return;
  const MonitorRect m = Monitor();
  canvas_.TextLine(m.width / 2, m.height / 2, Notice, kWhite);
  Notice.clear();
  DrawFrame();
}

void CalibrationScreen::FormClose() { Adjusting = false; }

void CalibrationScreen::DrawXX(std::int32_t x, std::int32_t y, std::int32_t pen_width, std::int32_t size,
                    Color color) {
  canvas_.SetPenColor(color);
  canvas_.SetPenWidth(pen_width);
  std::int32_t d = RoundHalfEven(static_cast<long double>(size) / 2);
  canvas_.MoveTo(x, y - d);
  canvas_.LineTo(x, y + d);
  canvas_.MoveTo(x - d, y);
  canvas_.LineTo(x + d, y);
  canvas_.SetBrushColor(color);
  canvas_.SetBrushStyle(BrushStyle::kHollow);
  std::int32_t r = RoundHalfEven(static_cast<long double>(size) / 4.7L);
  canvas_.Ellipse(x - r, y - r, x + r, y + r);
}

}  // namespace velmar::tray
