#include "win32/dpi.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>

#include "win32/user32.h"

namespace velmar::win32 {

namespace {

constexpr UINT kDesignDpi = 96;

// Windows 10's per-window DPI calls, looked up at run time: the programs
// run on Windows 7 too, where the system DPI is the only one.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

UINT SystemDpi() {
  HDC dc = GetDC(nullptr);
  const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
  if (dc != nullptr) ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM lparam) {
  reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(child);
  return TRUE;
}

// The width of a control's text in `font`, in pixels; 0 without text.
int TextWidth(HWND control, HFONT font) {
  const int length = GetWindowTextLengthW(control);
  if (length <= 0 || font == nullptr) return 0;
  std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1);
  const int n = GetWindowTextW(control, text.data(), length + 1);
  HDC dc = GetDC(control);
  if (dc == nullptr) return 0;
  const HGDIOBJ was = SelectObject(dc, font);
  SIZE size{};
  const bool measured = GetTextExtentPoint32W(dc, text.data(), n, &size) != FALSE;
  SelectObject(dc, was);
  ReleaseDC(control, dc);
  return measured ? static_cast<int>(size.cx) : 0;
}

// A left-aligned static control (a label) one line high. One that may wrap
// would lose its second line to a text too wide; one that may not, its end.
bool OneLineLabel(HWND control, const wchar_t* cls, HFONT font, const RECT& r) {
  if (lstrcmpiW(cls, L"Static") != 0 || font == nullptr) return false;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
  if ((style & SS_TYPEMASK) != SS_LEFT && (style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP) return false;
  LOGFONTW lf{};
  return GetObjectW(font, sizeof lf, &lf) != 0 && r.bottom - r.top < 2 * std::abs(lf.lfHeight);
}

// A list view's column widths; none for other controls.
std::vector<int> ColumnWidths(HWND control, const wchar_t* cls) {
  std::vector<int> widths;
  if (lstrcmpiW(cls, WC_LISTVIEWW) != 0) return widths;
  const auto header = reinterpret_cast<HWND>(SendMessageW(control, LVM_GETHEADER, 0, 0));
  const auto count = header != nullptr ? SendMessageW(header, HDM_GETITEMCOUNT, 0, 0) : 0;
  for (LRESULT i = 0; i < count; ++i) {
    widths.push_back(static_cast<int>(SendMessageW(control, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0)));
  }
  return widths;
}

}  // namespace

UINT WindowDpi(HWND hwnd) {
  static const auto get_dpi = User32<GetDpiForWindowFn>("GetDpiForWindow");
  if (get_dpi != nullptr && hwnd != nullptr) {
    if (UINT dpi = get_dpi(hwnd); dpi != 0) return dpi;
  }
  return SystemDpi();
}

int ScaleToDpi(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), kDesignDpi); }

DpiLayout::~DpiLayout() {
  for (auto& [design, scaled] : fonts_) {
    if (scaled != design) DeleteObject(scaled);
  }
}

void DpiLayout::Capture(HWND top, int client_width, int client_height, const std::vector<Designed>& designed) {
  top_ = top;
  client_width_ = client_width;
  client_height_ = client_height;
  std::vector<HWND> children;
  EnumChildWindows(top, CollectChild, reinterpret_cast<LPARAM>(&children));
  controls_.clear();
  for (HWND child : children) {
    auto font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
    wchar_t cls[16] = {};
    GetClassNameW(child, cls, 16);
    const bool combo = lstrcmpiW(cls, L"ComboBox") == 0;
    // A combo box's window is its field; its designed height is its list's.
    const auto design =
        std::find_if(designed.begin(), designed.end(), [child](const Designed& d) { return d.hwnd == child; });
    RECT r;
    if (design != designed.end() && !combo) {
      r = design->rect;
    } else {
      GetWindowRect(child, &r);
      MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    }
    const auto field = combo ? static_cast<int>(SendMessageW(child, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0)) : 0;
    const auto item = combo ? static_cast<int>(SendMessageW(child, CB_GETITEMHEIGHT, 0, 0)) : 0;
    const bool list = lstrcmpiW(cls, L"ListBox") == 0;
    const auto extent = list ? static_cast<int>(SendMessageW(child, LB_GETHORIZONTALEXTENT, 0, 0)) : 0;
    controls_.push_back({child, r, font, field > 0 ? field : 0, item > 0 ? item : 0, OneLineLabel(child, cls, font, r),
                         extent, ColumnWidths(child, cls)});
    if (font != nullptr) fonts_.emplace(font, font);
  }
  Apply(WindowDpi(top));
}

void DpiLayout::Apply(UINT dpi) {
  if (top_ == nullptr) return;
  dpi_changed_ = dpi_changed_ || dpi != dpi_;
  dpi_ = dpi;
  // The fonts at the new DPI; those of the old one go once nothing uses them.
  std::vector<HFONT> old;
  for (auto& [design, scaled] : fonts_) {
    if (scaled != design) old.push_back(scaled);
    scaled = design;
    if (dpi == kDesignDpi) continue;
    LOGFONTW lf{};
    if (GetObjectW(design, sizeof lf, &lf) == 0) continue;
    lf.lfHeight = ScaleToDpi(lf.lfHeight, dpi);
    lf.lfWidth = ScaleToDpi(lf.lfWidth, dpi);
    if (HFONT f = CreateFontIndirectW(&lf)) scaled = f;
  }
  Resize(nullptr);
  // Fonts first: a combo box takes its height from its font.
  for (const Control& c : controls_) {
    if (c.font != nullptr) SendMessageW(c.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_[c.font]), FALSE);
    // At 96 dpi a combo box keeps the heights it was built with.
    if (c.field_height > 0 && (dpi != kDesignDpi || dpi_changed_)) {
      SendMessageW(c.hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), ScaleToDpi(c.field_height, dpi));
      SendMessageW(c.hwnd, CB_SETITEMHEIGHT, 0, ScaleToDpi(c.item_height, dpi));
    }
    const int left = ScaleToDpi(c.rect.left, dpi), top = ScaleToDpi(c.rect.top, dpi);
    const int width = c.one_line ? LabelWidth(c) : ScaleToDpi(c.rect.right, dpi) - left;
    SetWindowPos(c.hwnd, nullptr, left, top, width, ScaleToDpi(c.rect.bottom, dpi) - top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (c.extent > 0) SendMessageW(c.hwnd, LB_SETHORIZONTALEXTENT, ScaleToDpi(c.extent, dpi), 0);
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
      SendMessageW(c.hwnd, LVM_SETCOLUMNWIDTH, i, MAKELPARAM(ScaleToDpi(c.columns[i], dpi), 0));
    }
  }
  for (HFONT f : old) DeleteObject(f);
  InvalidateRect(top_, nullptr, TRUE);
}

// At 96 dpi a label keeps the width it was designed with. At another DPI a
// font rounded to whole pixels, and glyphs hinted at their new size, may
// make its text a few pixels wider than the scaled label, and the end of
// the text would wrap out of sight or be cut: there the label grows to its
// text.
int DpiLayout::LabelWidth(const Control& c) const {
  const int width = ScaleToDpi(c.rect.right, dpi_) - ScaleToDpi(c.rect.left, dpi_);
  if (dpi_ == kDesignDpi) return width;
  const auto font = fonts_.find(c.font);
  return std::max(width, TextWidth(c.hwnd, font != fonts_.end() ? font->second : c.font));
}

void DpiLayout::Fit(HWND control) const {
  for (const Control& c : controls_) {
    if (c.hwnd != control || !c.one_line) continue;
    RECT r;
    GetWindowRect(c.hwnd, &r);
    const int width = LabelWidth(c);
    if (width != r.right - r.left) {
      SetWindowPos(c.hwnd, nullptr, 0, 0, width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return;
  }
}

void DpiLayout::OnDpiChanged(WPARAM wparam, LPARAM lparam) {
  Apply(HIWORD(wparam));
  Resize(reinterpret_cast<const RECT*>(lparam));
}

void DpiLayout::Resize(const RECT* suggested) {
  static const auto adjust = User32<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
  RECT r{0, 0, ScaleToDpi(client_width_, dpi_), ScaleToDpi(client_height_, dpi_)};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(top_, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(top_, GWL_EXSTYLE));
  if (adjust == nullptr || !adjust(&r, style, FALSE, ex_style, dpi_)) AdjustWindowRectEx(&r, style, FALSE, ex_style);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  if (suggested == nullptr) flags |= SWP_NOMOVE;
  SetWindowPos(top_, nullptr, suggested ? suggested->left : 0, suggested ? suggested->top : 0, r.right - r.left,
               r.bottom - r.top, flags);
}

}  // namespace velmar::win32
