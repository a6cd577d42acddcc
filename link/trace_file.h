// The trace a user can send: when the environment variable VELMAR_TRACE
// names a file at start, the program's D2XX port is wrapped in a TraceD2xx
// whose lines go to the end of that file, each written through at once so
// that a crash keeps all but the line it cut.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "link/d2xx.h"
#include "link/trace_d2xx.h"

namespace velmar {

inline constexpr char kTraceVariable[] = "VELMAR_TRACE";
// The same name, for the wide environment on Windows.
inline constexpr wchar_t kTraceVariableWide[] = L"VELMAR_TRACE";

// Lines to an open file, each flushed as it is written; closes the file.
class FileTraceSink final : public TraceSink {
 public:
  explicit FileTraceSink(std::FILE* file) : file_(file) {}
  ~FileTraceSink() override { std::fclose(file_); }
  FileTraceSink(const FileTraceSink&) = delete;
  FileTraceSink& operator=(const FileTraceSink&) = delete;
  void Line(std::string_view line) override;

 private:
  std::FILE* file_;
};

// The first line of a trace: who writes it and when it started, in local
// time and UTC: "== velmard trace, started 2027-01-01 14:05:09 (13:05:09 UTC)".
std::string TraceHeading(std::string_view program);

// Reads VELMAR_TRACE: unset or empty, null. Otherwise the trace of port to
// that file (appended to, or made), its heading written; null when the file
// cannot be opened, after telling complain why, in one line.
std::unique_ptr<TraceD2xx> OpenTrace(D2xx& port, std::string_view program,
                                     const std::function<void(const std::string&)>& complain);

// OpenTrace for a program: the trace, which lives until the process ends,
// or port itself when there is none.
D2xx& TraceIfAsked(D2xx& port, std::string_view program,
                   const std::function<void(const std::string&)>& complain);

}  // namespace velmar
