// Texts at the Win32 boundary: the programs keep their texts in UTF-8 and
// hand them to the W functions as UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace velmar::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The window's text as UTF-8.
std::string WindowText(HWND hwnd);
// Sets the window's text only when it differs, so that nothing flickers;
// true when it did.
bool SyncWindowText(HWND hwnd, std::string_view utf8);

}  // namespace velmar::win32
