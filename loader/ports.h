// The firmware loader's ports: every way its behaviour reaches the platform.
// Each is named for what the behaviour needs; the Windows layer binds each to
// the system call behind it and the unit tests bind each to a fake. All are
// called on the user-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "link/frame.h"

namespace velmar::loader {

// The raw resources carried inside the loader's own program file.
class ResourcePort {
 public:
  virtual ~ResourcePort() = default;
  // The bytes of the resource of type "BIN" with this name (names and types
  // match without regard to case), or nothing when there is none.
  virtual std::optional<std::vector<std::uint8_t>> Find(std::string_view name) const = 0;
};

// What the link has counted since it was made: a reply's waiter compares
// them before and after its wait.
struct LinkCounts {
  // The adapter opened: a new line, on which nothing owed from before comes.
  std::uint64_t opens = 0;
  // Payloads a failed write lost: nothing answers them.
  std::uint64_t lost_payloads = 0;
};

// A good frame from the adapter as the link handed it over: the payload's
// length, and the frame as the link thread left it (payload, checksum byte,
// zeros).
struct ReceivedFrame {
  RxFrameBuffer bytes{};
  std::size_t length = 0;
  std::uint8_t operator[](std::size_t i) const { return bytes[i]; }
  std::span<const std::uint8_t> payload() const { return {bytes.data(), length}; }
};

// The link to the adapter (the program's one USBThread, with the loader's hand-over).
class LinkPort {
 public:
  virtual ~LinkPort() = default;
  // Creates and starts the link thread (suspended, one step below normal
  // priority, frees itself, resumed). A second call keeps the running thread
  // and lets it take the adapter again after a Release.
  virtual void Start() = 0;
  // The link thread lets go of the adapter: a payload still waiting is
  // written first, then the adapter is closed and not opened again until the
  // next Start. LinkOpen turns false once it is closed.
  virtual void Release() = 0;
  // True once Start has created the thread.
  virtual bool Started() const = 0;
  // Fills the send slot and raises TxRequest, replacing a request not yet
  // taken. False, and nothing queued, before Start or for a length outside
  // 1..250.
  virtual bool Send(const std::uint8_t* payload, std::size_t len) = 0;
  // True while a payload waits to be written, false once it has been (false before Start).
  virtual bool TxRequest() const = 0;
  // True while the adapter is open, false otherwise (false before Start).
  virtual bool LinkOpen() const = 0;
  // True when the last try to open the adapter found no driver for it
  // (FTD2XX.DLL not installed), rather than no adapter.
  virtual bool DriverMissing() const = 0;
  // True when the last try to open the adapter found it listed but held by
  // another program (the driver refused the open), rather than not there.
  virtual bool HeldElsewhere() const { return false; }
  // If a frame is ready: copies the oldest whole into out, with its
  // length, and returns true. Frames wait in the order they came;
  // FrameReady clears with the last.
  virtual bool TakeFrame(ReceivedFrame& out) = 0;
  // true: the chip's latency timer at its shortest while the adapter is
  // open, so that each short reply reaches the PC without waiting out the
  // chip's timer; false: back to the value it had. Nothing happens with a
  // driver that lacks the latency timer calls, or before Start.
  virtual void LowerLatencyTimer(bool lower) = 0;
  virtual LinkCounts Counts() const = 0;
  // A line in the trace the user may send, when the link is traced.
  virtual void Note(std::string_view line) { (void)line; }
};

// The user-interface thread's message queue.
class MessagePump {
 public:
  virtual ~MessagePump() = default;
  // Runs the handlers of every window message waiting in the queue, then
  // returns. A quit request met here must still end the program's message
  // loop afterwards.
  virtual void DispatchWaiting() = 0;
  // Blocks until the link has raised FrameReady, a window message is waiting,
  // or ms milliseconds have passed, whichever comes first, without using the
  // processor meanwhile. It may return early; callers check again.
  virtual void WaitForFrameOrMessage(std::uint32_t ms) = 0;
};

// A user-interface timer with a fixed interval. Its ticks go to the window's
// handler (AnswerTimerTick, CloseTimerTick); it keeps firing while enabled.
class TimerPort {
 public:
  virtual ~TimerPort() = default;
  // Enabling a disabled timer starts a fresh interval.
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
};

// A window handle of the peer program, as carried in wParam; 0 = none.
using WindowHandle = std::uintptr_t;

// The window-message relay to the tray service.
class RelayPort {
 public:
  virtual ~RelayPort() = default;
  // Posts RequestMsg to the top-level windows of all other applications with
  // the loader window's handle in wParam; does not wait.
  virtual void BroadcastRequest() = 0;
  // Sends WM_COPYDATA to `to` (dwData 0, cbData = text.size(), no zero
  // terminator) with the loader window's handle in wParam, and returns the
  // result of the send once the receiver has handled it.
  virtual std::int32_t SendText(WindowHandle to, std::string_view text) = 0;
};

// The loader window's controls, as the view knows them.
// kNotOpenReason: the small line above the status line that says why no
// adapter could be opened.
enum class ControlId {
  kAdapterVersionTitle, kAdapterVersion, kImageVersionTitle, kImageVersion, kStatusLine, kUpdateProgress, kLoadButton, kCancelButton, kNotOpenReason
};

struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// What the loader window shows. Each call renders at once: the window may not
// get back to its message loop before the next change (an update runs inside
// one click).
class ViewPort {
 public:
  virtual ~ViewPort() = default;
  // Labels and buttons.
  virtual void SetCaption(ControlId control, std::string_view text) = 0;
  virtual void SetVisible(ControlId control, bool visible) = 0;
  virtual void SetEnabled(ControlId control, bool enabled) = 0;
  // UpdateProgress (minimum 0).
  virtual void SetProgress(std::int32_t max, std::int32_t position) = 0;

  // A modal message box with an OK button ("Time out", "Error Write");
  // returns when the user has dismissed it.
  virtual void ShowMessage(std::string_view text) = 0;
  // The application's standard error box, modal.
  virtual void ShowError(std::string_view message) = 0;
  // The standard error box for a failure inside the handling of a relay
  // text: returns at once (the box is shown later, from the message loop),
  // so the tray service, waiting in its send, never waits on the user.
  virtual void PostError(std::string_view message) = 0;

  // The primary screen and the window's outer size, and the window's place.
  virtual Size ScreenSize() const = 0;
  virtual Size WindowSize() const = 0;
  virtual void MoveWindow(std::int32_t left, std::int32_t top) = 0;
  // LoadButton's click, queued for the window's message loop: the unattended
  // update starts the way a user does, once the handler running now (a relay
  // text the tray service waits on, a timer) has returned.
  virtual void PostLoadClick() = 0;
  // The window has closed: the program ends when the handler running now
  // returns (end the message loop on its next turn).
  virtual void CloseWindow() = 0;
};

}  // namespace velmar::loader
