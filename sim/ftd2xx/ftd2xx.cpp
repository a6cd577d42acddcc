// FTD2XX.DLL test double: the eleven driver functions the programs import
// and the optional latency timer and receive event, each forwarded over
// loopback TCP to a velmar-sim server on 127.0.0.1, port from the environment
// variable VELMAR_SIM_PORT. Without a reachable server no device is attached.
// The receive event is a Win32 event handle: a thread of the DLL waits on the
// server over a second connection and sets it whenever bytes arrive.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "sim/protocol.h"
#include "sim/remote.h"
#include "sim/sim_d2xx.h"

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
SimD2xx& Forwarder() {
  static SimD2xx* d2xx = [] {
    auto* channel = new WinsockChannel;
    auto* events = new WinsockChannel;
    auto* remote = new RemoteDriver(*channel, events);
    return new SimD2xx(*remote, [](void* event) { ::SetEvent(static_cast<HANDLE>(event)); });
  }();
  return *d2xx;
}

}  // namespace
}  // namespace velmar::sim

using velmar::sim::Forwarder;

namespace {

// DWORD and std::uint32_t are both 32 bits but distinct types: counts pass
// through a local so no pointer is reinterpreted. A null pointer stays null
// for the forwarder to refuse.
template <typename Call>
ULONG WithCount(LPDWORD out, Call call) {
  std::uint32_t n = 0;
  ULONG status = call(out ? &n : nullptr);
  if (out && status == 0) *out = n;
  return status;
}

}  // namespace

extern "C" {

ULONG WINAPI FT_ListDevices(PVOID arg1, PVOID arg2, DWORD flags) {
  return Forwarder().ListDevices(arg1, arg2, flags);
}

ULONG WINAPI FT_OpenEx(PVOID arg1, DWORD flags, PVOID* handle) {
  return Forwarder().OpenEx(arg1, flags, handle);
}

ULONG WINAPI FT_SetBaudRate(PVOID handle, ULONG baud) {
  return Forwarder().SetBaudRate(handle, baud);
}

ULONG WINAPI FT_SetDataCharacteristics(PVOID handle, UCHAR word_length, UCHAR stop_bits,
                                       UCHAR parity) {
  return Forwarder().SetDataCharacteristics(handle, word_length, stop_bits, parity);
}

ULONG WINAPI FT_SetFlowControl(PVOID handle, USHORT flow, UCHAR xon, UCHAR xoff) {
  return Forwarder().SetFlowControl(handle, flow, xon, xoff);
}

ULONG WINAPI FT_ResetDevice(PVOID handle) { return Forwarder().ResetDevice(handle); }

ULONG WINAPI FT_SetTimeouts(PVOID handle, ULONG read_ms, ULONG write_ms) {
  return Forwarder().SetTimeouts(handle, read_ms, write_ms);
}

ULONG WINAPI FT_GetQueueStatus(PVOID handle, DWORD* rx_bytes) {
  return WithCount(rx_bytes, [&](std::uint32_t* n) { return Forwarder().GetQueueStatus(handle, n); });
}

ULONG WINAPI FT_Read(PVOID handle, LPVOID buffer, DWORD to_read, LPDWORD returned) {
  return WithCount(returned, [&](std::uint32_t* n) { return Forwarder().Read(handle, buffer, to_read, n); });
}

ULONG WINAPI FT_Write(PVOID handle, LPVOID buffer, DWORD to_write, LPDWORD written) {
  return WithCount(written, [&](std::uint32_t* n) { return Forwarder().Write(handle, buffer, to_write, n); });
}

ULONG WINAPI FT_Close(PVOID handle) { return Forwarder().Close(handle); }

ULONG WINAPI FT_SetLatencyTimer(PVOID handle, UCHAR ms) {
  return Forwarder().SetLatencyTimer(handle, ms);
}

ULONG WINAPI FT_GetLatencyTimer(PVOID handle, PUCHAR ms) {
  return Forwarder().GetLatencyTimer(handle, ms);
}

ULONG WINAPI FT_SetEventNotification(PVOID handle, DWORD mask, PVOID event) {
  return Forwarder().SetEventNotification(handle, mask, event);
}

}  // extern "C"
