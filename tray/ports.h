// The tray service's ports: every way its behaviour reaches the platform.
// Each is named for what the behaviour needs; the Windows layer binds each to
// the system call behind it and the unit tests bind each to a fake. All are
// called on the user-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

#include "link/frame.h"
#include "link/usb_thread.h"

namespace velmar::tray {

// The link to the adapter (the program's one USBThread).
class LinkPort {
 public:
  virtual ~LinkPort() = default;
  // Creates and starts the link thread (suspended, lower priority, resumed).
  virtual void Start() = 0;
  // Queues one payload for the adapter, replacing a request not yet taken.
  virtual bool Send(const std::uint8_t* payload, std::size_t len) = 0;
  // True while a payload waits to be written, false once it has been (false before Start).
  virtual bool TxRequest() const = 0;
  // True while the adapter is open, false otherwise (false before Start).
  virtual bool LinkOpen() const = 0;
  // Why the adapter is not open, as the link thread last found it; kOpen
  // while it is (kNoDevice before Start).
  virtual LinkState State() const = 0;
  virtual void SetLinkEnabled(bool enabled) = 0;
  // The frame being handed over; read only inside ThreadMessage.
  virtual const RxFrameBuffer& RxFrame() const = 0;
  // How many payload bytes the frame holds (the checksum and zeros follow).
  virtual std::size_t RxFrameLength() const = 0;
  // Stop request; the caller does not wait for the thread.
  virtual void Terminate() = 0;
};

// Synthesised input: keybd_event, SetCursorPos, mouse_event.
enum class MouseButtonEvent : std::uint32_t {
  kLeftDown = 0x0002,
  kLeftUp = 0x0004,
  kRightDown = 0x0008,
  kRightUp = 0x0010,
};

class InputPort {
 public:
  virtual ~InputPort() = default;
  // One key-down or key-up of a virtual-key code, scan code 0, no extended
  // flag. The code is passed unchanged, 0 included.
  virtual void KeyDown(std::uint8_t vk) = 0;
  virtual void KeyUp(std::uint8_t vk) = 0;
  // The point is passed unclamped.
  virtual void MoveCursor(std::int32_t x, std::int32_t y) = 0;
  // A button event with zero movement: it acts where the cursor is.
  virtual void MouseButton(MouseButtonEvent event) = 0;
};

// A monitor's full rectangle (not its work area), in virtual-screen pixels.
struct MonitorRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const MonitorRect&) const = default;
};

class MonitorsPort {
 public:
  virtual ~MonitorsPort() = default;
  // The system's monitor list, read afresh on every call.
  virtual std::int32_t Count() const = 0;
  // Monitor i, 0 <= i < Count().
  virtual MonitorRect Monitor(std::int32_t i) const = 0;
};

// One registry key of string values under the current user.
class SettingsStore {
 public:
  enum class Kind {
    kMissing,    // no value of that name
    kText,       // a string or expandable-string value
    kOtherType,  // a value of any other registry type
  };
  struct Value {
    Kind kind = Kind::kMissing;
    std::string text;  // UTF-8, for kText
    bool operator==(const Value&) const = default;
  };

  virtual ~SettingsStore() = default;
  // Opens the key with full access, creating it when missing. False when it
  // can be neither opened nor created.
  virtual bool OpenKey(const std::string& path) = 0;
  // False when what was written to the key since it was opened could not be
  // stored: a store that keeps the key's values in one file writes them all
  // at the close, so that the file holds all of a save or none of it.
  virtual bool CloseKey() = 0;
  virtual Value Read(const std::string& name) = 0;
  // Writes a string value with its terminating zero, replacing any earlier
  // value of that name. False when the value cannot be written.
  virtual bool Write(const std::string& name, const std::string& text) = 0;
  // The user's regional decimal separator (UTF-8, usually "." or ",").
  virtual std::string DecimalSeparator() const = 0;
  // The names of the open key's values, in no particular order.
  virtual std::vector<std::string> ValueNames() = 0;
  // Removes a value of the open key; true when it is gone (or was never there).
  virtual bool DeleteValue(const std::string& name) = 0;
};

// A user-interface timer (the hold-to-right-click timer). The owner
// calls the timer's handler when it fires. Semantics the hold logic relies
// on: enabling an enabled timer changes nothing (the countdown goes on);
// enabling a disabled one starts a fresh countdown of one interval; disabling
// drops the countdown; changing the interval restarts a running countdown;
// an interval of 0 never fires. It keeps firing every interval while enabled.
class TimerPort {
 public:
  virtual ~TimerPort() = default;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetInterval(std::uint32_t ms) = 0;
  virtual std::uint32_t Interval() const = 0;
};

// Runs the handlers of every window message already waiting in the
// user-interface thread's queue, then returns.
class MessagePump {
 public:
  virtual ~MessagePump() = default;
  virtual void DispatchWaiting() = 0;
};

// A window handle of the peer program, as carried in wParam; 0 = none.
using WindowHandle = std::uintptr_t;

// The window-message relay to the firmware loader.
class RelayPort {
 public:
  virtual ~RelayPort() = default;
  // Posts AnswerMsg to `to` with the tray window's own handle in wParam.
  virtual void PostAnswer(WindowHandle to) = 0;
  // Sends WM_COPYDATA to `to` (dwData 0, cbData = text.size(), no zero
  // terminator) with the tray window's handle in wParam; returns when the
  // receiver has handled it, or after a bounded wait for a receiver that
  // does not answer. False when the text was not delivered: no such window,
  // or it did not answer in time.
  virtual bool SendText(WindowHandle to, std::string_view text) = 0;
  // True while `to` names an existing window.
  virtual bool PeerExists(WindowHandle to) const = 0;
};

// The notification-area icon: images 0 green, 1 yellow, 2 red.
class TrayIconPort {
 public:
  virtual ~TrayIconPort() = default;
  virtual void SetImage(int index) = 0;
  // The text shown while the pointer rests on the icon (UTF-8).
  virtual void SetTip(const std::string& text) = 0;
  // A balloon beside the icon with a title and a text (UTF-8), shown as
  // soon as the icon is in the notification area; it goes by itself.
  virtual void ShowBalloon(const std::string& title, const std::string& text) = 0;
};

// The application's standard error message box.
class ErrorReport {
 public:
  virtual ~ErrorReport() = default;
  // Shown for an operation the user started (a button, start-up). May be
  // modal.
  virtual void ShowError(const std::string& message) = 0;
  // Shown for a failure inside the handling of an adapter frame or of a
  // relay text: must return at once (the box is shown later, from the
  // message loop), so the link thread and the peer never wait on the user.
  virtual void PostError(const std::string& message) = 0;
};

// The application frame around the main window.
class AppPort {
 public:
  virtual ~AppPort() = default;
  // Creates the single-instance mutex "Velmar Interface", owned from
  // creation. False when another instance already holds it (the handle is
  // then closed).
  virtual bool AcquireSingleInstance() = 0;
  // Ends the message loop on its next turn.
  virtual void Terminate() = 0;
  // Hides the main window together with the taskbar button.
  virtual void HideMainWindow() = 0;
};

// Drawing on the calibration screen's client area.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Color&) const = default;
};
inline constexpr Color kRed{255, 0, 0};
inline constexpr Color kWhite{255, 255, 255};

enum class BrushStyle { kSolid, kHollow };

class CanvasPort {
 public:
  virtual ~CanvasPort() = default;
  virtual void SetPenColor(Color color) = 0;
  virtual void SetPenWidth(std::int32_t width) = 0;
  virtual void SetBrushColor(Color color) = 0;
  virtual void SetBrushStyle(BrushStyle style) = 0;
  virtual void MoveTo(std::int32_t x, std::int32_t y) = 0;
  virtual void LineTo(std::int32_t x, std::int32_t y) = 0;
  // Bounding box from (x1, y1) to (x2, y2), as the platform's Ellipse.
  virtual void Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) = 0;
  virtual void Rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) = 0;
  // One line of text (UTF-8) in `color`, centred on (x, y), on a white box
  // just large enough for it; pen and brush are left as they are. The same
  // text drawn again in white erases it.
  virtual void TextLine(std::int32_t x, std::int32_t y, std::string_view text, Color color) = 0;
};

// The calibration screen's window: borderless, white, topmost over a monitor.
class ScreenWindowPort {
 public:
  virtual ~ScreenWindowPort() = default;
  virtual void SetBounds(const MonitorRect& bounds) = 0;
  // Shows the window; its paint event follows from the message loop.
  virtual void Show() = 0;
  virtual void BringToFront() = 0;
  virtual void Hide() = 0;
};

}  // namespace velmar::tray
