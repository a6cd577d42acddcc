// The adapter's serial line: what the link sets at every open (19200 baud,
// 8 data bits, 1 stop bit, no parity, no flow control), and what the virtual
// adapter and the Linux tty binding open their line with. The XON and XOFF
// characters are the ones the driver is given with the flow control; with
// no flow control the line never uses them.
#pragma once

#include <cstdint>

#include "link/d2xx.h"

namespace velmar::line {

inline constexpr std::uint32_t kBaudRate = 19200;
inline constexpr std::uint8_t kWordLength = kFtBits8;
inline constexpr std::uint8_t kStopBits = kFtStopBits1;
inline constexpr std::uint8_t kParity = kFtParityNone;
inline constexpr std::uint16_t kFlowControl = kFtFlowNone;
inline constexpr std::uint8_t kXon = 0x11;
inline constexpr std::uint8_t kXoff = 0x13;
// A byte on the line: start bit, 8 data bits, stop bit.
inline constexpr std::uint32_t kBitsPerByte = 10;

}  // namespace velmar::line
