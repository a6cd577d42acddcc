// Boot.exe: the firmware loader. One small dialog window that writes the
// image it carries into the adapter through the adapter's bootloader, alone
// or by borrowing the adapter from a running tray service.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "link/clock.h"
#include "link/trace_file.h"
#include "loader/loader_window.h"
#include "loader/outcome.h"
#include "loader/usb_link.h"
#include "win32/dpi.h"
#include "win32/ftd2xx_library.h"
#include "win32/message_loop.h"
#include "win32/process_end.h"
#include "win32/reg_msg.h"
#include "win32/text.h"
#include "win32/widgets.h"

namespace velmar::win32 {
namespace {

using loader::kPanelClass;
using loader::WindowId;
constexpr UINT_PTR kAnswerTimerId = 1, kCloseTimerId = 2, kVersionTimerId = 3;
// The carried image's version, and whether it is the test image: given by
// the build together with the image.
constexpr loader::ImageVersion kImageVersion{VELMAR_IMAGE_MAJOR, VELMAR_IMAGE_MINOR, VELMAR_TEST_IMAGE != 0};
constexpr int kClientWidth = 344, kClientHeight = 270;
// A dialog border: fixed size, only the close box in the title bar.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW;

// The unattended update's log: one line for each text the window would show
// in a box or in its status line, with the local time, appended (UTF-8).
class BootLog {
 public:
  // An empty path: %TEMP%\Velmar\Boot.log.
  explicit BootLog(const std::string& path) {
    if (!path.empty()) {
      path_ = Widen(path);
      return;
    }
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    path_ = (n > 0 && n <= MAX_PATH ? std::wstring(temp, n) : std::wstring(L".\\")) + L"Velmar\\Boot.log";
  }
  void Write(std::string_view text) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    std::string line = stamp;
    // A box's text may run over several lines; the log keeps one a text.
    for (char c : text) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    line += "\r\n";
    HANDLE file = Open();
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
  }

 private:
  // Appends; the folders on the way are made when missing.
  HANDLE Open() {
    const auto append = [this] {
      return CreateFileW(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE file = append();
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PATH_NOT_FOUND) return file;
    for (std::size_t at = path_.find_first_of(L"\\/", 3); at != std::wstring::npos;
         at = path_.find_first_of(L"\\/", at + 1))
      CreateDirectoryW(path_.substr(0, at).c_str(), nullptr);
    return append();
  }
  std::wstring path_;
};

// The bootloader's resources in the program file, language 1049 first.
class ModuleResources final : public loader::ResourcePort {
 public:
  std::optional<std::vector<std::uint8_t>> Find(std::string_view name) const override {
    const std::string n(name);
    HRSRC res = FindResourceExA(nullptr, "BIN", n.c_str(), MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
    if (res == nullptr) res = FindResourceA(nullptr, n.c_str(), "BIN");
    if (res == nullptr) return std::nullopt;
    HGLOBAL data = LoadResource(nullptr, res);
    const auto* bytes = static_cast<const std::uint8_t*>(data ? LockResource(data) : nullptr);
    if (bytes == nullptr) return std::nullopt;
    return std::vector<std::uint8_t>(bytes, bytes + SizeofResource(nullptr, res));
  }
};

// Waits on the link thread's frame event as well as on the window's input.
class Pump final : public loader::MessagePump {
 public:
  explicit Pump(HANDLE frame_event) : frame_event_(frame_event) {}
  void DispatchWaiting() override { win32::DispatchWaiting(); }
  void WaitForFrameOrMessage(std::uint32_t ms) override {
    MsgWaitForMultipleObjectsEx(1, &frame_event_, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }

 private:
  HANDLE frame_event_;
};

class WindowTimer final : public loader::TimerPort {
 public:
  WindowTimer(HWND hwnd, UINT_PTR id, UINT ms) : hwnd_(hwnd), id_(id), ms_(ms) {}
  void SetEnabled(bool enabled) override {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled) {
      SetTimer(hwnd_, id_, ms_, nullptr);
    } else {
      KillTimer(hwnd_, id_);
    }
  }
  bool Enabled() const override { return enabled_; }

 private:
  HWND hwnd_;
  UINT_PTR id_;
  UINT ms_;
  bool enabled_ = false;
};

class WindowRelay final : public loader::RelayPort {
 public:
  explicit WindowRelay(HWND self) : self_(self) {}
  void BroadcastRequest() override {
    DWORD recipients = BSM_APPLICATIONS;
    BroadcastSystemMessageA(BSF_POSTMESSAGE | BSF_IGNORECURRENTTASK, &recipients, RequestMsg(),
                            reinterpret_cast<WPARAM>(self_), 0);
  }
  std::int32_t SendText(loader::WindowHandle to, std::string_view text) override {
    return static_cast<std::int32_t>(SendRelayText(reinterpret_cast<HWND>(to), self_, text).value_or(0));
  }

 private:
  HWND self_;
};

// The loader window and its view: every change is drawn at once, since an
// update runs inside one click and the window does not get back to its loop
// in between.
class LoaderView final : public loader::ViewPort {
 public:
  // log: where the texts go as well (none: nowhere); quiet: only there, no
  // box; unattended: the run ends as soon as its outcome is known (/update).
  LoaderView(HINSTANCE instance, BootLog* log, bool quiet, bool unattended);
  HWND hwnd() const { return hwnd_; }
  bool closed() const { return closed_; }
  void Attach(loader::LoaderWindow* form, const loader::TimerPort* answer_timer, const loader::TimerPort* close_timer,
              const loader::TimerPort* version_timer) {
    form_ = form;
    answer_timer_ = answer_timer;
    close_timer_ = close_timer;
    version_timer_ = version_timer;
  }
  void Build(const loader::LoaderWindow& form);

  void SetCaption(loader::ControlId control, std::string_view text) override;
  void SetVisible(loader::ControlId control, bool visible) override;
  void SetEnabled(loader::ControlId control, bool enabled) override;
  void SetProgress(std::int32_t max, std::int32_t position) override;
  void ShowMessage(std::string_view text) override { Box(text, MB_OK); }
  void ShowError(std::string_view message) override { Box(message, MB_OK | MB_ICONSTOP); }
  void PostError(std::string_view message) override;
  loader::Size ScreenSize() const override { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }
  loader::Size WindowSize() const override;
  void PostLoadClick() override {
    PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(WindowId(loader::ControlId::kLoadButton), BN_CLICKED),
                 reinterpret_cast<LPARAM>(Control(loader::ControlId::kLoadButton)));
  }
  void MoveWindow(std::int32_t left, std::int32_t top) override {
    SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The program ends once the handler running now has returned: the main
  // loop stops at its next turn. Dispatching waits still run, so an update
  // in progress runs to its end and its message boxes still show. The
  // window goes at once, but not in an unattended run, which ends with the
  // process: there hiding it would only hold up the outcome (a window
  // manager may take its time to hand it back).
  void CloseWindow() override {
    closed_ = true;
    if (!unattended_) ShowWindow(hwnd_, SW_HIDE);
    PostMessageW(hwnd_, WM_NULL, 0, 0);
  }

  LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam);

 private:
  HWND Control(loader::ControlId id) const { return controls_[static_cast<std::size_t>(id)]; }
  void Box(std::string_view text, UINT flags) {
    if (log_ != nullptr) log_->Write(text);
    if (quiet_) return;
    MessageBoxW(closed_ ? nullptr : hwnd_, Widen(text).c_str(), Widen(loader::kApplicationTitle).c_str(), flags);
  }
  // StatusLine sizes itself to its text.
  void FitStatusLine();

  HWND hwnd_ = nullptr;
  loader::LoaderWindow* form_ = nullptr;
  const loader::TimerPort* answer_timer_ = nullptr;
  const loader::TimerPort* close_timer_ = nullptr;
  const loader::TimerPort* version_timer_ = nullptr;
  std::array<HWND, 9> controls_{};
  std::string reason_;  // the reason line's text: the log tells it with the status line
  DpiLayout dpi_;
  bool closed_ = false;
  BootLog* log_;
  bool quiet_;
  bool unattended_;
};

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (auto* window = reinterpret_cast<LoaderView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
    return window->Handle(msg, wparam, lparam);
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

LoaderView::LoaderView(HINSTANCE instance, BootLog* log, bool quiet, bool unattended)
    : log_(log), quiet_(quiet), unattended_(unattended) {
  if (!RegisterWindowClass(instance, loader::kWindowClass, MainProc, GetSysColorBrush(COLOR_BTNFACE)) ||
      !RegisterContainerClass(instance, kPanelClass, GetSysColorBrush(COLOR_BTNFACE))) {
    return;
  }
  RECT r{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
  hwnd_ = CreateWindowExW(kExStyle, loader::kWindowClass, Widen(loader::kWindowCaption).c_str(), kStyle, CW_USEDEFAULT,
                          CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  if (hwnd_ != nullptr) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void LoaderView::Build(const loader::LoaderWindow& f) {
  HFONT normal = MakeFont(L"MS Sans Serif", 11, FW_NORMAL);
  HFONT bold20 = MakeFont(L"MS Sans Serif", 20, FW_BOLD);
  HFONT regular20 = MakeFont(L"MS Sans Serif", 20, FW_NORMAL);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(normal), FALSE);
  HWND panel = Child(hwnd_, kPanelClass, "", WS_CLIPSIBLINGS, 0, 0, 345, 273, loader::kPanelWindowId, normal);
  using loader::ControlId;
  auto label = [&](const loader::Label& l, int x, int y, int w, int h, HFONT font) {
    controls_[static_cast<std::size_t>(l.id)] =
        Child(panel, L"STATIC", l.caption, SS_LEFTNOWORDWRAP | SS_NOPREFIX, x, y, w, h, WindowId(l.id), font);
  };
  label(f.AdapterVersionTitle, 34, 56, 158, 24, bold20);
  label(f.AdapterVersionLabel, 257, 56, 37, 24, bold20);
  label(f.ImageVersionTitle, 36, 104, 208, 24, bold20);
  label(f.ImageVersionLabel, 257, 104, 37, 24, bold20);
  label(f.StatusLine, 48, 241, 10, 24, regular20);
  FitStatusLine();
  // Why no adapter was opened: one line in the window's small font over the
  // status line, hidden while there is none.
  label(f.NotOpenReason, 48, 222, 296, 16, normal);
  if (!f.NotOpenReason.visible) ShowWindow(Control(ControlId::kNotOpenReason), SW_HIDE);
  HWND bar = Child(panel, PROGRESS_CLASSW, "", 0, 96, 184, 150, 17, WindowId(ControlId::kUpdateProgress), nullptr);
  ShowWindow(bar, SW_HIDE);
  controls_[static_cast<std::size_t>(ControlId::kUpdateProgress)] = bar;
  auto button = [&](const loader::Button& b, int x, int y, int w, int h) {
    HWND hwnd = Child(panel, L"BUTTON", b.caption, BS_PUSHBUTTON | WS_TABSTOP, x, y, w, h, WindowId(b.id), bold20);
    if (!b.visible) ShowWindow(hwnd, SW_HIDE);
    controls_[static_cast<std::size_t>(b.id)] = hwnd;
  };
  button(f.LoadButton, 56, 160, 107, 57);
  button(f.CancelButton, 184, 160, 105, 57);
  dpi_.Capture(hwnd_, kClientWidth, kClientHeight);
  FitStatusLine();
}

void LoaderView::FitStatusLine() {
  HWND l = Control(loader::ControlId::kStatusLine);
  HDC dc = GetDC(l);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(l, WM_GETFONT, 0, 0)));
  const std::wstring text = Widen(WindowText(l));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(l, dc);
  SetWindowPos(l, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void LoaderView::SetCaption(loader::ControlId control, std::string_view text) {
  HWND hwnd = Control(control);
  if (SyncWindowText(hwnd, text)) dpi_.Fit(hwnd);
  if (control == loader::ControlId::kNotOpenReason) reason_ = text;
  if (control == loader::ControlId::kStatusLine) {
    FitStatusLine();
    // The status line's outcomes, not its blank start; with the reason
    // line's text when it has one ("НЕТ УСТРОЙСТВА: адаптер не найден").
    if (log_ != nullptr && text.find_first_not_of(' ') != std::string_view::npos)
      log_->Write(reason_.empty() ? std::string(text) : std::string(text) + ": " + reason_);
  }
  UpdateWindow(hwnd);
}

void LoaderView::SetVisible(loader::ControlId control, bool visible) {
  HWND hwnd = Control(control);
  ShowWindow(hwnd, visible ? SW_SHOW : SW_HIDE);
  UpdateWindow(GetParent(hwnd));
}

void LoaderView::SetEnabled(loader::ControlId control, bool enabled) {
  EnableWindow(Control(control), enabled ? TRUE : FALSE);
}

void LoaderView::SetProgress(std::int32_t max, std::int32_t position) {
  HWND bar = Control(loader::ControlId::kUpdateProgress);
  SendMessageW(bar, PBM_SETRANGE32, 0, max);
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  UpdateWindow(bar);
}

void LoaderView::PostError(std::string_view message) { QueueErrorBox(hwnd_, std::string(message)); }

loader::Size LoaderView::WindowSize() const {
  RECT r;
  GetWindowRect(hwnd_, &r);
  return {r.right - r.left, r.bottom - r.top};
}

LRESULT LoaderView::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_COPYDATA:
      if (form_ != nullptr) form_->WMCopyData(static_cast<loader::WindowHandle>(wparam), CopyDataText(lparam));
      return TRUE;
    case WM_TIMER:
      if (form_ == nullptr) return 0;
      // A tick left in the queue after its timer was stopped does not count.
      if (wparam == kAnswerTimerId && answer_timer_->Enabled()) form_->AnswerTimerTick();
      if (wparam == kCloseTimerId && close_timer_->Enabled()) form_->CloseTimerTick();
      if (wparam == kVersionTimerId && version_timer_->Enabled()) form_->VersionTimerTick();
      return 0;
    case WM_COMMAND:
      if (form_ != nullptr && HIWORD(wparam) == BN_CLICKED) {
        if (LOWORD(wparam) == WindowId(loader::ControlId::kLoadButton)) form_->LoadClick();
        if (LOWORD(wparam) == WindowId(loader::ControlId::kCancelButton)) form_->CancelClick();
      }
      return 0;
    case WM_CLOSE:
      if (form_ != nullptr) form_->Close();
      return 0;
    case WM_DPICHANGED:
      dpi_.OnDpiChanged(wparam, lparam);
      FitStatusLine();
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wparam, lparam);
  }
}

// The arguments after the program's name, as UTF-8.
std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(argv[i]));
  LocalFree(argv);
  return args;
}

// The log's first line: the switches the run was started with, /log FILE
// included, as a reader would type them again.
std::string CommandLineText(const loader::Switches& switches) {
  std::string text = "Boot.exe /update";
  if (switches.quiet) text += " /quiet";
  if (!switches.log_path.empty()) {
    const bool spaced = switches.log_path.find(' ') != std::string::npos;
    text += " /log " + (spaced ? "\"" + switches.log_path + "\"" : switches.log_path);
  }
  return text;
}

void UsageBox(const std::string& text, UINT icon) {
  MessageBoxW(nullptr, Widen(text).c_str(), Widen(loader::kApplicationTitle).c_str(), MB_OK | icon);
}

int Run(HINSTANCE instance) {
  const loader::Switches switches = loader::ParseSwitches(Arguments());
  BootLog* log = switches.log ? new BootLog(switches.log_path) : nullptr;
  if (!switches.error.empty()) {
    const std::string text = switches.error + "\n\n" + loader::UsageText();
    const int code = loader::ExitCode(loader::Outcome::kUsage);
    // Under /quiet (or with /log) the fault goes to the log, ended as every
    // run's is.
    if (log != nullptr) {
      log->Write(switches.error);
      log->Write("exit code " + std::to_string(code));
    }
    if (!switches.quiet) UsageBox(text, MB_ICONSTOP);
    return code;
  }
  if (switches.help) {
    UsageBox(loader::UsageText(), MB_ICONINFORMATION);
    return 0;
  }
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  // Everything the link thread can reach lives until the process ends.
  auto* window = new LoaderView(instance, log, switches.quiet, switches.update);
  HWND hwnd = window->hwnd();
  if (hwnd == nullptr) return 1;
  HANDLE frame_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  auto* driver = new Ftd2xxLibrary;
  // Without a console, a trace file that cannot be opened is told only to a debugger.
  D2xx& port = TraceIfAsked(*driver, "Boot.exe", [](const std::string& why) { OutputDebugStringA(why.c_str()); });
  auto* link = new loader::UsbThreadLink(
      port, [frame_event] { SetEvent(frame_event); },
      [] { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); });
  auto* resources = new ModuleResources;
  auto* pump = new Pump(frame_event);
  auto* answer_timer = new WindowTimer(hwnd, kAnswerTimerId, loader::kAnswerWaitMs);
  auto* close_timer = new WindowTimer(hwnd, kCloseTimerId, loader::kCloseDelayMs);
  auto* version_timer = new WindowTimer(hwnd, kVersionTimerId, loader::kVersionWaitMs);
  auto* relay = new WindowRelay(hwnd);
  auto* form = new loader::LoaderWindow(loader::LoaderPorts{*resources, *link, *pump, *answer_timer, *close_timer,
                                                            *version_timer, *relay, *window, SystemClock(), AnswerMsg(),
                                                            kImageVersion});
  form->AutoUpdate = switches.update;
  if (log != nullptr) log->Write(CommandLineText(switches));
  window->Build(*form);
  window->Attach(form, answer_timer, close_timer, version_timer);
  SetErrorBox([window](const std::string& message) { window->ShowError(message); });
  // The tray service's answer and texts reach a loader that runs elevated
  // (from a setup, say); a loader that does not needs nothing opened.
  AllowMessagesFromAnyProcess(hwnd, {AnswerMsg(), WM_COPYDATA});
  SetMessageHook([form](MSG& msg) {
    bool handled = false;
    form->OnAppMessage(msg.message, static_cast<loader::WindowHandle>(msg.wParam), handled);
    return handled;
  });
  form->FormCreate();
  if (!window->closed()) ShowWindow(hwnd, SW_SHOW);
  RunMessageLoop([window] { return window->closed(); });
  // An unattended run leaves its window to the end of the process, which
  // follows at once (see CloseWindow).
  if (!switches.update) DestroyWindow(hwnd);
  // The link thread closes the adapter and ends before the process does.
  const bool joined = StopLinkThread(link->thread().get());
  if (!switches.update) return EndProcess(0, joined);
  const int code = loader::ExitCode(form->UpdateOutcome);
  if (log != nullptr) log->Write("exit code " + std::to_string(code));
  return EndProcess(code, joined);
}

}  // namespace
}  // namespace velmar::win32

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return velmar::win32::Run(instance); }
