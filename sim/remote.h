// Client side of the loopback protocol, over any line transport: the
// driver calls (RemoteDriver, a D2XX port to which RxEventD2xx adds the
// receive event) and the control commands (ControlClient). Native programs use the POSIX transport
// (sim/posix/tcp.h), FTD2XX.DLL its winsock one.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "link/d2xx.h"

namespace velmar::sim {

// A connection that carries lines of text. Reads are bounded in time by the
// transport; any failure ends the connection.
class LineChannel {
 public:
  virtual ~LineChannel() = default;
  virtual bool Connect() = 0;  // false when the server cannot be reached
  virtual void Disconnect() = 0;
  virtual bool WriteLine(const std::string& line) = 0;  // the line end is added
  virtual bool ReadLine(std::string* line) = 0;         // without its line end
};

// The driver calls over the server's driver connection. It connects on first
// use and again after a failure. Without a server the device is simply
// absent: ListDevices gives count 0, OpenEx kFtDeviceNotFound, and calls on a
// handle kFtIoError. Handles from an earlier connection are kFtInvalidHandle.
// WaitRxEvent blocks, so it has a driver connection of its own (events);
// without one it is kFtNotSupported.
class RemoteDriver : public D2xx {
 public:
  explicit RemoteDriver(LineChannel& channel, LineChannel* events = nullptr)
      : channel_(channel), events_(events) {}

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
  FtStatus SetLatencyTimer(FtHandle h, std::uint8_t ms) override;
  FtStatus GetLatencyTimer(FtHandle h, std::uint8_t* ms) override;
  FtStatus SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent* event) override;
  FtStatus WaitRxEvent(FtHandle h, std::uint32_t seen, std::uint32_t ms,
                       std::uint32_t* arrived) override;

 private:
  // Sends a request and splits the reply into words; false when there is no
  // connection or the reply is not a status line. Only ListDevices and
  // OpenEx connect (Connected) before they call.
  bool Call(const std::string& request, std::vector<std::string>* reply);
  // A call on handle h with a status-only reply.
  // With reply, it holds the reply's words when the call succeeded.
  FtStatus HandleCall(FtHandle h, const std::string& request,
                      std::vector<std::string>* reply = nullptr);
  // A call on handle h whose reply is the status and, on success, one number.
  FtStatus ValueCall(FtHandle h, const std::string& request, std::uint32_t* value);
  // kFtOk for a handle opened on the current connection.
  FtStatus Known(FtHandle h) const;
  bool Connected();
  void Drop();

  std::mutex mu_;
  LineChannel& channel_;
  bool connected_ = false;
  std::set<std::uint32_t> handles_;  // opened on the current connection

  std::mutex events_mu_;
  LineChannel* events_;
  bool events_connected_ = false;
};

// Control commands ("report A1 84 02", "received", ...). Connects on first use.
class ControlClient {
 public:
  explicit ControlClient(LineChannel& channel) : channel_(channel) {}
  // Runs one command; true on "ok". data gets the lines before it, error the
  // reason after "error" (or a connection failure).
  bool Command(const std::string& line, std::vector<std::string>* data = nullptr,
               std::string* error = nullptr);

 private:
  std::mutex mu_;
  LineChannel& channel_;
  bool connected_ = false;
};

}  // namespace velmar::sim
