// Console program that runs the link thread, handing its frames over as the
// tray service does, over FTD2XX.DLL and tells, line by line, how it finds
// the adapter, opens it and exchanges the version poll. Ends after two
// version reports, or after the number of seconds given as its argument
// (default 20).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "link/hex.h"
#include "link/trace_d2xx.h"
#include "link/tray_hand_over.h"
#include "link/usb_thread.h"
#include "win32/ftd2xx_library.h"

namespace {

std::mutex out_mutex;
const DWORD start_tick = GetTickCount();

void Say(const std::string& line) {
  std::lock_guard<std::mutex> lock(out_mutex);
  std::printf("[%5lu ms] %s\n", static_cast<unsigned long>(GetTickCount() - start_tick), line.c_str());
  std::fflush(stdout);
}

const char* DeviceName(std::uint8_t code) {
  switch (code) {
    case 0x43: return "CD CH";
    case 0x62: return "CD DISC";
    case 0x63: return "CD CH1";
    case 0x64: return "MD DISC";
    case 0x65: return "MD CH";
    default: return "unknown device";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const DWORD seconds = argc > 1 ? static_cast<DWORD>(std::atoi(argv[1])) : 20;
  velmar::win32::Ftd2xxLibrary driver;
  Say(driver.loaded() ? "FTD2XX.DLL loaded" : "FTD2XX.DLL not found: no device");
  velmar::TraceD2xx trace(driver, Say);

  std::mutex ui;  // stands in for the user-interface thread
  std::atomic<int> reports{0};
  std::shared_ptr<velmar::TrayHandOver> hand_over;
  hand_over = std::make_shared<velmar::TrayHandOver>(
      [&](const std::function<void()>& fn) {
        std::lock_guard<std::mutex> lock(ui);
        fn();
      },
      [&] {
        const velmar::RxFrameBuffer& f = hand_over->RxFrame();
        if (f[0] == 0xAF) {
          char line[120];
          std::snprintf(line, sizeof line, "frame AF %02X %02X %02X: firmware %u.%u, emulating %s", f[1], f[2],
                        f[3], f[1], f[2], DeviceName(f[3]));
          Say(line);
          ++reports;
        } else {
          Say("frame " + velmar::HexBytes(f.data(), 4) + " ...");
        }
      });
  velmar::USBThread::Options options;
  options.d2xx = &trace;
  options.on_thread_start = [] { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); };
  auto link = velmar::USBThread::Create(hand_over, options);
  link->Resume();
  link->SetLinkEnabled(true);
  Say("link thread started, waiting for the adapter");

  const DWORD start = GetTickCount();
  bool was_open = false;
  while (reports < 2 && GetTickCount() - start < seconds * 1000) {
    Sleep(1000);
    if (reports >= 2) break;
    const bool open = link->LinkOpen() != 0;
    if (open != was_open) Say(open ? "link open" : "link closed");
    was_open = open;
    if (open) {
      std::lock_guard<std::mutex> lock(ui);
      static const std::uint8_t poll[] = {0xF5, 0x01};
      link->Send(poll, sizeof poll);
      Say("poll F5 01 queued");
    }
  }
  link->Terminate();
  link->WaitEnded(1000);
  Say(reports >= 2 ? "version poll answered: done" : "no version report: giving up");
  return reports >= 2 ? 0 : 1;
}
