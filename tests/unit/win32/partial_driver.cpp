// Stand-in drivers. ftd2xx_partial.dll exports every call but FT_Close, to
// show that a driver missing one of the basic functions is treated as no
// driver at all. ftd2xx_basic.dll (built with VELMAR_WITH_CLOSE) exports the
// basic ones and none of the optional functions, as an older FTD2XX.DLL: still
// the driver. Its one device opens and stays silent; what is written to it
// is kept, and StandInWritten copies it out for the test.
#include <windows.h>

#include <cstring>

namespace {
CRITICAL_SECTION written_lock;
BYTE written[4096];
DWORD written_len = 0;
}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&written_lock);
  return TRUE;
}

extern "C" {
ULONG WINAPI FT_ListDevices(PVOID count, PVOID, DWORD) { *static_cast<DWORD*>(count) = 1; return 0; }
ULONG WINAPI FT_OpenEx(PVOID, DWORD, PVOID* h) { *h = reinterpret_cast<PVOID>(1); return 0; }
ULONG WINAPI FT_SetBaudRate(PVOID, ULONG) { return 0; }
ULONG WINAPI FT_SetDataCharacteristics(PVOID, UCHAR, UCHAR, UCHAR) { return 0; }
ULONG WINAPI FT_SetFlowControl(PVOID, USHORT, UCHAR, UCHAR) { return 0; }
ULONG WINAPI FT_ResetDevice(PVOID) { return 0; }
ULONG WINAPI FT_SetTimeouts(PVOID, ULONG, ULONG) { return 0; }
ULONG WINAPI FT_GetQueueStatus(PVOID, DWORD* n) { *n = 0; return 0; }
ULONG WINAPI FT_Read(PVOID, LPVOID, DWORD, LPDWORD n) { *n = 0; return 0; }
ULONG WINAPI FT_Write(PVOID, LPVOID buffer, DWORD n, LPDWORD w) {
  EnterCriticalSection(&written_lock);
  const DWORD take = n < sizeof written - written_len ? n : sizeof written - written_len;
  std::memcpy(written + written_len, buffer, take);
  written_len += take;
  LeaveCriticalSection(&written_lock);
  *w = n;
  return 0;
}
// Copies up to cap bytes of what was written so far; returns how many.
DWORD WINAPI StandInWritten(BYTE* out, DWORD cap) {
  EnterCriticalSection(&written_lock);
  const DWORD n = written_len < cap ? written_len : cap;
  std::memcpy(out, written, n);
  LeaveCriticalSection(&written_lock);
  return n;
}
#ifdef VELMAR_WITH_CLOSE
ULONG WINAPI FT_Close(PVOID) { return 0; }
#endif
}
