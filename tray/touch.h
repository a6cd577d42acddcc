// The touch panel as the mouse: a touch's first message presses the left
// button where the cursor was moved to, its release lets the button go, and a
// touch held within the hold window until the hold timer fires gives
// a right click instead. The state lasts from a touch's first message to its
// release and is never saved.
#pragma once

#include <cstdint>

#include "tray/ports.h"

namespace velmar::tray {

class Touch {
 public:
  Touch(InputPort& input, TimerPort& hold_timer) : input_(input), hold_timer_(hold_timer) {}

  // From a touch's first message to its release.
  bool Down() const { return touch_down_; }
  // A touch's first message that was taken as a calibration point: down,
  // with no button pressed.
  void TakenAsPoint() { touch_down_ = true; }
  // The cursor has gone to (x, y). Within the hold window around the anchor
  // the hold counts down (when hold_enabled) without restarting; outside it
  // the countdown stops and the anchor moves there. A touch's first message
  // also presses the left button and anchors the hold: true then.
  bool MovedTo(std::int32_t x, std::int32_t y, bool hold_enabled);
  // The release: the left button goes up unless a right click took its
  // place, and the countdown stops.
  void Release();
  // The hold time has elapsed: the countdown stops, ...
  void HoldElapsed();
  // ... and, after its beep, the right click comes in place of the left
  // button's press.
  void RightClick();
  // The hold time in seconds (HoldTimeBar); 0 or below never fires.
  void SetHoldTime(std::int32_t seconds);

  // The anchor of the hold, and whether this touch gave a right click.
  std::int32_t HoldX() const { return hold_x_; }
  std::int32_t HoldY() const { return hold_y_; }
  bool RightClicked() const { return right_clicked_; }

 private:
  InputPort& input_;
  TimerPort& hold_timer_;
  bool touch_down_ = false;
  std::int32_t hold_x_ = 0;
  std::int32_t hold_y_ = 0;
  bool right_clicked_ = false;
};

}  // namespace velmar::tray
