#include "tray/touch.h"

#include <algorithm>
#include <limits>

namespace velmar::tray {

namespace {

// Less than this many pixels from the anchor on each axis keeps the hold going.
constexpr std::int32_t kHoldWindow = 40;

}  // namespace

bool Touch::MovedTo(std::int32_t x, std::int32_t y, bool hold_enabled) {
  const bool inside = std::int64_t{x} - kHoldWindow < hold_x_ && hold_x_ < std::int64_t{x} + kHoldWindow &&
                      std::int64_t{y} - kHoldWindow < hold_y_ && hold_y_ < std::int64_t{y} + kHoldWindow;
  if (!inside) {
    hold_timer_.SetEnabled(false);
    hold_x_ = x;
    hold_y_ = y;
  } else if (hold_enabled) {
    hold_timer_.SetEnabled(true);
  }
  if (touch_down_) return false;
  input_.MouseButton(MouseButtonEvent::kLeftDown);
  hold_x_ = x;
  hold_y_ = y;
  touch_down_ = true;
  return true;
}

void Touch::Release() {
  if (!right_clicked_) input_.MouseButton(MouseButtonEvent::kLeftUp);
  hold_timer_.SetEnabled(false);
  right_clicked_ = false;
  touch_down_ = false;
}

void Touch::HoldElapsed() { hold_timer_.SetEnabled(false); }

void Touch::RightClick() {
  input_.MouseButton(MouseButtonEvent::kLeftUp);
  input_.MouseButton(MouseButtonEvent::kRightDown);
  right_clicked_ = true;
  input_.MouseButton(MouseButtonEvent::kRightUp);
}

void Touch::SetHoldTime(std::int32_t seconds) {
  // The timer's interval; a time of 0 or below gives 0, which never fires.
  std::uint32_t ms = 0;
  if (seconds > 0)
    ms = static_cast<std::uint32_t>(
        std::min<std::int64_t>(std::int64_t{seconds} * 1000, std::numeric_limits<std::uint32_t>::max()));
  hold_timer_.SetInterval(ms);
}

}  // namespace velmar::tray
