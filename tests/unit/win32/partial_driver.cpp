// Stand-in drivers. ftd2xx_partial.dll exports every call but FT_Close, to
// show that a driver missing one of the eleven functions is treated as no
// driver at all. ftd2xx_eleven.dll (built with VELMAR_WITH_CLOSE) exports the
// eleven and none of the optional functions, as an older FTD2XX.DLL: still
// the driver. Its one device opens and stays silent.
#include <windows.h>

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
ULONG WINAPI FT_Write(PVOID, LPVOID, DWORD n, LPDWORD w) { *w = n; return 0; }
#ifdef VELMAR_WITH_CLOSE
ULONG WINAPI FT_Close(PVOID) { return 0; }
#endif
}
