// The tray service's ports over the Windows services: the registry, the
// system's input stream, the monitor list and a window timer.
#pragma once

#include <windows.h>

#include "tray/ports.h"

namespace velmar::win32 {

// One key under HKEY_CURRENT_USER, string values, UTF-8 in the model and
// UTF-16 in the registry.
class RegistryStore final : public tray::SettingsStore {
 public:
  ~RegistryStore() override { CloseKey(); }
  bool OpenKey(const std::string& path) override;
  bool CloseKey() override;
  Value Read(const std::string& name) override;
  bool Write(const std::string& name, const std::string& text) override;
  std::string DecimalSeparator() const override;
  std::vector<std::string> ValueNames() override;
  bool DeleteValue(const std::string& name) override;

 private:
  HKEY key_ = nullptr;
};

// SendInput with scan codes for keys, SetCursorPos and mouse_event.
class SystemInput final : public tray::InputPort {
 public:
  void KeyDown(std::uint8_t vk) override;
  void KeyUp(std::uint8_t vk) override;
  void MoveCursor(std::int32_t x, std::int32_t y) override;
  void MouseButton(tray::MouseButtonEvent event) override;
};

// The system's monitor list in its own order, full rectangles.
class SystemMonitors final : public tray::MonitorsPort {
 public:
  std::int32_t Count() const override;
  tray::MonitorRect Monitor(std::int32_t i) const override;
};

// A window timer with the semantics the hold-to-right-click needs: enabling
// a running timer leaves its countdown alone, an interval change restarts a
// running one, an interval of 0 never fires. The window's WM_TIMER with this
// id must be passed to Fired(), which tells whether the tick counts.
class WindowTimer final : public tray::TimerPort {
 public:
  WindowTimer(HWND hwnd, UINT_PTR id) : hwnd_(hwnd), id_(id) {}
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return enabled_; }
  void SetInterval(std::uint32_t ms) override;
  std::uint32_t Interval() const override { return interval_; }
  // A WM_TIMER for this id; false for a tick left in the queue after the
  // timer was disabled.
  bool Fired() const { return enabled_ && interval_ != 0; }

 private:
  void Arm();

  HWND hwnd_;
  UINT_PTR id_;
  bool enabled_ = false;
  std::uint32_t interval_ = 0;
};

}  // namespace velmar::win32
