// Clock and sleep port: millisecond ticks and a blocking sleep.
#pragma once

#include <cstdint>

namespace velmar {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; wraps at 2^32 like GetTickCount.
  virtual std::uint32_t TickCount() = 0;
  virtual void Sleep(std::uint32_t ms) = 0;
};

// steady_clock and this_thread::sleep_for; good on every platform we build for.
Clock& SystemClock();

}  // namespace velmar
