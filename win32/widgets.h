// Small pieces both programs' windows are built from: child controls with a
// font, and container windows (pages, panels) that pass their controls'
// notifications on to the top-level window and paint on their own colour.
#pragma once

#include <windows.h>

#include <cstddef>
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

// The header of a WM_NOTIFY from the control `from` with the ID `id`, or
// null. The system hands WM_NOTIFY's pointer over as it is, even from
// another program, so lParam may point anywhere: it is read only where
// `size` bytes there are readable memory of this process, and believed only
// when it names the control by handle and ID, as wParam does.
const NMHDR* NotificationFrom(HWND from, int id, WPARAM wparam, LPARAM lparam, std::size_t size = sizeof(NMHDR));

}  // namespace velmar::win32
