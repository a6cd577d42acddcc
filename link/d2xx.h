// The D2XX port: the eleven FTDI driver calls the link thread makes, with the
// argument shapes of the driver's documented interface, and three optional
// calls a driver may lack (the chip's latency timer, the receive event). Only
// USBThread calls it, and only from its own thread. The Windows binding
// forwards each call to FTD2XX.DLL; the virtual adapter implements it in
// process or over loopback.
#pragma once

#include <cstdint>
#include <memory>

namespace velmar {

using FtHandle = void*;
using FtStatus = std::uint32_t;  // 0 = FT_OK

inline constexpr FtStatus kFtOk = 0;
inline constexpr FtStatus kFtInvalidHandle = 1;
inline constexpr FtStatus kFtDeviceNotFound = 2;
inline constexpr FtStatus kFtDeviceNotOpened = 3;
inline constexpr FtStatus kFtIoError = 4;
inline constexpr FtStatus kFtNotSupported = 17;
// Not one of the driver's statuses: a binding that loads the driver at run
// time answers every call with it when the driver is not there.
inline constexpr FtStatus kFtDriverMissing = 0x100;

inline constexpr std::uint32_t kFtListNumberOnly = 0x80000000u;
inline constexpr std::uint32_t kFtOpenByDescription = 2;
inline constexpr std::uint8_t kFtBits8 = 8;
inline constexpr std::uint8_t kFtStopBits1 = 0;
inline constexpr std::uint8_t kFtParityNone = 0;
inline constexpr std::uint16_t kFtFlowNone = 0;
// SetEventNotification: set the event when bytes have been received.
inline constexpr std::uint32_t kFtEventRxChar = 1;

// What the link thread sleeps on while the receive queue is empty. Any thread
// may set it to end the wait at once; a driver whose SetEventNotification was
// given native() sets it when bytes arrive.
class DriverEvent {
 public:
  virtual ~DriverEvent() = default;
  virtual void Set() = 0;
  // True when the event was set before ms milliseconds passed; the event is
  // clear again when Wait returns.
  virtual bool Wait(std::uint32_t ms) = 0;
  // The value SetEventNotification takes for this event.
  virtual void* native() = 0;
};

// An event of the standard library; its native() is the DriverEvent itself.
std::unique_ptr<DriverEvent> MakePortableEvent();

class D2xx {
 public:
  virtual ~D2xx() = default;

  // Number of attached FTDI devices (arg1 points at a 32-bit count, arg2 is
  // null, flags kFtListNumberOnly). A failed call leaves *count unchanged.
  virtual FtStatus ListDevices(void* arg1, void* arg2, std::uint32_t flags) = 0;
  // Opens a device; with kFtOpenByDescription arg1 is the description text.
  virtual FtStatus OpenEx(void* arg1, std::uint32_t flags, FtHandle* handle) = 0;
  virtual FtStatus SetBaudRate(FtHandle h, std::uint32_t baud) = 0;
  virtual FtStatus SetDataCharacteristics(FtHandle h, std::uint8_t word_length,
                                          std::uint8_t stop_bits, std::uint8_t parity) = 0;
  virtual FtStatus SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                                  std::uint8_t xoff) = 0;
  virtual FtStatus ResetDevice(FtHandle h) = 0;
  virtual FtStatus SetTimeouts(FtHandle h, std::uint32_t read_ms, std::uint32_t write_ms) = 0;
  // Number of received bytes waiting in the driver; a failure means the link is lost.
  virtual FtStatus GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) = 0;
  virtual FtStatus Read(FtHandle h, void* buffer, std::uint32_t to_read,
                        std::uint32_t* returned) = 0;
  virtual FtStatus Write(FtHandle h, void* buffer, std::uint32_t to_write,
                         std::uint32_t* written) = 0;
  virtual FtStatus Close(FtHandle h) = 0;

  // --- Optional calls. A driver without one answers kFtNotSupported, and
  // the link works on without what it gives.

  // The chip's latency timer, in milliseconds (2 to 255): how long it holds
  // fewer bytes than a packet before it passes them on.
  virtual FtStatus SetLatencyTimer(FtHandle, std::uint8_t) { return kFtNotSupported; }
  virtual FtStatus GetLatencyTimer(FtHandle, std::uint8_t*) { return kFtNotSupported; }
  // With kFtEventRxChar in mask the driver sets the event whenever bytes are
  // received; mask 0 stops that. event is native() of an event this port's
  // MakeEvent made.
  virtual FtStatus SetEventNotification(FtHandle, std::uint32_t, void*) { return kFtNotSupported; }
  // The event the link thread waits on, of the kind this driver can set.
  virtual std::unique_ptr<DriverEvent> MakeEvent() { return MakePortableEvent(); }
};

}  // namespace velmar
