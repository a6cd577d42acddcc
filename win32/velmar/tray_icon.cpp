#include "win32/velmar/tray_icon.h"

#include <cstring>

#include "win32/text.h"

namespace velmar::win32 {

namespace {

constexpr UINT kIconId = 1;
constexpr int kSize = 16;

// A round lamp of the given colour with a darker rim, on a transparent
// background.
HICON MakeLamp(COLORREF color) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = kSize;
  header.bV5Height = -kSize;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color_bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                          &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color_bitmap == nullptr) return nullptr;
  auto* pixels = static_cast<std::uint32_t*>(bits);
  const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Distance from the centre, in quarter pixels squared.
      const int dx = 2 * x + 1 - kSize, dy = 2 * y + 1 - kSize;
      const int d2 = dx * dx + dy * dy;
      std::uint32_t argb = 0;
      if (d2 <= 13 * 13) {
        const bool rim = d2 > 10 * 10;
        const int k = rim ? 2 : 1;  // the rim at half brightness
        argb = 0xFF000000u | static_cast<std::uint32_t>(r / k) << 16 |
               static_cast<std::uint32_t>(g / k) << 8 | static_cast<std::uint32_t>(b / k);
      }
      pixels[y * kSize + x] = argb;
    }
  }
  HBITMAP mask = CreateBitmap(kSize, kSize, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color_bitmap;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(color_bitmap);
  DeleteObject(mask);
  return icon;
}

}  // namespace

TrayIcon::TrayIcon(HWND hwnd, UINT callback, const std::wstring& tooltip, Notify notify)
    : notify_(std::move(notify)), hwnd_(hwnd), callback_(callback), tooltip_(tooltip) {
  if (!notify_) {
    notify_ = [](DWORD message, NOTIFYICONDATAW& data) { return Shell_NotifyIconW(message, &data) != FALSE; };
  }
  lamps_ = {MakeLamp(RGB(0, 200, 0)), MakeLamp(RGB(240, 200, 0)), MakeLamp(RGB(220, 0, 0))};
}

TrayIcon::~TrayIcon() {
  Remove();
  for (HICON icon : lamps_) {
    if (icon != nullptr) DestroyIcon(icon);
  }
}

NOTIFYICONDATAW TrayIcon::Data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd_;
  data.uID = kIconId;
  data.uFlags = flags;
  data.uCallbackMessage = callback_;
  data.hIcon = lamps_[static_cast<std::size_t>(image_)];
  wcsncpy(data.szTip, tooltip_.c_str(), sizeof data.szTip / sizeof data.szTip[0] - 1);
  return data;
}

bool TrayIcon::Add() {
  if (added_) return true;
  NOTIFYICONDATAW data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  added_ = notify_(NIM_ADD, data);
  if (!added_) {
    // An entry left from before (the shell kept it): take it over.
    added_ = notify_(NIM_MODIFY, data);
  }
  if (added_ && balloon_pending_) SendBalloon();
  return added_;
}

void TrayIcon::RetryAdd() {
  if (added_ || retries_ >= kRetries) return;
  ++retries_;
  Add();
}

void TrayIcon::Remove() {
  if (!added_) return;
  NOTIFYICONDATAW data = Data(0);
  notify_(NIM_DELETE, data);
  added_ = false;
}

void TrayIcon::SetImage(int index) {
  if (index < 0 || index > 2) return;
  if (index == image_) return;
  image_ = index;
  if (!added_) return;
  NOTIFYICONDATAW data = Data(NIF_ICON);
  notify_(NIM_MODIFY, data);
}

void TrayIcon::SetTip(const std::string& text) {
  const std::wstring tip = Widen(text);
  if (tip == tooltip_) return;
  tooltip_ = tip;
  if (!added_) return;
  NOTIFYICONDATAW data = Data(NIF_TIP);
  notify_(NIM_MODIFY, data);
}

void TrayIcon::ShowBalloon(const std::string& title, const std::string& text) {
  balloon_title_ = Widen(title);
  balloon_text_ = Widen(text);
  balloon_pending_ = true;
  if (added_) SendBalloon();
}

void TrayIcon::SendBalloon() {
  NOTIFYICONDATAW data = Data(NIF_INFO);
  wcsncpy(data.szInfoTitle, balloon_title_.c_str(), sizeof data.szInfoTitle / sizeof data.szInfoTitle[0] - 1);
  wcsncpy(data.szInfo, balloon_text_.c_str(), sizeof data.szInfo / sizeof data.szInfo[0] - 1);
  data.dwInfoFlags = NIIF_WARNING;
  data.uTimeout = 15000;  // where the system still takes a time
  if (notify_(NIM_MODIFY, data)) balloon_pending_ = false;
}

}  // namespace velmar::win32
