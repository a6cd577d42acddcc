// The notification-area icon: three lamps (0 green, 1 yellow, 2 red), a
// tooltip, a balloon, and a callback message to its window for the mouse.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "tray/tray_window.h"
#include "tray/ports.h"

namespace velmar::win32 {

class TrayIcon final : public tray::TrayIconPort {
 public:
  // The shell's Shell_NotifyIconW; tests pass a stand-in.
  using Notify = std::function<bool(DWORD message, NOTIFYICONDATAW& data)>;
  // How often RetryAdd tries before it gives up: for ten minutes of the poll timer's
  // ticks.
  static constexpr int kRetries = static_cast<int>(10 * 60 * 1000 / tray::kPollIntervalMs);

  // callback: the message the icon's mouse events arrive with (lParam is the
  // mouse message).
  TrayIcon(HWND hwnd, UINT callback, const std::wstring& tooltip, Notify notify = {});
  ~TrayIcon() override;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  void SetImage(int index) override;
  void SetTip(const std::string& text) override;
  void ShowBalloon(const std::string& title, const std::string& text) override;
  // Adds the icon to the notification area; false while the shell does not
  // take it (for example, not started yet).
  bool Add();
  // Add, for a program started with Windows whose shell may not be up yet:
  // called on each poll tick until the icon is in, at most kRetries times.
  void RetryAdd();
  // The icon's entry is gone with a restarted shell: add it again.
  void Restore() { added_ = false; Add(); }
  void Remove();
  bool added() const { return added_; }
  int image() const { return image_; }

 private:
  NOTIFYICONDATAW Data(UINT flags) const;
  // Shows the balloon asked for, once the icon is in.
  void SendBalloon();

  Notify notify_;
  HWND hwnd_;
  UINT callback_;
  std::wstring tooltip_;
  std::array<HICON, 3> lamps_{};
  int image_ = 2;
  std::wstring balloon_title_, balloon_text_;
  bool balloon_pending_ = false;
  bool added_ = false;
  int retries_ = 0;
};

}  // namespace velmar::win32
