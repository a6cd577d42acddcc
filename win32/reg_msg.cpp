#include "win32/reg_msg.h"

#include "win32/user32.h"

namespace velmar::win32 {

UINT RequestMsg() {
  static const UINT msg = RegisterWindowMessageA(kRequestMessageName);
  return msg;
}

UINT AnswerMsg() {
  static const UINT msg = RegisterWindowMessageA(kAnswerMessageName);
  return msg;
}

std::optional<LRESULT> SendRelayText(HWND to, HWND from, std::string_view text) {
  if (to == nullptr || !IsWindow(to)) return std::nullopt;
  COPYDATASTRUCT data{};
  data.dwData = 0;
  data.cbData = static_cast<DWORD>(text.size());
  data.lpData = const_cast<char*>(text.data());
  // A peer that has stopped answering must not stop this program too.
  DWORD_PTR result = 0;
  if (SendMessageTimeoutA(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&data),
                          SMTO_NORMAL | SMTO_ABORTIFHUNG, kRelaySendTimeoutMs, &result) == 0) {
    return std::nullopt;
  }
  return static_cast<LRESULT>(result);
}

bool ProcessIsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                        elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

ChangeMessageFilterFn ChangeMessageFilter() {
  static const auto change = User32<ChangeMessageFilterFn>("ChangeWindowMessageFilterEx");
  return change;
}

void AllowMessagesFromAnyProcess(HWND hwnd, std::initializer_list<UINT> messages, bool elevated,
                                 ChangeMessageFilterFn change) {
  if (!elevated || change == nullptr || hwnd == nullptr) return;
  constexpr DWORD kAllow = 1;  // MSGFLT_ALLOW
  for (UINT message : messages) change(hwnd, message, kAllow, nullptr);
}

std::string_view CopyDataText(LPARAM lparam) {
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  if (data == nullptr || data->lpData == nullptr) return {};
  return std::string_view(static_cast<const char*>(data->lpData), data->cbData);
}

}  // namespace velmar::win32
