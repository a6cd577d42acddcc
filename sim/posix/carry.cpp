#include "sim/posix/carry.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace velmar::sim {

std::uint32_t OpenAdapter(VirtualAdapter& adapter) {
  std::uint32_t count = 0, handle = 0;
  adapter.ListDevices(kFtListNumberOnly, &count);
  return adapter.OpenEx(kAdapterDescription, kFtOpenByDescription, &handle) == kFtOk ? handle : 0;
}

Carried CarryBytes(VirtualAdapter& adapter, std::uint32_t handle, int fd, std::vector<std::uint8_t>& buffer) {
  // PC to adapter.
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n == 0) return Carried::kLineClosed;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) break;
      return errno == EIO ? Carried::kOk : Carried::kLineClosed;  // a pty master without its slave
    }
    // The tty took these bytes whole, so a write the fault map cut short
    // goes on with its rest, as the chip would; one that fails loses them.
    for (std::uint32_t done = 0; done < static_cast<std::uint32_t>(n);) {
      std::uint32_t written = 0;
      if (adapter.Write(handle, buffer.data() + done, static_cast<std::uint32_t>(n) - done, &written) != kFtOk ||
          written == 0) {
        break;
      }
      done += written;
    }
  }
  // Adapter to PC.
  std::uint32_t queued = 0;
  if (adapter.GetQueueStatus(handle, &queued) != kFtOk) return Carried::kHandleLost;
  if (queued == 0) return Carried::kOk;
  std::uint32_t got = 0;
  adapter.Read(handle, buffer.data(), std::min<std::uint32_t>(queued, static_cast<std::uint32_t>(buffer.size())), &got);
  for (std::uint32_t done = 0; done < got;) {
    const ssize_t n = write(fd, buffer.data() + done, got - done);
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, 100) <= 0) break;
    } else {
      break;
    }
  }
  return Carried::kOk;
}

}  // namespace velmar::sim
