// The bytes between an open adapter handle and a file descriptor that stands
// for the adapter's line (a pseudo-terminal's master, a socket): what the PC
// wrote goes to the adapter, what the adapter sends goes out on it.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/virtual_adapter.h"

namespace velmar::sim {

// A handle on the adapter as a program's open of its tty takes one; 0 when
// it cannot be had (unplugged, held).
std::uint32_t OpenAdapter(VirtualAdapter& adapter);

enum class Carried { kOk, kLineClosed, kHandleLost };

// One pass, without waiting for bytes: reads what fd has (non-blocking) and
// writes what the adapter has queued.
Carried CarryBytes(VirtualAdapter& adapter, std::uint32_t handle, int fd, std::vector<std::uint8_t>& buffer);

}  // namespace velmar::sim
