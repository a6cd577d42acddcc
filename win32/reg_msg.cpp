#include "win32/reg_msg.h"

namespace velmar::win32 {

UINT RequestMsg() {
  static const UINT msg = RegisterWindowMessageA("WM_Velmar_Request");
  return msg;
}

UINT AnswerMsg() {
  static const UINT msg = RegisterWindowMessageA("WM_Velmar_Answer");
  return msg;
}

LRESULT SendRelayText(HWND to, HWND from, std::string_view text) {
  if (to == nullptr) return 0;
  COPYDATASTRUCT data{};
  data.dwData = 0;
  data.cbData = static_cast<DWORD>(text.size());
  data.lpData = const_cast<char*>(text.data());
  return SendMessageA(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&data));
}

std::string_view CopyDataText(LPARAM lparam) {
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  if (data == nullptr || data->lpData == nullptr) return {};
  return std::string_view(static_cast<const char*>(data->lpData), data->cbData);
}

}  // namespace velmar::win32
