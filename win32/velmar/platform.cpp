#include "win32/velmar/platform.h"

#include <vector>

#include "tray/keys.h"
#include "win32/text.h"

namespace velmar::win32 {

// ---------------------------------------------------------------- registry

bool RegistryStore::OpenKey(const std::string& path) {
  CloseKey();
  return RegCreateKeyExW(HKEY_CURRENT_USER, Widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, &key_, nullptr) == ERROR_SUCCESS;
}

bool RegistryStore::CloseKey() {
  if (key_ != nullptr) RegCloseKey(key_);
  key_ = nullptr;
  return true;
}

tray::SettingsStore::Value RegistryStore::Read(const std::string& name) {
  Value value;
  if (key_ == nullptr) return value;
  const std::wstring wname = Widen(name);
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key_, wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return value;
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    value.kind = Kind::kOtherType;
    return value;
  }
  // The data may lack its terminating zero; read it as counted characters.
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  DWORD got = size;
  if (RegQueryValueExW(key_, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) !=
      ERROR_SUCCESS) {
    return value;
  }
  std::wstring_view text(data.data(), got / sizeof(wchar_t));
  if (const auto zero = text.find(L'\0'); zero != std::wstring_view::npos) text = text.substr(0, zero);
  value.kind = Kind::kText;
  value.text = Narrow(text);
  return value;
}

bool RegistryStore::Write(const std::string& name, const std::string& text) {
  if (key_ == nullptr) return false;
  const std::wstring data = Widen(text);
  const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key_, Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        bytes) == ERROR_SUCCESS;
}

std::vector<std::string> RegistryStore::ValueNames() {
  std::vector<std::string> names;
  if (key_ == nullptr) return names;
  // Value names are at most 16383 characters.
  std::vector<wchar_t> name(16384);
  for (DWORD i = 0;; ++i) {
    DWORD len = static_cast<DWORD>(name.size());
    const LSTATUS status = RegEnumValueW(key_, i, name.data(), &len, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) break;
    names.push_back(Narrow(std::wstring_view(name.data(), len)));
  }
  return names;
}

bool RegistryStore::DeleteValue(const std::string& name) {
  if (key_ == nullptr) return false;
  const LSTATUS status = RegDeleteValueW(key_, Widen(name).c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::string RegistryStore::DecimalSeparator() const {
  wchar_t sep[8] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, sep, 8) <= 1) return ".";
  return Narrow(sep);
}

// ---------------------------------------------------------------- input

namespace {

// One key event with its scan code, and the extended flag where the key is
// one of the extended keys, so that programs that read scan codes see the
// key itself (Right, not Num 6). The layout gives the scan code where it
// knows one; the table stands in for the keys it leaves at 0.
void SendKey(std::uint8_t vk, bool up) {
  const tray::KeyStroke stroke = tray::KeyStrokeOf(vk);
  WORD scan = vk == 0 ? 0 : static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) & 0xFF);
  if (scan == 0) scan = stroke.scan;
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = scan;
  input.ki.dwFlags = (stroke.extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
  SendInput(1, &input, sizeof input);
}

}  // namespace

void SystemInput::KeyDown(std::uint8_t vk) { SendKey(vk, false); }
void SystemInput::KeyUp(std::uint8_t vk) { SendKey(vk, true); }
void SystemInput::MoveCursor(std::int32_t x, std::int32_t y) { SetCursorPos(x, y); }
void SystemInput::MouseButton(tray::MouseButtonEvent event) {
  mouse_event(static_cast<DWORD>(event), 0, 0, 0, 0);
}

// ---------------------------------------------------------------- monitors

namespace {

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) {
    const RECT& r = info.rcMonitor;
    reinterpret_cast<std::vector<tray::MonitorRect>*>(list)->push_back(
        {r.left, r.top, r.right - r.left, r.bottom - r.top});
  }
  return TRUE;
}

std::vector<tray::MonitorRect> Monitors() {
  std::vector<tray::MonitorRect> list;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&list));
  return list;
}

}  // namespace

std::int32_t SystemMonitors::Count() const { return static_cast<std::int32_t>(Monitors().size()); }

tray::MonitorRect SystemMonitors::Monitor(std::int32_t i) const {
  const auto list = Monitors();
  if (i < 0 || static_cast<std::size_t>(i) >= list.size()) return {};
  return list[static_cast<std::size_t>(i)];
}

// ---------------------------------------------------------------- timer

void WindowTimer::Arm() {
  if (enabled_ && interval_ != 0) {
    SetTimer(hwnd_, id_, interval_, nullptr);
  } else {
    KillTimer(hwnd_, id_);
  }
}

void WindowTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;  // a running countdown goes on undisturbed
  enabled_ = enabled;
  Arm();
}

void WindowTimer::SetInterval(std::uint32_t ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Arm();  // restarts a running countdown
}

}  // namespace velmar::win32
