// input-watch [--seconds N]: prints the keyboard and mouse input that
// reaches the desktop, as low-level hooks see it, with whether a program
// injected it, and every change of the cursor's position (polled, since a
// program's SetCursorPos does not always pass the hooks). Passes every event
// on unchanged. Each key event gives two lines: "key" with the virtual key,
// then "stroke" with its scan code and extended flag.
#include "tool.h"

namespace {

const char* Injected(bool injected) { return injected ? " injected" : ""; }

LRESULT CALLBACK OnKey(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION) {
    const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    tool::Line("%llu key %s 0x%02lX%s", tool::Now(), up ? "up" : "down", key.vkCode,
               Injected(key.flags & LLKHF_INJECTED));
    // How the key was sent: its scan code and whether it was flagged as an
    // extended key.
    tool::Line("%llu stroke %s 0x%02lX scan 0x%02lX %s", tool::Now(), up ? "up" : "down", key.vkCode,
               key.scanCode, (key.flags & LLKHF_EXTENDED) ? "extended" : "plain");
  }
  return CallNextHookEx(nullptr, code, message, data);
}

const char* MouseEvent(WPARAM message) {
  switch (message) {
    case WM_MOUSEMOVE:
      return "move";
    case WM_LBUTTONDOWN:
      return "left down";
    case WM_LBUTTONUP:
      return "left up";
    case WM_RBUTTONDOWN:
      return "right down";
    case WM_RBUTTONUP:
      return "right up";
    default:
      return nullptr;
  }
}

LRESULT CALLBACK OnMouse(int code, WPARAM message, LPARAM data) {
  const char* event = MouseEvent(message);
  if (code == HC_ACTION && event) {
    const auto& mouse = *reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    tool::Line("%llu mouse %s %ld %ld%s", tool::Now(), event, mouse.pt.x, mouse.pt.y,
               Injected(mouse.flags & LLMHF_INJECTED));
  }
  return CallNextHookEx(nullptr, code, message, data);
}

POINT last_cursor{-1, -1};

void CALLBACK OnCursorTimer(HWND, UINT, UINT_PTR, DWORD) {
  POINT pt;
  if (!GetCursorPos(&pt) || (pt.x == last_cursor.x && pt.y == last_cursor.y)) return;
  last_cursor = pt;
  tool::Line("%llu cursor %ld %ld", tool::Now(), pt.x, pt.y);
}

}  // namespace

int main() {
  const auto args = tool::Start();
  unsigned long long seconds = 30;
  if (args.size() == 2 && args[0] == "--seconds") {
    seconds = tool::NumberArg(args[1]);
  } else if (!args.empty()) {
    tool::Die("usage: input-watch [--seconds N]");
  }
  const HINSTANCE self = GetModuleHandleW(nullptr);
  const HHOOK keys = SetWindowsHookExW(WH_KEYBOARD_LL, OnKey, self, 0);
  const HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, OnMouse, self, 0);
  if (!keys || !mouse) tool::Die("cannot install the input hooks (error %lu)", GetLastError());
  GetCursorPos(&last_cursor);
  tool::Line("ready");
  SetTimer(nullptr, 0, 5, OnCursorTimer);
  tool::PumpUntil(seconds * 1000);
  UnhookWindowsHookEx(mouse);
  UnhookWindowsHookEx(keys);
  return 0;
}
