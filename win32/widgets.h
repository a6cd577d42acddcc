// Small pieces both programs' windows are built from: child controls with a
// font, and container windows (pages, panels) that pass their controls'
// notifications on to the top-level window and paint on their own colour.
#pragma once

#include <windows.h>

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace velmar::win32 {

// A visible child control; the font is set when given.
HWND Child(HWND parent, const wchar_t* cls, std::string_view text, DWORD style, int x, int y, int w, int h,
           int id, HFONT font, DWORD ex_style = 0);

// Registers a window class with the arrow cursor.
bool RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HBRUSH background,
                         UINT style = 0);

// Registers a container class painted with `background`. A container's own
// colour can be set with SetContainerColor; its labels and check boxes are
// painted on it.
bool RegisterContainerClass(HINSTANCE instance, const wchar_t* name, HBRUSH background);
void SetContainerColor(HWND container, HBRUSH brush);

// A font of the given face, height in pixels (character height) and weight.
HFONT MakeFont(const wchar_t* face, int height, int weight);

// A report list view that reads whole: its last column takes what the others
// leave of its width, so its rows end at its right edge (no scrolling
// sideways, no empty sliver of header); called again when its vertical
// scroll bar may have come or gone.
void FitLastColumn(HWND list);
// The same, and its height shrinks to its header and the whole rows that fit
// in the height it has, so that no row shows cut. Called once the list has
// its designed size at the window's DPI.
void FitWholeRows(HWND list);

// A list view's columns in one call: caption and width (96 dpi) each.
struct ListColumn {
  const char* caption;
  int width;
};
void AddColumns(HWND list, std::initializer_list<ListColumn> columns);
// A row of a list view at `index`, one text a column (UTF-8).
void AddRow(HWND list, int index, std::initializer_list<std::string_view> texts);
// Sets the bits of `mask` in a row's state to those of `state`.
void SetRowState(HWND list, int index, UINT mask, UINT state);

// The header of a WM_NOTIFY from the control `from` with the ID `id`, or
// null. The system hands WM_NOTIFY's pointer over as it is, even from
// another program, so lParam may point anywhere: it is read only where
// `size` bytes there are readable memory of this process, and believed only
// when it names the control by handle and ID, as wParam does.
const NMHDR* NotificationFrom(HWND from, int id, WPARAM wparam, LPARAM lparam, std::size_t size = sizeof(NMHDR));

}  // namespace velmar::win32
