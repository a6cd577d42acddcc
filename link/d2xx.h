// The D2XX port: the eleven FTDI driver calls the link thread makes, and the
// optional calls a driver may lack (the chip's latency timer, the receive
// event), all with value arguments: a handle is a number, names are text,
// buffers are bytes. Output pointers are never null. Only USBThread calls it,
// and only from its own thread.
//
// One interface for every driver: the Windows binding turns the calls into
// FTD2XX.DLL's, the Linux binding into the tty's, and the virtual adapter
// implements them in process or over loopback. An optional call a driver does
// not override answers kFtNotSupported, and the link works on without what it
// gives.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace velmar {

using FtStatus = std::uint32_t;  // 0 = FT_OK
// A driver's handle of an open device; 0 is never one.
using FtHandle = std::uint32_t;
inline constexpr FtHandle kNoHandle = 0;

inline constexpr FtStatus kFtOk = 0;
inline constexpr FtStatus kFtInvalidHandle = 1;
inline constexpr FtStatus kFtDeviceNotFound = 2;
inline constexpr FtStatus kFtDeviceNotOpened = 3;
inline constexpr FtStatus kFtIoError = 4;
inline constexpr FtStatus kFtInsufficientResources = 5;
inline constexpr FtStatus kFtInvalidParameter = 6;
inline constexpr FtStatus kFtInvalidBaudRate = 7;
inline constexpr FtStatus kFtNotSupported = 17;
inline constexpr FtStatus kFtOtherError = 18;
// Not one of the driver's statuses: a binding that loads the driver at run
// time answers every call with it when the driver is not there.
inline constexpr FtStatus kFtDriverMissing = 0x100;

// The description the adapter is opened by.
inline constexpr char kAdapterDescription[] = "Velmar adapter";

inline constexpr std::uint32_t kFtListNumberOnly = 0x80000000u;
inline constexpr std::uint32_t kFtOpenBySerialNumber = 1;
inline constexpr std::uint32_t kFtOpenByDescription = 2;
inline constexpr std::uint32_t kFtOpenByLocation = 4;
inline constexpr std::uint8_t kFtBits8 = 8;
inline constexpr std::uint8_t kFtStopBits1 = 0;
inline constexpr std::uint8_t kFtParityNone = 0;
inline constexpr std::uint16_t kFtFlowNone = 0;
// SetEventNotification: set the event when bytes have been received.
inline constexpr std::uint32_t kFtEventRxChar = 1;

// The longest one WaitRxEvent blocks.
inline constexpr std::uint32_t kMaxRxEventWaitMs = 1000;

// What the link thread sleeps on while the receive queue is empty. Any thread
// may set it to end the wait at once; a driver whose SetEventNotification was
// given it sets it when bytes arrive.
class DriverEvent {
 public:
  virtual ~DriverEvent() = default;
  virtual void Set() = 0;
  // True when the event was set before ms milliseconds passed; the event is
  // clear again when Wait returns.
  virtual bool Wait(std::uint32_t ms) = 0;
};

// An event of the standard library, which only Set sets.
std::unique_ptr<DriverEvent> MakePortableEvent();

class D2xx {
 public:
  virtual ~D2xx() = default;

  // The number of attached FTDI devices (flags kFtListNumberOnly; others
  // answer kFtNotSupported). A failed call leaves *count unchanged.
  virtual FtStatus ListDevices(std::uint32_t flags, std::uint32_t* count) = 0;
  // Opens a device; name is its description (kFtOpenByDescription) or serial
  // number (kFtOpenBySerialNumber), empty otherwise.
  virtual FtStatus OpenEx(std::string_view name, std::uint32_t flags, FtHandle* handle) = 0;
  virtual FtStatus SetBaudRate(FtHandle h, std::uint32_t baud) = 0;
  virtual FtStatus SetDataCharacteristics(FtHandle h, std::uint8_t word_length,
                                          std::uint8_t stop_bits, std::uint8_t parity) = 0;
  virtual FtStatus SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                                  std::uint8_t xoff) = 0;
  virtual FtStatus ResetDevice(FtHandle h) = 0;
  virtual FtStatus SetTimeouts(FtHandle h, std::uint32_t read_ms, std::uint32_t write_ms) = 0;
  // Number of received bytes waiting in the driver; a failure means the link is lost.
  virtual FtStatus GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) = 0;
  virtual FtStatus Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read,
                        std::uint32_t* returned) = 0;
  virtual FtStatus Write(FtHandle h, const std::uint8_t* data, std::uint32_t len,
                         std::uint32_t* written) = 0;
  virtual FtStatus Close(FtHandle h) = 0;

  // --- Optional calls.

  // The chip's latency timer, in milliseconds (2 to 255): how long it holds
  // fewer bytes than a packet before it passes them on.
  virtual FtStatus SetLatencyTimer(FtHandle, std::uint8_t) { return kFtNotSupported; }
  virtual FtStatus GetLatencyTimer(FtHandle, std::uint8_t*) { return kFtNotSupported; }
  // With kFtEventRxChar in mask the driver sets event whenever bytes are
  // received; mask 0 stops that. event is one this port's MakeEvent made; a
  // driver that tells of arrivals only through WaitRxEvent takes note of the
  // mask and leaves event alone (it may then be null).
  virtual FtStatus SetEventNotification(FtHandle, std::uint32_t /*mask*/, DriverEvent* /*event*/) {
    return kFtNotSupported;
  }
  // The event the link thread waits on, of the kind this driver can set.
  virtual std::unique_ptr<DriverEvent> MakeEvent() { return MakePortableEvent(); }
  // Blocks, in real time and for at most ms (no more than kMaxRxEventWaitMs),
  // until the count of bytes that have reached handle h's receive queue since
  // it was opened is no longer `seen`; *arrived gets the count (it wraps at
  // 2^32). kFtOk also when the time ran out.
  virtual FtStatus WaitRxEvent(FtHandle, std::uint32_t /*seen*/, std::uint32_t /*ms*/,
                               std::uint32_t* /*arrived*/) {
    return kFtNotSupported;
  }
};

}  // namespace velmar
