// The daemon's log: lines on stderr, with the journal's level prefixes so
// that systemd files each line at its level (on a terminal, "warning: " and
// "error: " instead). Nothing is logged per key or per touch.
#pragma once

namespace velmar::linux_port {

enum class LogLevel { kErr = 3, kWarning = 4, kNotice = 5, kInfo = 6, kDebug = 7 };

// printf-style; one line, the newline is added.
void Log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace velmar::linux_port
