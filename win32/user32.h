// Calls of newer Windows versions, looked up in user32.dll at run time so
// that the programs still start on the older ones, where they are missing.
#pragma once

#include <windows.h>

namespace velmar::win32 {

// user32.dll's function `name` as Fn, or null where this Windows lacks it.
template <typename Fn>
Fn User32(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  FARPROC fn = user32 != nullptr ? GetProcAddress(user32, name) : nullptr;
  // Through the generic function type, which converts to any other.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(fn));
}

}  // namespace velmar::win32
