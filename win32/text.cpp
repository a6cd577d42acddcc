#include "win32/text.h"

#include <vector>

namespace velmar::win32 {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::string WindowText(HWND hwnd) {
  const int len = GetWindowTextLengthW(hwnd);
  std::vector<wchar_t> buffer(static_cast<std::size_t>(len) + 1);
  const int got = GetWindowTextW(hwnd, buffer.data(), len + 1);
  return Narrow(std::wstring_view(buffer.data(), static_cast<std::size_t>(got)));
}

bool SyncWindowText(HWND hwnd, std::string_view utf8) {
  if (WindowText(hwnd) == utf8) return false;
  SetWindowTextW(hwnd, Widen(utf8).c_str());
  return true;
}

}  // namespace velmar::win32
