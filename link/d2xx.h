// The D2XX port: the FTDI driver calls the link thread makes, the basic ones
// every driver has and the optional ones a driver may lack (the chip's
// latency timer, the receive event), all with value arguments: a handle is a
// number, names are text, buffers are bytes. Output pointers are never null. Only USBThread calls it,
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

// The contract, call by call, in the way of a backend table: what the
// documented interface lets the driver answer ("may"), and what USBThread,
// the one caller, does then ("caller"). Every call may also answer
// kFtDriverMissing (a binding without its driver) or kFtInvalidHandle /
// kFtIoError once the device is gone; "device gone" below means those. The
// caller reads an output only on kFtOk unless the call says otherwise.
class D2xx {
 public:
  virtual ~D2xx() = default;

  // The number of attached FTDI devices (flags kFtListNumberOnly; others
  // answer kFtNotSupported). A failed call leaves *count unchanged.
  //   may:    kFtOk with any count, of devices of any kind; kFtDriverMissing.
  //   caller: polls again in 10 ms until the count is at least 1; the count
  //           is zeroed before each poll round, so a failure reads as none.
  virtual FtStatus ListDevices(std::uint32_t flags, std::uint32_t* count) = 0;
  // Opens a device; name is its description (kFtOpenByDescription) or serial
  // number (kFtOpenBySerialNumber), empty otherwise.
  //   may:    kFtDeviceNotFound (no device of that description),
  //           kFtDeviceNotOpened (another program holds it), kFtIoError.
  //   caller: any status but kFtOk is "not open": *handle is not used, the
  //           state says why (kBusy, kNotFound), the open is tried again at
  //           the next poll.
  virtual FtStatus OpenEx(std::string_view name, std::uint32_t flags, FtHandle* handle) = 0;
  // The line settings (link/line_settings.h), in this order at every open:
  // SetBaudRate, SetDataCharacteristics, SetFlowControl, ResetDevice (which
  // empties both of the chip's queues, after the settings), SetTimeouts.
  //   may:    kFtInvalidBaudRate, kFtInvalidParameter; device gone.
  //   caller: the first that fails ends the set-up: the open counts as
  //           failed (not open, kNotFound, not counted in Opens), the handle
  //           is closed, and the open is tried again at the next poll.
  virtual FtStatus SetBaudRate(FtHandle h, std::uint32_t baud) = 0;
  virtual FtStatus SetDataCharacteristics(FtHandle h, std::uint8_t word_length,
                                          std::uint8_t stop_bits, std::uint8_t parity) = 0;
  virtual FtStatus SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                                  std::uint8_t xoff) = 0;
  virtual FtStatus ResetDevice(FtHandle h) = 0;
  virtual FtStatus SetTimeouts(FtHandle h, std::uint32_t read_ms, std::uint32_t write_ms) = 0;
  // Number of received bytes waiting in the driver.
  //   may:    kFtOk with a count; device gone; kFtIoError once, with the
  //           device still there (a busy bus).
  //   caller: one failure is asked again after 5 ms; a second in a row is
  //           the link lost: the adapter is closed and opened afresh.
  virtual FtStatus GetQueueStatus(FtHandle h, std::uint32_t* rx_bytes) = 0;
  // Reads up to to_read bytes, returning when all came or the read
  // time-out ran out.
  //   may:    kFtOk with *returned below to_read, 0 too, even after a queue
  //           query counted the bytes (the read time-out, a purge); an error
  //           status; device gone.
  //   caller: reads one byte at a time, only after the queue counted one. An
  //           error status is a read error (the adapter is closed and opened
  //           afresh; never a 0x00 byte in a frame). A read without its byte
  //           goes back to the queue query once; a second in a row is a
  //           read error.
  virtual FtStatus Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read,
                        std::uint32_t* returned) = 0;
  // Writes len bytes, returning when all went or the write time-out ran out.
  //   may:    kFtOk with *written below len (the time-out ran out part way;
  //           the first *written bytes went, the rest did not), 0 too; an
  //           error status with *written telling what went before it (the
  //           tty binding's own time-out answers kFtOtherError so); device
  //           gone. *written is never above len (a larger count is taken as
  //           len).
  //   caller: writes the rest again, within the write time-out after the
  //           first cut; a call that takes nothing, an error, or a rest not
  //           gone in that time is a failed write: the payload is lost (not
  //           repeated), and the bytes the counts say went tell where the
  //           adapter's decoder stands. The next payload's write starts with
  //           what brings it back to rest (FrameDecoder::Closing), so that
  //           frame arrives whole; the cut one ends there as a bad frame,
  //           never as a good one. Before a stop or a release the same bytes
  //           go alone, for the next program to open it. A failed write does
  //           not close the adapter.
  virtual FtStatus Write(FtHandle h, const std::uint8_t* data, std::uint32_t len,
                         std::uint32_t* written) = 0;
  //   may:    kFtInvalidHandle for a handle already closed; kFtIoError.
  //   caller: not examined; the handle is forgotten either way.
  virtual FtStatus Close(FtHandle h) = 0;

  // --- Optional calls.

  // The chip's latency timer, in milliseconds (2 to 255): how long it holds
  // fewer bytes than a packet before it passes them on.
  //   may:    kFtNotSupported (a driver without it), kFtInvalidParameter
  //           (below 2), device gone.
  //   caller: lowers it only when GetLatencyTimer gave the value to put
  //           back and SetLatencyTimer took the new one; otherwise leaves
  //           the chip as it is. The value is put back once, not examined.
  virtual FtStatus SetLatencyTimer(FtHandle, std::uint8_t) { return kFtNotSupported; }
  virtual FtStatus GetLatencyTimer(FtHandle, std::uint8_t*) { return kFtNotSupported; }
  // With kFtEventRxChar in mask the driver sets event whenever bytes are
  // received; mask 0 stops that. event is one this port's MakeEvent made; a
  // driver that tells of arrivals only through WaitRxEvent takes note of the
  // mask and leaves event alone (it may then be null).
  //   may:    kFtNotSupported, kFtInvalidParameter (an event of another
  //           kind), device gone.
  //   caller: anything but kFtOk: looks at the queue every 5 ms instead;
  //           with it, still every 100 ms, so a lost device is noticed.
  virtual FtStatus SetEventNotification(FtHandle, std::uint32_t /*mask*/, DriverEvent* /*event*/) {
    return kFtNotSupported;
  }
  // The event the link thread waits on, of the kind this driver can set.
  //   may:    null; caller: takes a portable event instead.
  virtual std::unique_ptr<DriverEvent> MakeEvent() { return MakePortableEvent(); }
  // Blocks, in real time and for at most ms (no more than kMaxRxEventWaitMs),
  // until the count of bytes that have reached handle h's receive queue since
  // it was opened is no longer `seen`; *arrived gets the count (it wraps at
  // 2^32). kFtOk also when the time ran out.
  //   may:    kFtNotSupported; device gone (returning at once).
  //   caller: a driver's receive event (RxEventD2xx) made of it sets the
  //           event when the count moves, and ends on a failure; the link
  //           thread never calls it itself.
  virtual FtStatus WaitRxEvent(FtHandle, std::uint32_t /*seen*/, std::uint32_t /*ms*/,
                               std::uint32_t* /*arrived*/) {
    return kFtNotSupported;
  }
};

}  // namespace velmar
