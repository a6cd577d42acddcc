// ftd2xx-probe: loads FTD2XX.DLL from beside itself through the programs' own
// binding and drives it against a velmar-sim server.
//   ftd2xx-probe device   the adapter answers: set-up, version poll, beep, reopen
//   ftd2xx-probe absent   no server: no device listed, open fails
//   ftd2xx-probe faults   the server's driver faults come through: the first
//                         write cut, the third failing, the first queue query
//                         failing, the first read short
// Exit status 0 when every step held; otherwise the failed step is printed.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "win32/ftd2xx_library.h"

namespace {

using velmar::FtHandle;
using Ft = velmar::win32::Ftd2xxLibrary;

int failures = 0;

void Expect(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what);
    ++failures;
  }
}

// Waits (bounded) until n bytes are queued, then reads them.
std::vector<unsigned char> ReadBytes(Ft& ft, FtHandle h, std::uint32_t n) {
  std::vector<unsigned char> bytes;
  for (int round = 0; round < 500; ++round) {
    std::uint32_t queued = 0;
    if (ft.GetQueueStatus(h, &queued) != 0) break;
    if (queued >= n) {
      bytes.resize(n);
      std::uint32_t got = 0;
      if (ft.Read(h, bytes.data(), n, &got) != 0 || got != n) bytes.clear();
      break;
    }
    Sleep(10);
  }
  return bytes;
}

// The DLL's own checks of its pointer arguments, called past the binding,
// which never passes a null one: each answers status 6 (invalid parameter).
void NullPointers() {
  HMODULE dll = GetModuleHandleA("FTD2XX.DLL");
  auto fn = [dll](const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll, name)); };
  using ListDevices = ULONG(WINAPI*)(PVOID, PVOID, DWORD);
  using OpenEx = ULONG(WINAPI*)(PVOID, DWORD, PVOID*);
  using Count = ULONG(WINAPI*)(PVOID, DWORD*);
  using Read = ULONG(WINAPI*)(PVOID, LPVOID, DWORD, LPDWORD);
  using GetLatencyTimer = ULONG(WINAPI*)(PVOID, PUCHAR);
  using SetEventNotification = ULONG(WINAPI*)(PVOID, DWORD, PVOID);
  char name[] = "Velmar adapter";
  PVOID h = nullptr;
  DWORD n = 0;
  Expect(reinterpret_cast<ListDevices>(fn("FT_ListDevices"))(nullptr, nullptr, 0x80000000) == 6,
         "list without a count");
  Expect(reinterpret_cast<OpenEx>(fn("FT_OpenEx"))(nullptr, 2, &h) == 6, "open without a name");
  Expect(reinterpret_cast<OpenEx>(fn("FT_OpenEx"))(name, 2, nullptr) == 6, "open without a handle");
  Expect(reinterpret_cast<Count>(fn("FT_GetQueueStatus"))(nullptr, nullptr) == 6,
         "queue status without a count");
  Expect(reinterpret_cast<Read>(fn("FT_Read"))(nullptr, nullptr, 1, &n) == 6, "read without a buffer");
  Expect(reinterpret_cast<GetLatencyTimer>(fn("FT_GetLatencyTimer"))(nullptr, nullptr) == 6,
         "latency timer without a place");
  Expect(reinterpret_cast<SetEventNotification>(fn("FT_SetEventNotification"))(nullptr, 1, nullptr) == 6,
         "receive event without an event");
}

void Device(Ft& ft) {
  NullPointers();
  std::uint32_t count = 99;
  Expect(ft.ListDevices(0x80000000, &count) == 0 && count == 1, "one device listed");
  char name[] = "Velmar adapter";
  FtHandle h = velmar::kNoHandle;
  Expect(ft.OpenEx(name, 2, &h) == 0 && h != velmar::kNoHandle, "open by description");
  FtHandle second = velmar::kNoHandle;
  Expect(ft.OpenEx(name, 2, &second) != 0, "second open fails");
  Expect(ft.SetBaudRate(h, 19200) == 0, "baud rate");
  Expect(ft.SetDataCharacteristics(h, 8, 0, 0) == 0, "data characteristics");
  Expect(ft.SetFlowControl(h, 0, 0x11, 0x13) == 0, "flow control");
  Expect(ft.ResetDevice(h) == 0, "reset");
  Expect(ft.SetTimeouts(h, 100, 100) == 0, "time-outs");

  std::uint8_t poll[] = {0x0F, 0x0F, 0xF5, 0x01, 0x0A, 0x04, 0x00};
  std::uint32_t written = 0;
  Expect(ft.Write(h, poll, sizeof poll, &written) == 0 && written == sizeof poll, "write poll");
  const unsigned char reply[] = {0x0F, 0x0F, 0xAF, 0x02, 0x0C, 0x62, 0xE1, 0x04};
  std::vector<unsigned char> got = ReadBytes(ft, h, sizeof reply);
  Expect(got.size() == sizeof reply && std::memcmp(got.data(), reply, sizeof reply) == 0,
         "version report AF 02 0C 62");

  std::uint8_t beep[] = {0x0F, 0x0F, 0xF0, 0x01, 0x05, 0x0F, 0x04, 0x00};
  Expect(ft.Write(h, beep, sizeof beep, &written) == 0, "write beep");

  std::uint8_t ms = 0;
  Expect(ft.GetLatencyTimer(h, &ms) == 0 && ms == 16, "latency timer of 16 ms");
  Expect(ft.SetLatencyTimer(h, 2) == 0 && ft.GetLatencyTimer(h, &ms) == 0 && ms == 2,
         "latency timer lowered to 2 ms");
  // The binding's Win32 event, set by the driver when the reply arrives.
  std::unique_ptr<velmar::DriverEvent> event = ft.MakeEvent();
  Expect(ft.SetEventNotification(h, velmar::kFtEventRxChar, event.get()) == 0, "receive event armed");
  event->Wait(0);
  Expect(ft.Write(h, poll, sizeof poll, &written) == 0, "write poll again");
  Expect(event->Wait(5000), "receive event set by the reply");
  got = ReadBytes(ft, h, sizeof reply);
  Expect(got.size() == sizeof reply && std::memcmp(got.data(), reply, sizeof reply) == 0,
         "version report after the event");
  Expect(ft.Close(h) == 0, "close");
  std::uint32_t queued = 0;
  Expect(ft.GetQueueStatus(h, &queued) != 0, "a closed handle is refused");
  Expect(ft.OpenEx(name, 2, &second) == 0, "open again after close");
  Expect(ft.Close(second) == 0, "close again");
}

void Faults(Ft& ft) {
  char name[] = "Velmar adapter";
  FtHandle h = velmar::kNoHandle;
  Expect(ft.OpenEx(name, 2, &h) == 0, "open by description");
  std::uint8_t beep[] = {0x0F, 0x0F, 0xF0, 0x01, 0x05, 0x0F, 0x04, 0x00};
  std::uint32_t written = 99;
  Expect(ft.Write(h, beep, sizeof beep, &written) == 0 && written == 4, "a cut write takes half, status 0");
  Expect(ft.Write(h, beep + 4, 4, &written) == 0 && written == 4, "its rest");
  written = 99;
  Expect(ft.Write(h, beep, sizeof beep, &written) == velmar::kFtIoError && written == 0,
         "a failed write: status 4, nothing written");
  std::uint32_t queued = 99;
  Expect(ft.GetQueueStatus(h, &queued) == velmar::kFtIoError, "a queue query fails once");
  std::uint8_t poll[] = {0x0F, 0x0F, 0xF5, 0x01, 0x0A, 0x04, 0x00};
  Expect(ft.Write(h, poll, sizeof poll, &written) == 0 && written == sizeof poll, "write poll");
  std::uint8_t byte = 0;
  std::uint32_t got = 99;
  for (int round = 0; round < 500 && (ft.GetQueueStatus(h, &queued) != 0 || queued == 0); ++round) Sleep(10);
  Expect(queued > 0, "the reply is queued");
  Expect(ft.Read(h, &byte, 1, &got) == 0 && got == 0, "a short read: status 0, no byte");
  Expect(ft.Read(h, &byte, 1, &got) == 0 && got == 1 && byte == 0x0F, "the byte is still there");
  Expect(ft.Close(h) == 0, "close");
}

void Absent(Ft& ft) {
  std::uint32_t count = 99;
  Expect(ft.ListDevices(0x80000000, &count) == 0 && count == 0, "no device listed");
  char name[] = "Velmar adapter";
  FtHandle h = velmar::kNoHandle;
  Expect(ft.OpenEx(name, 2, &h) != 0, "open fails");
  std::uint32_t queued = 0;
  Expect(ft.GetQueueStatus(FtHandle{1}, &queued) != 0, "no queue");
}

}  // namespace

int main(int argc, char** argv) {
  bool device = argc == 2 && std::strcmp(argv[1], "device") == 0;
  bool absent = argc == 2 && std::strcmp(argv[1], "absent") == 0;
  bool faults = argc == 2 && std::strcmp(argv[1], "faults") == 0;
  if (!device && !absent && !faults) {
    std::printf("usage: ftd2xx-probe device|absent|faults\n");
    return 2;
  }
  // Our own binding, so the check covers it together with the double.
  Ft ft;
  if (!ft.loaded()) {
    std::printf("FAILED: FTD2XX.DLL not loaded or missing a function\n");
    return 1;
  }
  if (device) {
    Device(ft);
  } else if (faults) {
    Faults(ft);
  } else {
    Absent(ft);
  }
  std::printf(failures == 0 ? "ok\n" : "%d step(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
