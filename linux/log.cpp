#include "linux/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace velmar::linux_port {

namespace {

// The journal's level prefixes ("<4>") go where a journal or another program
// reads stderr: systemd names the stream it gave the program in
// JOURNAL_STREAM ("DEVICE:INODE"); anything but a terminal is taken as a log
// as well. A person at a terminal reads the level as a word instead.
bool PrefixedLines() {
  if (const char* stream = std::getenv("JOURNAL_STREAM")) {
    unsigned long long device = 0, inode = 0;
    struct stat st;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && fstat(STDERR_FILENO, &st) == 0 &&
        st.st_dev == device && st.st_ino == inode)
      return true;
  }
  return isatty(STDERR_FILENO) == 0;
}

}  // namespace

void Log(LogLevel level, const char* format, ...) {
  static const bool prefixed = PrefixedLines();
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (prefixed)
    std::fprintf(stderr, "<%d>%s\n", static_cast<int>(level), line);
  else
    std::fprintf(stderr, "%s%s\n",
                 level == LogLevel::kErr ? "error: " : level == LogLevel::kWarning ? "warning: " : "", line);
  std::fflush(stderr);
}

}  // namespace velmar::linux_port
