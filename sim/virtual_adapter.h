// The virtual adapter: an FTDI USB-serial device named "Velmar adapter" with
// the adapter's application firmware and resident bootloader behind it.
//
// It is a D2XX port (the driver calls, each logged, and the receive wait), a script for tests
// (reports, touches, faults, versions) and a record of what the PC sent
// (payloads, beeps, bootloader memory). Every method is thread-safe: the link
// thread calls in while a test thread scripts and inspects it.
//
// Frames it sends carry no trailer byte; frames it receives are decoded with
// the link's FrameDecoder, so the PC's trailer is skipped while hunting.
// Bytes it sends while no handle is open are lost, as nobody reads them.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/clock.h"
#include "link/d2xx.h"
#include "link/frame.h"
#include "sim/bootloader_model.h"

namespace velmar::sim {

// Device codes of the emulated disc devices, selected by FA 1..5.
inline constexpr std::array<std::uint8_t, 5> kDeviceCodes = {0x43, 0x62, 0x63, 0x64, 0x65};
// Bootloader memory, kMemorySize, and the version record at kVersionAddress:
// sim/bootloader_model.h.
// USB-serial chip: bytes reach the PC when this many wait, or after kLatencyMs.
inline constexpr std::size_t kLatencyBytes = 62;
inline constexpr std::uint32_t kLatencyMs = 16;

// A fault that the n-th command from now meets (FaultAt).
enum class Fault {
  kUnplug,   // the command is lost with the power; listed again ms later (0: not by itself)
  kSilence,  // the command and every later one are recorded, never acted on (SetSilent)
  kCorrupt,  // acted on; the reply's checksum is one off
  kLate,     // acted on; the reply leaves ms later
  kDouble,   // acted on; the reply is sent twice, the copy ms after the first
  kUnasked,  // acted on and answered; ms later a reply nobody asked for follows (02 00)
};

// A fault of the driver itself, as the documented interface allows it: the
// n-th call of its kind from now meets it (DriverFaultAt), or every n-th
// (DriverFaultEvery).
enum class DriverFault {
  kCutWrite,   // Write takes the first half of its bytes (none of one byte) with
               // FT_OK, as when its write time-out runs out part way
  kFailWrite,  // Write fails with FT_IO_ERROR and takes nothing
  kShortRead,  // Read returns half the bytes it could (none of one) with FT_OK,
               // as when its read time-out runs out
  kFailQueue,  // GetQueueStatus fails with FT_IO_ERROR; the handle stays good
};
inline constexpr std::size_t kDriverFaultKinds = 4;
// Their names in the control commands and on velmar-sim's command line:
// cut, fail, shortread, queue.
std::optional<DriverFault> DriverFaultNamed(std::string_view name);

// One logged driver call, e.g. "SetFlowControl 0 0x11 0x13" (handle not in
// the text; 0 for ListDevices and OpenEx).
struct DriverCall {
  std::string text;
  std::uint32_t handle = 0;
  FtStatus status = kFtOk;
};

class VirtualAdapter : public D2xx {
 public:
  explicit VirtualAdapter(Clock& clock = SystemClock());

  // Driver calls.
  FtStatus ListDevices(std::uint32_t flags, std::uint32_t* count) override;
  FtStatus OpenEx(std::string_view name, std::uint32_t flags, FtHandle* handle) override;
  FtStatus SetBaudRate(FtHandle h, std::uint32_t baud) override;
  FtStatus SetDataCharacteristics(FtHandle h, std::uint8_t word_length,
                                  std::uint8_t stop_bits, std::uint8_t parity) override;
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
  // The chip's latency timer (2 to 255 ms; kLatencyMs at every open). It
  // shapes the wire model only while SetLatencyTimer(true).
  FtStatus SetLatencyTimer(FtHandle h, std::uint8_t ms) override;
  FtStatus GetLatencyTimer(FtHandle h, std::uint8_t* ms) override;
  // Takes note of the events asked for; the telling is WaitRxEvent, which
  // RxEventD2xx turns into setting the event.
  FtStatus SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent* event) override;
  // Wakes as the wire model brings bytes into the queue, following the Clock.
  FtStatus WaitRxEvent(FtHandle h, std::uint32_t seen, std::uint32_t ms,
                       std::uint32_t* arrived) override;

  // Reports sent on command. False (nothing sent) for a payload outside 1..250 bytes.
  bool SendReport(const Bytes& payload);
  // Touch report A0 from the panel's raw coordinates: byte 2 is ~raw_y.
  static Bytes TouchPayload(std::uint8_t raw_x, std::uint8_t raw_y);
  void SendTouch(std::uint8_t raw_x, std::uint8_t raw_y);
  void SendRelease();  // A0 00 00
  // A frame whose checksum byte is one off; by default a version report.
  bool SendBadFrame(const Bytes& payload = {});
  // Bytes put on the line as they stand, framed or not (noise, cut frames).
  void SendBytes(const Bytes& wire);

  // Faults.
  // Not listed; open handles fail from now on. Returns once every line
  // that follows the plug (below) has hung up, so that nothing a program
  // sent before the unplug reaches the adapter after it.
  void Unplug();
  void Replug();  // listed again, running the application firmware; old handles stay dead

  // A line that stands for the adapter's cable (the pty bridge) follows
  // each unplug, even one already replugged: it hangs up, losing what was
  // on its way, and says so with the count of unplugs it has followed.
  std::uint64_t unplugs() const;
  void AddLine(const void* line);
  void RemoveLine(const void* line);
  void LineFollowed(const void* line, std::uint64_t unplugs);
  void SetSilent(bool silent);  // received commands are recorded, not acted on or answered
  // Drops the reply to the n-th command received from now (n >= 1).
  void DropReply(std::uint32_t n);
  void SetHeld(bool held);  // another program holds the device: OpenEx fails
  // Arms a fault for the n-th command received from now (n >= 1); ms for
  // kUnplug and kLate, following the Clock. One fault a command; a later
  // call for the same command replaces it.
  void FaultAt(std::uint32_t n, Fault fault, std::uint32_t ms = 0);
  // Arms a driver fault for the n-th call of its kind from now (n >= 1), or
  // for every n-th from now on (0 ends that).
  void DriverFaultAt(DriverFault fault, std::uint32_t n);
  void DriverFaultEvery(DriverFault fault, std::uint32_t n);
  // The bootloader runs, as an update cut short leaves it.
  void EnterBootloader();

  // Firmware. SetVersion also forgets a version written through the bootloader.
  void SetVersion(std::uint8_t major, std::uint8_t minor);
  void SetDevice(std::uint8_t code);
  void SetPacing(bool on);         // 19200 baud, 10 bits a byte
  void SetLatencyTimer(bool on);   // kLatencyBytes / the chip's latency timer

  // Reading back.
  std::vector<Bytes> Received() const;  // every good payload from the PC, in order
  std::uint64_t commands() const;       // how many there were since the start; never cleared
  Bytes Beeps() const;                  // n of every F0 n
  Mode mode() const;
  std::uint8_t device() const;
  // The version the firmware reports: the written one when 0xFF holds 0x55.
  std::pair<std::uint8_t, std::uint8_t> version() const;
  Bytes Memory(std::uint16_t address, std::size_t len) const;
  std::vector<DriverCall> Calls() const;  // the last kMaxCalls calls
  std::uint64_t bad_frames() const;       // frames from the PC that failed to decode
  // Of those, the frames the driver faults broke on the line: a write cut
  // inside the frame, and the write after it faulted too, so that its rest
  // could not follow.
  std::uint64_t faulted_frames() const;
  std::uint64_t driver_faults() const;    // driver faults met so far
  std::uint8_t latency_timer() const;     // the chip's latency timer, ms
  bool present() const;
  bool open() const;  // a live handle holds the device
  void ClearLogs();   // received payloads, beeps, calls, bad frame counts

  // Waits in real time (for tests across threads and processes).
  bool WaitReceived(std::size_t count, std::chrono::milliseconds timeout) const;
  bool WaitOpen(bool open, std::chrono::milliseconds timeout) const;

  static constexpr std::size_t kMaxCalls = 20000;

 private:
  struct Timed {
    std::uint64_t us;
    std::uint8_t byte;
  };

  // A copy of a field, taken under the lock.
  template <typename T>
  T Locked(const T& field) const {
    std::lock_guard lock(mu_);
    return field;
  }
  std::uint64_t NowUs();
  void Log(std::string text, FtHandle h, FtStatus status);
  // Status of a call on handle h: kFtOk for the live open handle.
  FtStatus Check(FtHandle h) const;
  // A call that changes nothing in the model: its handle checked, its text logged.
  FtStatus Noted(FtHandle h, std::string text);
  void Advance(std::uint64_t now_us);
  // When Advance may next bring bytes into the queue; 0 when nothing is on its way.
  std::uint64_t NextArrivalUs() const;
  void FlushChip();
  void DropPending();
  void Emit(const Bytes& payload, bool bad_checksum, std::uint64_t at_us);
  void EmitWire(const Bytes& wire, std::uint64_t at_us);
  void Handle(const Bytes& payload, std::uint64_t at_us);
  void UnplugLocked();
  // The application firmware's commands that the bootloader model leaves to it.
  void HandleApplication(const Bytes& payload);
  void Reply(const Bytes& payload, std::uint64_t at_us);
  void ResetDecoder();
  // Whether the call of kind fault being made now meets that fault.
  bool DriverFaultNow(DriverFault fault);

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  Clock& clock_;
  std::uint32_t last_tick_;
  std::uint64_t elapsed_ms_ = 0;

  // Device.
  bool present_ = true;
  bool held_ = false;
  std::uint32_t next_handle_ = 1;
  std::uint32_t open_handle_ = 0;      // live handle, 0 if none
  std::set<std::uint32_t> dead_;       // handles cut off by an unplug, not yet closed
  std::uint64_t unplugs_ = 0;
  std::map<const void*, std::uint64_t> lines_;  // each line's followed unplugs

  // Firmware: the bootloader, its memory and the version; the emulated device.
  BootloaderModel boot_;
  std::uint8_t device_ = 0x62;
  bool silent_ = false;
  std::uint64_t commands_ = 0;         // good payloads received so far
  std::set<std::uint64_t> drop_;       // command numbers whose reply is dropped
  bool dropping_ = false;              // the command being handled gets no reply
  struct Armed {
    Fault fault;
    std::uint32_t ms;
  };
  std::map<std::uint64_t, Armed> faults_;  // by command number
  bool corrupting_ = false;            // the command being handled gets a bad reply
  std::uint64_t late_us_ = 0;          // and its reply leaves this much later
  std::optional<std::uint64_t> double_us_;   // and is sent again this much after
  std::optional<std::uint64_t> unasked_us_;  // and an unasked reply follows this much after
  std::uint64_t replug_at_ms_ = 0;     // an unplug fault's return; 0: none

  // Driver faults, by kind: calls of the kind made so far, the calls that
  // meet it once, and its period (0: none) counted from period_from.
  struct DriverFaults {
    std::uint64_t calls = 0;
    std::set<std::uint64_t> at;
    std::uint32_t every = 0;
    std::uint64_t period_from = 0;
  };
  std::array<DriverFaults, kDriverFaultKinds> driver_faults_{};
  std::uint64_t driver_faults_met_ = 0;

  // PC to adapter.
  RxFrameBuffer rx_frame_{};
  std::optional<FrameDecoder> decoder_;
  bool left_cut_ = false;      // the last write was cut inside a frame
  bool frame_doomed_ = false;  // the frame's rest met a write fault too

  // Adapter to PC: on the line, in the chip, in the driver's queue.
  bool pacing_ = false, latency_ = false;
  std::deque<Timed> line_;
  std::uint64_t line_free_sixths_ = 0;  // when the line's last byte is through, in us/6
  std::deque<std::uint8_t> chip_;
  std::uint64_t chip_first_us_ = 0;
  std::deque<std::uint8_t> queue_;
  std::uint8_t latency_ms_ = kLatencyMs;
  std::uint32_t rx_arrived_ = 0;  // bytes that reached the queue since the open

  // Records.
  std::vector<Bytes> received_;
  Bytes beeps_;
  std::deque<DriverCall> calls_;
  std::uint64_t bad_frames_ = 0;
  std::uint64_t faulted_frames_ = 0;
};

}  // namespace velmar::sim
