// hostile-peer junk CAPTION
// hostile-peer hang SECONDS
// Another program on the same desktop, doing what any program may.
//
// junk: to the window CAPTION (the tray service's or the loader's), posts
// WM_APP..WM_APP+16 and WM_USER..WM_USER+16 with junk parameters and the two
// registered messages with junk handles; then becomes the window's peer
// (a request to the tray service, an answer to the loader) and sends it
// WM_COPYDATA texts of every bad shape, from itself, from a window that is
// not the peer and with wParam 0, and a flood of a hundred bad texts. Prints
// one line per step and, last, `boxes max N`: the most dialogs the target
// showed at once meanwhile.
//
// hang: attaches to the tray service as a loader would, prints `hanging`,
// then stops pumping its messages for SECONDS, then pumps for a second and
// ends.
#include <algorithm>
#include <functional>

#include "tool.h"

namespace {

UINT g_request_msg = 0;
UINT g_answer_msg = 0;
WPARAM g_answer = 0;       // the tray window's answer, for hang
bool g_heard_02b1 = false;  // the loader's first text, for junk

LRESULT CALLBACK Window(HWND self, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (data != nullptr && data->lpData != nullptr &&
        std::string_view(static_cast<const char*>(data->lpData), data->cbData) == "02B1") {
      g_heard_02b1 = true;
    }
    return TRUE;
  }
  if (message == g_answer_msg && g_answer_msg) {
    g_answer = wparam;
    return 0;
  }
  return DefWindowProcW(self, message, wparam, lparam);
}

HWND MakeWindow(const wchar_t* caption) {
  return CreateWindowExW(0, L"VelmarHostilePeer", caption, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Pumps until cond holds or ms have passed.
bool PumpFor(ULONGLONG ms, const std::function<bool()>& cond) {
  const ULONGLONG end = tool::Now() + ms;
  while (!cond()) {
    if (tool::Now() >= end) return false;
    tool::PumpUntil(std::min(end, tool::Now() + 20));
  }
  return true;
}

// Visible dialogs of the process that owns `target`.
int Boxes(HWND target) {
  struct Count {
    DWORD process;
    int n;
  } count{0, 0};
  GetWindowThreadProcessId(target, &count.process);
  EnumWindows(
      [](HWND hwnd, LPARAM p) -> BOOL {
        auto* c = reinterpret_cast<Count*>(p);
        DWORD process = 0;
        GetWindowThreadProcessId(hwnd, &process);
        wchar_t cls[16] = {};
        GetClassNameW(hwnd, cls, 16);
        if (process == c->process && IsWindowVisible(hwnd) && lstrcmpW(cls, L"#32770") == 0) ++c->n;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count.n;
}

int g_max_boxes = 0;

// Sends one WM_COPYDATA, waiting at most 5 s; a null `bytes` with a non-zero
// count sends the count with no data.
void SendCopyData(HWND target, WPARAM from, const char* bytes, DWORD count, const char* what) {
  COPYDATASTRUCT data{0, count, const_cast<char*>(bytes)};
  DWORD_PTR result = 0;
  const bool ok = SendMessageTimeoutA(target, WM_COPYDATA, from, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 5000,
                                      &result) != 0;
  tool::Line("%llu copydata %s%s", tool::Now(), what, ok ? "" : " not delivered");
  g_max_boxes = std::max(g_max_boxes, Boxes(target));
}

void SendText(HWND target, WPARAM from, const std::string& text, const char* what) {
  SendCopyData(target, from, text.data(), DWORD(text.size()), what);
}

int Junk(const std::string& caption) {
  const HWND target = FindWindowW(nullptr, tool::Widen(caption).c_str());
  if (target == nullptr) tool::Die("no window '%s'", caption.c_str());
  const HWND self = MakeWindow(L"Velmar hostile peer");
  const HWND other = MakeWindow(L"Velmar bystander");
  if (self == nullptr || other == nullptr) tool::Die("cannot create the windows (error %lu)", GetLastError());

  const std::pair<WPARAM, LPARAM> junk[] = {
      {0, 0}, {1, LPARAM(0xDEADBEEF)}, {WPARAM(-1), LPARAM(-1)}, {0x12345678, 1}, {WPARAM(self), LPARAM(self)}};
  for (UINT base : {UINT(WM_APP), UINT(WM_USER)}) {
    for (UINT m = base; m <= base + 16; ++m) {
      for (const auto& [w, l] : junk) PostMessageW(target, m, w, l);
    }
  }
  tool::Line("%llu posted WM_APP..WM_APP+16 and WM_USER..WM_USER+16", tool::Now());
  for (WPARAM handle : {WPARAM(0), WPARAM(1), WPARAM(0xDEADBEEF), WPARAM(-1), WPARAM(other)}) {
    PostMessageW(target, g_request_msg, handle, LPARAM(handle));
    PostMessageW(target, g_answer_msg, handle, LPARAM(handle));
  }
  tool::Line("%llu posted the registered messages with junk handles", tool::Now());
  tool::PumpUntil(tool::Now() + 500);
  if (!IsWindow(target)) tool::Die("the window is gone after the posted messages");

  // Become the peer: the tray service takes a request, the loader an answer.
  const bool loader = caption.rfind("Velmar Interface loader", 0) == 0;
  PostMessageW(target, loader ? g_answer_msg : g_request_msg, WPARAM(self), 0);
  if (loader) {
    if (!PumpFor(5000, [] { return g_heard_02b1; })) tool::Die("the loader sent no 02B1 to its new peer");
  } else if (!PumpFor(5000, [] { return g_answer != 0; })) {
    tool::Die("no answer from the tray service");
  }
  tool::Line("%llu attached", tool::Now());

  const std::string big(65536, 'A');
  const std::string texts[] = {"", "0", "03F", "03F0", "GGGG", "03F0G1", "09F0011", "02AF", "04AF0", "04AFG1",
                               "04AF03" "\x01", std::string("03\0F001", 7), big};
  for (const std::string& t : texts) SendText(target, WPARAM(self), t, tool::Printable(t.substr(0, 16), true).c_str());
  SendCopyData(target, WPARAM(self), nullptr, 16, "16 bytes at a null pointer");
  SendText(target, WPARAM(other), "03B000", "03B000 from a window that is not the peer");
  SendText(target, 0, "03B000", "03B000 with wParam 0");
  for (int i = 0; i < 100; ++i) SendText(target, WPARAM(self), loader ? "04AFzz00" : "03F0zz", "bad (flood)");
  tool::PumpUntil(tool::Now() + 300);
  g_max_boxes = std::max(g_max_boxes, Boxes(target));
  if (!IsWindow(target)) tool::Die("the window is gone after the texts");
  tool::Line("boxes max %d", g_max_boxes);
  DestroyWindow(other);
  DestroyWindow(self);
  return 0;
}

int Hang(unsigned long long seconds) {
  const HWND self = MakeWindow(L"Velmar hung peer");
  if (self == nullptr) tool::Die("cannot create the window (error %lu)", GetLastError());
  DWORD recipients = BSM_APPLICATIONS;
  BroadcastSystemMessageA(BSF_POSTMESSAGE | BSF_IGNORECURRENTTASK, &recipients, g_request_msg, WPARAM(self), 0);
  if (!PumpFor(10000, [] { return g_answer != 0; })) tool::Die("no answer from the tray service");
  tool::Line("%llu attached", tool::Now());
  tool::Line("%llu hanging", tool::Now());
  Sleep(DWORD(seconds * 1000));
  tool::Line("%llu pumping", tool::Now());
  tool::PumpUntil(tool::Now() + 1000);
  DestroyWindow(self);
  return 0;
}

}  // namespace

int main() {
  const auto args = tool::Start();
  g_request_msg = RegisterWindowMessageA("WM_Velmar_Request");
  g_answer_msg = RegisterWindowMessageA("WM_Velmar_Answer");
  WNDCLASSW kind{};
  kind.lpfnWndProc = Window;
  kind.hInstance = GetModuleHandleW(nullptr);
  kind.lpszClassName = L"VelmarHostilePeer";
  if (!g_request_msg || !g_answer_msg || !RegisterClassW(&kind)) tool::Die("cannot register (error %lu)", GetLastError());
  if (args.size() == 2 && args[0] == "junk") return Junk(args[1]);
  if (args.size() == 2 && args[0] == "hang") return Hang(tool::NumberArg(args[1]));
  tool::Die("usage: hostile-peer junk CAPTION | hostile-peer hang SECONDS");
}
