// ftd2xx-probe: loads FTD2XX.DLL from beside itself, as the programs do, and
// drives it against a velmar-sim server.
//   ftd2xx-probe device   the adapter answers: set-up, version poll, beep, reopen
//   ftd2xx-probe absent   no server: no device listed, open fails
// Exit status 0 when every step held; otherwise the failed step is printed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Handle = PVOID;
using ListDevicesFn = ULONG(WINAPI*)(PVOID, PVOID, DWORD);
using OpenExFn = ULONG(WINAPI*)(PVOID, DWORD, Handle*);
using SetBaudRateFn = ULONG(WINAPI*)(Handle, ULONG);
using SetDataCharacteristicsFn = ULONG(WINAPI*)(Handle, UCHAR, UCHAR, UCHAR);
using SetFlowControlFn = ULONG(WINAPI*)(Handle, USHORT, UCHAR, UCHAR);
using ResetDeviceFn = ULONG(WINAPI*)(Handle);
using SetTimeoutsFn = ULONG(WINAPI*)(Handle, ULONG, ULONG);
using GetQueueStatusFn = ULONG(WINAPI*)(Handle, DWORD*);
using ReadFn = ULONG(WINAPI*)(Handle, LPVOID, DWORD, LPDWORD);
using WriteFn = ULONG(WINAPI*)(Handle, LPVOID, DWORD, LPDWORD);
using CloseFn = ULONG(WINAPI*)(Handle);

struct Ft {
  ListDevicesFn ListDevices;
  OpenExFn OpenEx;
  SetBaudRateFn SetBaudRate;
  SetDataCharacteristicsFn SetDataCharacteristics;
  SetFlowControlFn SetFlowControl;
  ResetDeviceFn ResetDevice;
  SetTimeoutsFn SetTimeouts;
  GetQueueStatusFn GetQueueStatus;
  ReadFn Read;
  WriteFn Write;
  CloseFn Close;
};

int failures = 0;

void Expect(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what);
    ++failures;
  }
}

template <typename Fn>
bool Resolve(HMODULE dll, const char* name, Fn* fn) {
  *fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  if (*fn == nullptr) std::printf("FAILED: FTD2XX.DLL does not export %s\n", name);
  return *fn != nullptr;
}

// Waits (bounded) until n bytes are queued, then reads them.
std::vector<unsigned char> ReadBytes(const Ft& ft, Handle h, DWORD n) {
  std::vector<unsigned char> bytes;
  for (int round = 0; round < 500; ++round) {
    DWORD queued = 0;
    if (ft.GetQueueStatus(h, &queued) != 0) break;
    if (queued >= n) {
      bytes.resize(n);
      DWORD got = 0;
      if (ft.Read(h, bytes.data(), n, &got) != 0 || got != n) bytes.clear();
      break;
    }
    Sleep(10);
  }
  return bytes;
}

void Device(const Ft& ft) {
  DWORD count = 99;
  Expect(ft.ListDevices(&count, nullptr, 0x80000000) == 0 && count == 1, "one device listed");
  char name[] = "Velmar adapter";
  Handle h = nullptr;
  Expect(ft.OpenEx(name, 2, &h) == 0 && h != nullptr, "open by description");
  Handle second = nullptr;
  Expect(ft.OpenEx(name, 2, &second) != 0, "second open fails");
  Expect(ft.SetBaudRate(h, 19200) == 0, "baud rate");
  Expect(ft.SetDataCharacteristics(h, 8, 0, 0) == 0, "data characteristics");
  Expect(ft.SetFlowControl(h, 0, 0x11, 0x13) == 0, "flow control");
  Expect(ft.ResetDevice(h) == 0, "reset");
  Expect(ft.SetTimeouts(h, 100, 100) == 0, "time-outs");

  unsigned char poll[] = {0x0F, 0x0F, 0xF5, 0x01, 0x0A, 0x04, 0x00};
  DWORD written = 0;
  Expect(ft.Write(h, poll, sizeof poll, &written) == 0 && written == sizeof poll, "write poll");
  const unsigned char reply[] = {0x0F, 0x0F, 0xAF, 0x02, 0x0C, 0x62, 0xE1, 0x04};
  std::vector<unsigned char> got = ReadBytes(ft, h, sizeof reply);
  Expect(got.size() == sizeof reply && std::memcmp(got.data(), reply, sizeof reply) == 0,
         "version report AF 02 0C 62");

  unsigned char beep[] = {0x0F, 0x0F, 0xF0, 0x01, 0x05, 0x0F, 0x04, 0x00};
  Expect(ft.Write(h, beep, sizeof beep, &written) == 0, "write beep");
  Expect(ft.Close(h) == 0, "close");
  Expect(ft.OpenEx(name, 2, &second) == 0, "open again after close");
  Expect(ft.Close(second) == 0, "close again");
}

void Absent(const Ft& ft) {
  DWORD count = 99;
  Expect(ft.ListDevices(&count, nullptr, 0x80000000) == 0 && count == 0, "no device listed");
  char name[] = "Velmar adapter";
  Handle h = nullptr;
  Expect(ft.OpenEx(name, 2, &h) != 0, "open fails");
  DWORD queued = 0;
  Expect(ft.GetQueueStatus(reinterpret_cast<Handle>(1), &queued) != 0, "no queue");
}

}  // namespace

int main(int argc, char** argv) {
  bool device = argc == 2 && std::strcmp(argv[1], "device") == 0;
  bool absent = argc == 2 && std::strcmp(argv[1], "absent") == 0;
  if (!device && !absent) {
    std::printf("usage: ftd2xx-probe device|absent\n");
    return 2;
  }
  HMODULE dll = LoadLibraryExA("FTD2XX.DLL", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (dll == nullptr) {
    std::printf("FAILED: FTD2XX.DLL not loaded (error %lu)\n", GetLastError());
    return 1;
  }
  Ft ft{};
  bool all = Resolve(dll, "FT_ListDevices", &ft.ListDevices) & Resolve(dll, "FT_OpenEx", &ft.OpenEx) &
             Resolve(dll, "FT_SetBaudRate", &ft.SetBaudRate) &
             Resolve(dll, "FT_SetDataCharacteristics", &ft.SetDataCharacteristics) &
             Resolve(dll, "FT_SetFlowControl", &ft.SetFlowControl) &
             Resolve(dll, "FT_ResetDevice", &ft.ResetDevice) &
             Resolve(dll, "FT_SetTimeouts", &ft.SetTimeouts) &
             Resolve(dll, "FT_GetQueueStatus", &ft.GetQueueStatus) & Resolve(dll, "FT_Read", &ft.Read) &
             Resolve(dll, "FT_Write", &ft.Write) & Resolve(dll, "FT_Close", &ft.Close);
  if (!all) return 1;
  if (device) {
    Device(ft);
  } else {
    Absent(ft);
  }
  std::printf(failures == 0 ? "ok\n" : "%d step(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
