// The D2XX port over the kernel's serial driver (ftdi_sio): the adapter's
// tty through termios, so that USBThread runs unchanged on Linux.
//
// ListDevices counts the ttys the lookup finds; OpenEx by the description
// "Velmar adapter" (the link's name for the adapter, whatever product
// string its chip carries) opens the first one that no other program holds
// (with a lock, TIOCEXCL or just open) exclusively (a lock and TIOCEXCL), raw, without
// flow control, and asks for ASYNC_LOW_LATENCY where the driver allows it
// (ftdi_sio then runs the chip's latency timer at 1 ms). The line set-up
// calls map onto termios, the receive queue onto FIONREAD, and a hang-up
// (unplug) fails every later call with kFtIoError. The receive event is a
// poll() on the tty beside an eventfd that Set() raises. The chip's latency
// timer calls are not offered: the low-latency flag already gives 1 ms.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <sys/types.h>

#include "link/d2xx.h"
#include "linux/adapter_lookup.h"

namespace velmar::linux_port {

class TtyD2xx final : public D2xx {
 public:
  // How long a tty found held without a lock is left alone before it is
  // tried again.
  static constexpr int kHolderRecheckMs = 250;

  explicit TtyD2xx(std::unique_ptr<AdapterLookup> lookup);
  ~TtyD2xx() override;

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
  FtStatus SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent* event) override;
  std::unique_ptr<DriverEvent> MakeEvent() override;

  // The tty path of the last successful OpenEx (for the log).
  std::string opened_path() const;
  // What the lookup looks for (for a message).
  std::string Describe() const { return lookup_->Describe(); }
  // The one tty the lookup names, or empty when it searches.
  std::string FixedPath() const { return lookup_->Path(); }
  // Why the adapter was not opened at the last try, for the log and
  // velmarctl status: no tty, no such USB device (and which ftdi_sio ttys
  // there are), permission denied (and what gives it), held by another
  // program (which, where /proc tells). Empty before the first try.
  std::string NotOpenReason() const;

 private:
  struct Port;
  // The open port of a handle, or null (kFtInvalidHandle).
  Port* Find(FtHandle h);
  FtStatus Alive(Port* port);
  void SetReason(std::string reason);
  std::string HeldReason(const std::string& path, dev_t device);

  const std::unique_ptr<AdapterLookup> lookup_;
  mutable std::mutex mu_;
  std::map<FtHandle, std::unique_ptr<Port>> ports_;
  FtHandle next_handle_ = 1;
  std::string opened_path_;
  std::string reason_;
  // Who holds the tty is looked up in /proc at most once a second: the
  // link tries to open it every 10 ms.
  std::string held_path_, held_text_;
  std::chrono::steady_clock::time_point held_at_{};
  // A program found holding the tty without a lock: until shared_until_ the
  // tty is not opened again (the link tries every 10 ms, and each try reads
  // all of /proc), so it is opened within kHolderRecheckMs of the holder
  // letting go. Only the link thread opens: no lock.
  std::string shared_path_, shared_text_;
  std::chrono::steady_clock::time_point shared_until_{};
};

}  // namespace velmar::linux_port
