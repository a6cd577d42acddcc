// FTD2XX.DLL test double: the basic driver functions the programs import
// and the optional latency timer and receive event, each forwarded over
// loopback TCP to a velmar-sim server on 127.0.0.1, port from the environment
// variable VELMAR_SIM_PORT. Without a reachable server no device is attached.
// The receive event is a Win32 event handle: a thread of the DLL waits on the
// server over a second connection and sets it whenever bytes arrive.
//
// The exports are the DLL's edge: they check the pointers the way the real
// driver documents them (a null output pointer is kFtInvalidParameter), turn
// the DLL's handles into the port's and pass values on to the D2XX port.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "sim/protocol.h"
#include "sim/remote.h"
#include "sim/rx_event_d2xx.h"

namespace velmar::sim {
namespace {

constexpr DWORD kReplyTimeoutMs = 10000;

class WinsockChannel : public LineChannel {
 public:
  bool Connect() override {
    Disconnect();
    std::uint16_t port = 0;
    if (!Port(&port) || !Startup()) return false;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::closesocket(s);
      return false;
    }
    DWORD timeout = kReplyTimeoutMs;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    socket_ = s;
    return true;
  }

  void Disconnect() override {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
    buffer_.Clear();
  }

  bool WriteLine(const std::string& line) override {
    if (socket_ == INVALID_SOCKET) return false;
    std::string data = line + "\n";
    std::size_t done = 0;
    while (done < data.size()) {
      int n = ::send(socket_, data.data() + done, static_cast<int>(data.size() - done), 0);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool ReadLine(std::string* line) override {
    if (socket_ == INVALID_SOCKET) return false;
    while (!buffer_.Next(line)) {
      if (buffer_.broken()) return false;
      char chunk[4096];
      int n = ::recv(socket_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;  // closed, failed or timed out
      buffer_.Append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  static bool Port(std::uint16_t* port) {
    char text[16];
    DWORD len = ::GetEnvironmentVariableA("VELMAR_SIM_PORT", text, sizeof text);
    std::uint32_t value = 0;
    if (len == 0 || len >= sizeof text || !ParseNumber(std::string(text, len), &value) ||
        value == 0 || value > 0xFFFF) {
      return false;
    }
    *port = static_cast<std::uint16_t>(value);
    return true;
  }

  static bool Startup() {
    static const bool started = [] {
      WSADATA data;
      return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
  }

  SOCKET socket_ = INVALID_SOCKET;
  LineBuffer buffer_;
};

// Made on first use and never destroyed: nothing runs at unload, and the
// server frees the handles of a program that ended with its connection.
RxEventD2xx& Forwarder() {
  static RxEventD2xx* d2xx = [] {
    auto* channel = new WinsockChannel;
    auto* events = new WinsockChannel;
    return new RxEventD2xx(*new RemoteDriver(*channel, events));
  }();
  return *d2xx;
}

// The Win32 event a program gave FT_SetEventNotification.
class HandleEvent final : public DriverEvent {
 public:
  explicit HandleEvent(HANDLE handle) : handle_(handle) {}
  void Set() override { ::SetEvent(handle_); }
  bool Wait(std::uint32_t ms) override { return ::WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

 private:
  HANDLE handle_;
};

// The events armed, by handle: each lives while its watcher may set it.
std::mutex events_mu;
std::map<FtHandle, std::unique_ptr<HandleEvent>>& Events() {
  static auto* events = new std::map<FtHandle, std::unique_ptr<HandleEvent>>;
  return *events;
}

// Arms handle h's receive event (or, with mask 0, disarms it).
ULONG ArmEvent(FtHandle h, DWORD mask, PVOID event) {
  std::lock_guard lock(events_mu);
  auto armed = event ? std::make_unique<HandleEvent>(static_cast<HANDLE>(event)) : nullptr;
  ULONG status = Forwarder().SetEventNotification(h, mask, armed.get());
  // The event an earlier call armed is no longer set by anyone.
  if (status == kFtOk) Events()[h] = std::move(armed);
  return status;
}

// Closes handle h and lets its event go.
ULONG CloseAndDisarm(FtHandle h) {
  // Closed first, so that the watcher that may set the event has ended.
  ULONG status = Forwarder().Close(h);
  std::lock_guard lock(events_mu);
  Events().erase(h);
  return status;
}

// The DLL's handle for a driver handle, and back (kNoHandle for a value that is none).
PVOID ToPointer(FtHandle h) { return reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(h)); }
FtHandle ToHandle(PVOID p) {
  const auto value = reinterpret_cast<std::uintptr_t>(p);
  return value > UINT32_MAX ? kNoHandle : static_cast<FtHandle>(value);
}

// DWORD and std::uint32_t are both 32 bits but distinct types: counts pass
// through a local so no pointer is reinterpreted. A null pointer is refused
// as the driver refuses it.
template <typename Out, typename Call>
ULONG WithValue(Out* out, Call call) {
  if (out == nullptr) return kFtInvalidParameter;
  std::conditional_t<sizeof(Out) == 1, std::uint8_t, std::uint32_t> n = 0;
  ULONG status = call(&n);
  if (status == kFtOk) *out = n;
  return status;
}

}  // namespace
}  // namespace velmar::sim

using velmar::FtHandle;
using velmar::kFtInvalidParameter;
using velmar::kFtListNumberOnly;
using velmar::kFtOk;
using velmar::kFtOpenByDescription;
using velmar::kFtOpenBySerialNumber;
using velmar::kNoHandle;
using velmar::sim::Forwarder;
using velmar::sim::ToHandle;
using velmar::sim::ToPointer;
using velmar::sim::WithValue;

extern "C" {

ULONG WINAPI FT_ListDevices(PVOID arg1, PVOID, DWORD flags) {
  if (flags != kFtListNumberOnly) {
    std::uint32_t ignored = 0;
    return Forwarder().ListDevices(flags, &ignored);  // logged, refused
  }
  return WithValue(static_cast<DWORD*>(arg1), [&](std::uint32_t* n) { return Forwarder().ListDevices(flags, n); });
}

ULONG WINAPI FT_OpenEx(PVOID arg1, DWORD flags, PVOID* handle) {
  if (handle == nullptr) return kFtInvalidParameter;
  std::string_view name;
  if (flags == kFtOpenByDescription || flags == kFtOpenBySerialNumber) {
    if (arg1 == nullptr) return kFtInvalidParameter;
    // The driver's descriptions and serial numbers are at most 64 bytes.
    const char* text = static_cast<const char*>(arg1);
    std::size_t len = 0;
    while (len < 64 && text[len] != '\0') ++len;
    name = std::string_view(text, len);
  }
  FtHandle h = kNoHandle;
  ULONG status = Forwarder().OpenEx(name, flags, &h);
  if (status == kFtOk) *handle = ToPointer(h);
  return status;
}

ULONG WINAPI FT_SetBaudRate(PVOID handle, ULONG baud) {
  return Forwarder().SetBaudRate(ToHandle(handle), baud);
}

ULONG WINAPI FT_SetDataCharacteristics(PVOID handle, UCHAR word_length, UCHAR stop_bits,
                                       UCHAR parity) {
  return Forwarder().SetDataCharacteristics(ToHandle(handle), word_length, stop_bits, parity);
}

ULONG WINAPI FT_SetFlowControl(PVOID handle, USHORT flow, UCHAR xon, UCHAR xoff) {
  return Forwarder().SetFlowControl(ToHandle(handle), flow, xon, xoff);
}

ULONG WINAPI FT_ResetDevice(PVOID handle) { return Forwarder().ResetDevice(ToHandle(handle)); }

ULONG WINAPI FT_SetTimeouts(PVOID handle, ULONG read_ms, ULONG write_ms) {
  return Forwarder().SetTimeouts(ToHandle(handle), read_ms, write_ms);
}

ULONG WINAPI FT_GetQueueStatus(PVOID handle, DWORD* rx_bytes) {
  return WithValue(rx_bytes, [&](std::uint32_t* n) { return Forwarder().GetQueueStatus(ToHandle(handle), n); });
}

ULONG WINAPI FT_Read(PVOID handle, LPVOID buffer, DWORD to_read, LPDWORD returned) {
  if (buffer == nullptr && to_read > 0) return kFtInvalidParameter;
  return WithValue(returned, [&](std::uint32_t* n) {
    return Forwarder().Read(ToHandle(handle), static_cast<std::uint8_t*>(buffer), to_read, n);
  });
}

ULONG WINAPI FT_Write(PVOID handle, LPVOID buffer, DWORD to_write, LPDWORD written) {
  if (buffer == nullptr && to_write > 0) return kFtInvalidParameter;
  return WithValue(written, [&](std::uint32_t* n) {
    return Forwarder().Write(ToHandle(handle), static_cast<const std::uint8_t*>(buffer), to_write, n);
  });
}

ULONG WINAPI FT_Close(PVOID handle) { return velmar::sim::CloseAndDisarm(ToHandle(handle)); }

ULONG WINAPI FT_SetLatencyTimer(PVOID handle, UCHAR ms) {
  return Forwarder().SetLatencyTimer(ToHandle(handle), ms);
}

ULONG WINAPI FT_GetLatencyTimer(PVOID handle, PUCHAR ms) {
  return WithValue(ms, [&](std::uint8_t* n) { return Forwarder().GetLatencyTimer(ToHandle(handle), n); });
}

ULONG WINAPI FT_SetEventNotification(PVOID handle, DWORD mask, PVOID event) {
  return velmar::sim::ArmEvent(ToHandle(handle), mask, event);
}

}  // extern "C"
