// The tray service's windows: the settings window (the controls of
// tray::TrayWindow) and the calibration screen (tray::CalibrationScreen),
// rendered from the models in tray/ and forwarding the user's events to them.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <condition_variable>
#include <functional>
#include <vector>
#include <mutex>
#include <string>

#include "tray/tray_window.h"
#include "tray/calibration_screen.h"
#include "win32/dpi.h"
#include "win32/velmar/platform.h"
#include "win32/velmar/tray_icon.h"
#include "win32/velmar/window_ids.h"

namespace velmar::win32 {

// Messages of the tray service's main window.
inline constexpr UINT WMAPP_NOTIFYCALLBACK = WM_APP + 1;  // tray icon mouse events
// The link thread's hand-over is waiting in the window (no parameters: any
// program can post this message, so it carries nothing the window trusts).
inline constexpr UINT WMAPP_SYNC = WM_APP + 2;

// Timers of the main window: the poll (tray::kPollIntervalMs), the hold to
// right-click, the link to a loader (tray::kLoaderLinkIntervalMs).
inline constexpr UINT_PTR kPollTimer = 1, kHoldTimer = 2, kLoaderLinkTimer = 3;
// While the page "Адаптер" shows, its list of events is brought up to date
// on this timer, never inside the frame hand-over.
inline constexpr UINT_PTR kTimerEvents = 4;
inline constexpr UINT kEventsRefreshMs = 250;

// Registers the window classes of both windows; call once.
bool RegisterTrayClasses(HINSTANCE instance);

// The calibration screen: a borderless white topmost popup. It is the
// screen's window and its canvas (a private device context, so pen and brush
// stay selected between paints, as on a form's canvas).
class ScreenWindow final : public tray::ScreenWindowPort, public tray::CanvasPort {
 public:
  explicit ScreenWindow(HINSTANCE instance);
  ~ScreenWindow() override;
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  void Attach(tray::CalibrationScreen* model) { model_ = model; }
  HWND hwnd() const { return hwnd_; }

  void SetBounds(const tray::MonitorRect& bounds) override;
  void Show() override;
  void BringToFront() override;
  void Hide() override;

  void SetPenColor(tray::Color color) override;
  void SetPenWidth(std::int32_t width) override;
  void SetBrushColor(tray::Color color) override;
  void SetBrushStyle(tray::BrushStyle style) override;
  void MoveTo(std::int32_t x, std::int32_t y) override;
  void LineTo(std::int32_t x, std::int32_t y) override;
  void Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override;
  void Rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override;
  void TextLine(std::int32_t x, std::int32_t y, std::string_view text, tray::Color color) override;

  LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam);

 private:
  void SelectPen();
  void SelectBrush();

  HWND hwnd_ = nullptr;
  HDC dc_ = nullptr;
  tray::CalibrationScreen* model_ = nullptr;
  tray::Color pen_color_{};
  std::int32_t pen_width_ = 1;
  tray::Color brush_color_{255, 255, 255};
  tray::BrushStyle brush_style_ = tray::BrushStyle::kSolid;
  HPEN pen_ = nullptr;
  HBRUSH brush_ = nullptr;
};

// The settings window. It is created hidden; its controls are built from
// the model's initial state and brought up to date by Render() after every
// call into the model.
class MainWindow {
 public:
  explicit MainWindow(HINSTANCE instance);
  HWND hwnd() const { return hwnd_; }

  // Binds the model and the ports the window's messages reach; builds the
  // controls.
  void Attach(tray::TrayWindow* model, TrayIcon* icon, WindowTimer* hold_timer);

  // Shows every control as the model holds it.
  void Render();

  // Key preview: the window sees key presses before its controls. Run from
  // the message hook; true when the message is consumed.
  bool PreviewKey(MSG& msg);

  // The icon and the timers of a running instance (a second one gets none).
  void StartRunning();
  // The application's standard error box, over the window while it shows.
  void ShowErrorBox(std::string_view message);

  // Runs fn on this window's thread and waits (the link thread's hand-over);
  // nothing when the window is gone.
  void Synchronize(const std::function<void()>& fn);
  // The hand-over's call: the model's ThreadMessage, then the controls.
  void ThreadMessage();

  LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam);

 private:
  // One control of the window as designed at 96 dpi: made in table order,
  // which within its parent is also the tab order.
  struct ControlRow {
    HWND* parent;  // the window, or a container made by an earlier row
    const wchar_t* cls;
    std::string caption;
    DWORD style;
    int x, y, w, h;
    int id;
    DWORD ex_style = 0;
    HWND* handle = nullptr;                    // where the window keeps it, if it does
    std::function<void(HWND)> made = nullptr;  // what it needs once made
  };
  // The window's controls, from the model's initial state.
  std::vector<ControlRow> Controls();
  // Makes the controls from their table.
  void BuildControls();
  // The pages' tabs and the pages under them.
  void MakePages(HWND tab);
  void ShowPage(int index);
  // The page "Адаптер": its list of events (only while it shows) and its
  // list of learned keys.
  void RenderEvents();
  // The line under the events: the picked one with its bytes.
  void RenderDetail();
  void OnEventPicked(const NMLISTVIEW& change);
  void RenderLearned();
  // Both lists show whole rows that end inside them, at the window's DPI.
  void FitLists();
  void OnLearnedChanged(const NMLISTVIEW& change);
  void OnCommand(int id, int code, HWND control);
  void OnScroll(WPARAM wparam);
  void ShowTrayMenu();
  // Runs the hand-over waiting in the slot, if any, and tells its thread.
  void RunSynchronized();

  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
  UINT taskbar_created_ = 0;
  tray::TrayWindow* model_ = nullptr;
  TrayIcon* icon_ = nullptr;
  WindowTimer* hold_timer_ = nullptr;
  HFONT font_ = nullptr;
  DpiLayout dpi_;
  HWND tab_ = nullptr;
  std::array<HWND, 6> pages_{};
  HWND about_ = nullptr;  // the page "О программе"'s panel
  int page_ = 0;  // the page that shows
  HWND events_ = nullptr, detail_ = nullptr, learned_ = nullptr, learn_edit_ = nullptr, assign_button_ = nullptr,
       remove_button_ = nullptr;
  bool syncing_events_ = false;  // the list is being filled: its changes are not the user's
  std::uint64_t events_shown_ = ~std::uint64_t{0};  // the log's generation the list shows
  std::vector<std::uint64_t> events_seqs_;           // the number of each event it shows
  std::vector<tray::LearnedKey> learned_shown_;
  bool syncing_learned_ = false;  // the list is being filled: its changes are not the user's
  std::array<HWND, tray::kCheckBoxCount> check_boxes_{};  // check_boxes_[n - 1] is check box number n
  std::array<HWND, tray::kKeyCount> edits_{};              // the keys' edits, in key-table order
  std::array<HWND, tray::kDeviceTable.size()> device_buttons_{};
  HWND monitor_selector_ = nullptr;
  HWND hold_time_bar_ = nullptr;
  HWND program_version_ = nullptr, adapter_version_ = nullptr;
  HWND hold_time_label_ = nullptr, hold_time_value_ = nullptr, hold_time_unit_ = nullptr;

  // The hand-over's one slot, filled by the link thread.
  std::mutex sync_mutex_;
  std::condition_variable sync_cv_;
  const std::function<void()>* sync_ = nullptr;
  bool sync_taken_ = false;
  bool sync_done_ = false;
};

}  // namespace velmar::win32
