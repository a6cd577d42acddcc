// The programs' Unix socket: $XDG_RUNTIME_DIR/velmar.sock (VELMAR_SOCKET
// names another), mode 0600, for its user only: the daemon closes every
// connection whose peer runs as another user. Texts are lines ending in
// "\n". A client (the loader, velmarctl) first sends "WM_Velmar_Request" to
// attach as the loader, or one of the control commands; after attaching the
// two sides exchange relay texts, one a line.
#pragma once

#include <string>
#include <vector>

namespace velmar::linux_port {

inline constexpr char kSocketEnv[] = "VELMAR_SOCKET";
inline constexpr char kRequestLine[] = "WM_Velmar_Request";
inline constexpr char kAnswerLine[] = "WM_Velmar_Answer";
// velmard's line before its answer to a loader: "tty PATH", the tty it lends
// (the one it has open, or the one it was told to use), so that the loader
// opens that one.
inline constexpr char kLentTtyPrefix[] = "tty ";
// Longest line either side accepts; a longer one ends the connection.
inline constexpr std::size_t kMaxLine = 1024;

// The socket's path; empty when neither the variables name one nor a
// folder of this user's own can be had under /tmp.
std::string SocketPath();

// The daemon's side: a listening socket, user only. -1 with *error set.
int ListenSocket(const std::string& path, std::string* error);
// True when the connected peer runs as this process's user.
bool PeerIsSameUser(int fd);
// A client's connection, or -1.
int ConnectSocket(const std::string& path);

// Buffered lines of one connection.
class LineReader {
 public:
  // Takes what is waiting on fd (non-blocking). False on end, error or an
  // over-long line.
  bool Fill(int fd);
  // The next whole line (without "\n" and a "\r" before it), if one is in.
  bool Next(std::string* line);

 private:
  std::string buffer_;
};

// Writes the whole line and "\n", waiting at most timeout_ms for room.
bool WriteLine(int fd, const std::string& line, int timeout_ms = 1000);
// Waits up to timeout_ms for one line; false on time-out or end.
bool ReadLine(int fd, LineReader& reader, std::string* line, int timeout_ms);

}  // namespace velmar::linux_port
