// The notification-area icon: three lamps (0 green, 1 yellow, 2 red), a
// tooltip, and a callback message to its window for the mouse.
#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "tray/ports.h"

namespace velmar::win32 {

class TrayIcon final : public tray::TrayIconPort {
 public:
  // callback: the message the icon's mouse events arrive with (lParam is the
  // mouse message).
  TrayIcon(HWND hwnd, UINT callback, const std::wstring& tooltip);
  ~TrayIcon() override;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  void SetImage(int index) override;
  // Adds the icon to the notification area; false while the shell does not
  // take it (for example, not started yet).
  bool Add();
  // The icon's entry is gone with a restarted shell: add it again.
  void Restore() { added_ = false; Add(); }
  void Remove();
  bool added() const { return added_; }
  int image() const { return image_; }

 private:
  NOTIFYICONDATAW Data(UINT flags) const;

  HWND hwnd_;
  UINT callback_;
  std::wstring tooltip_;
  std::array<HICON, 3> lamps_{};
  int image_ = 2;
  bool added_ = false;
};

}  // namespace velmar::win32
