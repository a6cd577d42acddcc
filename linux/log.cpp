#include "linux/log.h"

#include <cstdarg>
#include <cstdio>

namespace velmar::linux_port {

void Log(LogLevel level, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "<%d>%s\n", static_cast<int>(level), line);
  std::fflush(stderr);
}

}  // namespace velmar::linux_port
