// loader-peer [--seconds N] [--send MS TEXT]... [--request-at MS]...
//             [--send-as MS HWND TEXT]...
// Plays the firmware loader's side of the relay with the tray service: asks
// for the tray window by broadcast, answers its reply with the loader's
// version text, sends texts on a schedule and prints every text that
// arrives. TEXT may carry bytes as \xNN.
#include <algorithm>

#include "tool.h"

namespace {

UINT g_answer_msg = 0;
WPARAM g_tray = 0;  // the tray window as it announced itself; 0 = none yet

std::string Shown(std::string_view text) { return tool::Printable(text, true); }

// Sends `text` (without a terminating zero) to the tray window, with `from`
// as the sender's window handle. The line says "sent TEXT" when the peer's
// own window is the sender, "sent as 0xH TEXT" for any other handle.
void SendText(HWND self, WPARAM from, const std::string& text) {
  if (!g_tray) return tool::Line("%llu cannot send %s", tool::Now(), Shown(text).c_str());
  COPYDATASTRUCT data{0, DWORD(text.size()), const_cast<char*>(text.data())};
  DWORD_PTR result = 0;
  if (SendMessageTimeoutA(HWND(g_tray), WM_COPYDATA, from, LPARAM(&data), SMTO_NORMAL, 5000, &result)) {
    if (from == WPARAM(self)) {
      tool::Line("%llu sent %s", tool::Now(), Shown(text).c_str());
    } else {
      tool::Line("%llu sent as 0x%llX %s", tool::Now(), static_cast<unsigned long long>(from),
                 Shown(text).c_str());
    }
  } else {
    tool::Line("%llu not delivered %s (error %lu)", tool::Now(), Shown(text).c_str(), GetLastError());
  }
}

LRESULT CALLBACK Window(HWND self, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    const std::string text =
        data.cbData ? std::string(static_cast<const char*>(data.lpData), data.cbData) : "";
    const char* from = wparam == 0 ? "0" : wparam == g_tray ? "tray" : "other";
    tool::Line("%llu text %s cb=%lu from=%s", tool::Now(), Shown(text).c_str(), data.cbData, from);
    return TRUE;
  }
  if (message == g_answer_msg && g_answer_msg) {
    tool::Line("%llu answer 0x%llX", tool::Now(), static_cast<unsigned long long>(wparam));
    g_tray = wparam;
    SendText(self, WPARAM(self), "02B1");
    return 0;
  }
  return DefWindowProcW(self, message, wparam, lparam);
}

// TEXT from the command line with \xNN turned into that byte.
std::string Unescaped(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool escape = s.size() - i >= 4 && s.substr(i, 2) == "\\x";
    const auto byte = escape ? tool::Number("0x" + std::string(s.substr(i + 2, 2))) : std::nullopt;
    if (byte) {
      out += char(*byte);
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

struct Step {
  ULONGLONG at;
  bool request;                // broadcast the request, else send `text`
  std::optional<WPARAM> from;  // the sender handle to give; none = the own window
  std::string text;
};

[[noreturn]] void Usage() {
  tool::Die("usage: loader-peer [--seconds N] [--send MS TEXT]... [--request-at MS]... "
            "[--send-as MS HWND TEXT]...");
}

}  // namespace

int main() {
  const auto args = tool::Start();
  unsigned long long seconds = 10;
  std::vector<Step> steps{{0, true, {}, ""}};
  for (size_t i = 0; i < args.size(); ++i) {
    const auto& option = args[i];
    const size_t operands = option == "--send-as" ? 3 : option == "--send" ? 2 : 1;
    if (i + operands >= args.size()) Usage();
    const auto value = [&](size_t k) { return tool::NumberArg(args[i + k]); };
    if (option == "--seconds") {
      seconds = value(1);
    } else if (option == "--request-at") {
      steps.push_back({value(1), true, {}, ""});
    } else if (option == "--send") {
      steps.push_back({value(1), false, {}, Unescaped(args[i + 2])});
    } else if (option == "--send-as") {
      steps.push_back({value(1), false, WPARAM(value(2)), Unescaped(args[i + 3])});
    } else {
      Usage();
    }
    i += operands;
  }
  std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });

  const UINT request_msg = RegisterWindowMessageA("WM_Velmar_Request");
  g_answer_msg = RegisterWindowMessageA("WM_Velmar_Answer");
  WNDCLASSW kind{};
  kind.lpfnWndProc = Window;
  kind.hInstance = GetModuleHandleW(nullptr);
  kind.lpszClassName = L"VelmarLoaderPeer";
  const HWND self = RegisterClassW(&kind)
                        ? CreateWindowExW(0, kind.lpszClassName, L"Velmar loader peer", WS_OVERLAPPEDWINDOW,
                                          0, 0, 200, 100, nullptr, nullptr, kind.hInstance, nullptr)
                        : nullptr;
  if (!request_msg || !g_answer_msg || !self)
    tool::Die("cannot create the window (error %lu)", GetLastError());
  tool::Line("ready 0x%llX", reinterpret_cast<unsigned long long>(self));

  const ULONGLONG end = seconds * 1000;
  for (const Step& step : steps) {
    if (step.at >= end) break;
    tool::PumpUntil(step.at);
    if (step.request) {
      DWORD recipients = BSM_APPLICATIONS;
      const long sent = BroadcastSystemMessageA(BSF_POSTMESSAGE | BSF_IGNORECURRENTTASK, &recipients,
                                                request_msg, WPARAM(self), 0);
      tool::Line("%llu request%s", tool::Now(), sent > 0 ? "" : " not broadcast");
    } else {
      SendText(self, step.from.value_or(WPARAM(self)), step.text);
    }
  }
  tool::PumpUntil(end);
  DestroyWindow(self);
  return 0;
}
