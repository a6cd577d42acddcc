// The D2XX port over FTDI's FTD2XX.DLL, loaded at run time. Without the DLL,
// or with any of the basic functions missing (those every FTD2XX.DLL has),
// every call fails with kFtDriverMissing: the link thread keeps polling and
// can say why. The optional functions (latency timer, event notification)
// are looked up apart: a driver without them is still the driver, and their
// calls answer kFtNotSupported.
// The link thread's event is a Win32 event, which the driver's notification
// can set. The DLL's pointer shapes end here: the port's handles are numbers
// that stand for the DLL's handles, names are copied into the text the DLL
// reads.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string_view>

#include "link/d2xx.h"

namespace velmar::win32 {

class Ftd2xxLibrary final : public D2xx {
 public:
  // name: the driver's file name; tests pass another to load a stand-in.
  explicit Ftd2xxLibrary(const char* name = "FTD2XX.DLL");
  ~Ftd2xxLibrary() override;
  Ftd2xxLibrary(const Ftd2xxLibrary&) = delete;
  Ftd2xxLibrary& operator=(const Ftd2xxLibrary&) = delete;

  // True when the DLL was found and exports all the basic functions.
  bool loaded() const { return loaded_; }

  FtStatus ListDevices(std::uint32_t flags, std::uint32_t* count) override;
  FtStatus OpenEx(std::string_view name, std::uint32_t flags, FtHandle* handle) override;
  FtStatus SetBaudRate(FtHandle h, std::uint32_t baud) override;
  FtStatus SetDataCharacteristics(FtHandle h, std::uint8_t word_length, std::uint8_t stop_bits,
                                  std::uint8_t parity) override;
  FtStatus SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                          std::uint8_t xoff) override;
  FtStatus ResetDevice(FtHandle h) override;
  FtStatus SetTimeouts(FtHandle h, std::uint32_t read_ms, std::uint32_t write_ms) override;
  FtStatus GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) override;
  FtStatus Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read,
                std::uint32_t* returned) override;
  FtStatus Write(FtHandle h, const std::uint8_t* data, std::uint32_t len,
                 std::uint32_t* written) override;
  FtStatus Close(FtHandle h) override;
  FtStatus SetLatencyTimer(FtHandle h, std::uint8_t ms) override;
  FtStatus GetLatencyTimer(FtHandle h, std::uint8_t* ms) override;
  // event must be one MakeEvent made: its Win32 event is what the driver sets.
  FtStatus SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent* event) override;
  // An auto-reset Win32 event.
  std::unique_ptr<DriverEvent> MakeEvent() override;

 private:
  // The driver's documented signatures (all WINAPI; FT_STATUS and ULONG are 32 bits).
  using ListDevicesFn = ULONG(WINAPI*)(PVOID, PVOID, DWORD);
  using OpenExFn = ULONG(WINAPI*)(PVOID, DWORD, PVOID*);
  using SetBaudRateFn = ULONG(WINAPI*)(PVOID, ULONG);
  using SetDataCharacteristicsFn = ULONG(WINAPI*)(PVOID, UCHAR, UCHAR, UCHAR);
  using SetFlowControlFn = ULONG(WINAPI*)(PVOID, USHORT, UCHAR, UCHAR);
  using ResetDeviceFn = ULONG(WINAPI*)(PVOID);
  using SetTimeoutsFn = ULONG(WINAPI*)(PVOID, ULONG, ULONG);
  using GetQueueStatusFn = ULONG(WINAPI*)(PVOID, DWORD*);
  using ReadFn = ULONG(WINAPI*)(PVOID, LPVOID, DWORD, LPDWORD);
  // The driver only reads the buffer it is given to write.
  using WriteFn = ULONG(WINAPI*)(PVOID, LPCVOID, DWORD, LPDWORD);
  using CloseFn = ULONG(WINAPI*)(PVOID);
  using SetLatencyTimerFn = ULONG(WINAPI*)(PVOID, UCHAR);
  using GetLatencyTimerFn = ULONG(WINAPI*)(PVOID, PUCHAR);
  using SetEventNotificationFn = ULONG(WINAPI*)(PVOID, DWORD, PVOID);

  // The DLL's handle of an open device; null for a handle that is none.
  PVOID Native(FtHandle h);

  HMODULE module_ = nullptr;
  bool loaded_ = false;
  ListDevicesFn list_devices_ = nullptr;
  OpenExFn open_ex_ = nullptr;
  SetBaudRateFn set_baud_rate_ = nullptr;
  SetDataCharacteristicsFn set_data_characteristics_ = nullptr;
  SetFlowControlFn set_flow_control_ = nullptr;
  ResetDeviceFn reset_device_ = nullptr;
  SetTimeoutsFn set_timeouts_ = nullptr;
  GetQueueStatusFn get_queue_status_ = nullptr;
  ReadFn read_ = nullptr;
  WriteFn write_ = nullptr;
  CloseFn close_ = nullptr;
  // Optional: null when the driver lacks them.
  SetLatencyTimerFn set_latency_timer_ = nullptr;
  GetLatencyTimerFn get_latency_timer_ = nullptr;
  SetEventNotificationFn set_event_notification_ = nullptr;

  // The DLL's handles of the devices open, by the port's handle.
  std::mutex handles_mu_;
  std::map<FtHandle, PVOID> handles_;
  FtHandle next_handle_ = 1;
};

}  // namespace velmar::win32
