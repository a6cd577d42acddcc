// Velmar.exe: the tray service. It starts hidden, with only its icon in the
// notification area, and turns the adapter's reports into keystrokes and
// mouse input.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "link/clock.h"
#include "link/trace_file.h"
#include "tray/tray_window.h"
#include "tray/usb_link.h"
#include "win32/ftd2xx_library.h"
#include "win32/message_loop.h"
#include "win32/process_end.h"
#include "win32/reg_msg.h"
#include "win32/text.h"
#include "win32/velmar/main_window.h"
#include "win32/velmar/platform.h"
#include "win32/velmar/tray_icon.h"

namespace velmar::win32 {
namespace {


class Pump final : public tray::MessagePump {
 public:
  void DispatchWaiting() override { win32::DispatchWaiting(); }
};

class WindowRelay final : public tray::RelayPort {
 public:
  explicit WindowRelay(HWND self) : self_(self) {}
  void PostAnswer(tray::WindowHandle to) override {
    PostMessageA(reinterpret_cast<HWND>(to), AnswerMsg(), reinterpret_cast<WPARAM>(self_), 0);
  }
  bool SendText(tray::WindowHandle to, std::string_view text) override {
    return SendRelayText(reinterpret_cast<HWND>(to), self_, text).has_value();
  }
  bool PeerExists(tray::WindowHandle to) const override { return IsWindow(reinterpret_cast<HWND>(to)) != FALSE; }

 private:
  HWND self_;
};

class MessageBoxErrors final : public tray::ErrorReport {
 public:
  explicit MessageBoxErrors(MainWindow& window) : window_(window) {}
  void ShowError(const std::string& message) override { ShowErrorBox(window_.hwnd(), message); }
  void PostError(const std::string& message) override { QueueErrorBox(window_.hwnd(), message); }

 private:
  MainWindow& window_;
};

class Application final : public tray::AppPort {
 public:
  explicit Application(HWND main) : main_(main) {}
  bool AcquireSingleInstance() override {
    HANDLE mutex = CreateMutexA(nullptr, TRUE, kSingleInstanceMutex);
    const DWORD error = GetLastError();
    if (mutex != nullptr && error == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      return false;
    }
    // A mutex held by another user's instance cannot even be opened.
    if (mutex == nullptr && error == ERROR_ACCESS_DENIED) return false;
    mutex_ = mutex;  // held until the process ends
    return true;
  }
  void Terminate() override {
    terminated_ = true;
    PostQuitMessage(0);
  }
  void HideMainWindow() override { ShowWindow(main_, SW_HIDE); }
  bool terminated() const { return terminated_; }

 private:
  HWND main_;
  HANDLE mutex_ = nullptr;
  bool terminated_ = false;
};

int Run(HINSTANCE instance) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  if (!RegisterTrayClasses(instance)) return 1;

  // Everything the link thread can reach lives until the process ends.
  auto* window = new MainWindow(instance);
  HWND hwnd = window->hwnd();
  if (hwnd == nullptr) return 1;
  auto* screen = new ScreenWindow(instance);
  auto* store = new RegistryStore;
  auto* input = new SystemInput;
  auto* monitors = new SystemMonitors;
  auto* hold_timer = new WindowTimer(hwnd, kHoldTimer);
  auto* pump = new Pump;
  auto* relay = new WindowRelay(hwnd);
  auto* icon = new TrayIcon(hwnd, WMAPP_NOTIFYCALLBACK, kTrayIconTip);
  auto* errors = new MessageBoxErrors(*window);
  auto* app = new Application(hwnd);
  auto* driver = new Ftd2xxLibrary;
  // Without a console, a trace file that cannot be opened is told only to a debugger.
  D2xx& port = TraceIfAsked(*driver, "Velmar.exe", [](const std::string& why) { OutputDebugStringA(why.c_str()); });
  auto* link = new tray::UsbThreadLink(
      port, [window](const std::function<void()>& fn) { window->Synchronize(fn); },
      [window] { window->ThreadMessage(); },
      [] { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); });
  auto* calibration_screen = new tray::CalibrationScreen(*screen, *screen);
  screen->Attach(calibration_screen);
  auto* model = new tray::TrayWindow(
      tray::TrayPorts{*link, *input, *monitors, *store, *hold_timer, SystemClock(), *pump, *relay, *icon, *errors, *app},
      *calibration_screen);
  window->Attach(model, icon, hold_timer);

  SetMessageHook([window](MSG& msg) { return window->PreviewKey(msg); });
  SetErrorBox([window](const std::string& message) { window->ShowErrorBox(message); });
  // Started elevated, this program still hears a loader that is not.
  AllowMessagesFromAnyProcess(hwnd, {RequestMsg(), WM_COPYDATA});
  model->FormCreate();
  window->Render();
  if (!app->terminated()) window->StartRunning();
  const int code = RunMessageLoop();
  if (IsWindow(hwnd)) DestroyWindow(hwnd);  // asks the link thread to stop
  // The link thread closes the adapter and ends before the process does.
  return EndProcess(code, StopLinkThread(link->thread().get()));
}

}  // namespace
}  // namespace velmar::win32

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return velmar::win32::Run(instance); }
