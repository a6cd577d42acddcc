#include "link/trace_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace velmar {

void FileTraceSink::Line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

std::string TraceHeading(std::string_view program) {
  const std::time_t now = std::time(nullptr);
  char local[32] = "", utc[32] = "";
  // Called once, at start, before any other thread could use these.
  if (const std::tm* t = std::localtime(&now)) std::strftime(local, sizeof local, "%Y-%m-%d %H:%M:%S", t);
  if (const std::tm* t = std::gmtime(&now)) std::strftime(utc, sizeof utc, "%H:%M:%S", t);
  return "== " + std::string(program) + " trace, started " + local + " (" + utc + " UTC)";
}

std::unique_ptr<TraceD2xx> OpenTrace(D2xx& port, std::string_view program,
                                     const std::function<void(const std::string&)>& complain) {
  const char* path = std::getenv(kTraceVariable);
  if (path == nullptr || *path == '\0') return nullptr;
#ifdef _WIN32
  // The wide value and _wfopen, for a path with letters outside the code page.
  const wchar_t* wide = _wgetenv(kTraceVariableWide);
  std::FILE* file = wide != nullptr ? _wfopen(wide, L"a") : nullptr;
#else
  std::FILE* file = std::fopen(path, "a");
#endif
  if (file == nullptr) {
    complain("cannot open the trace file " + std::string(path) + " (" + std::strerror(errno) +
             "): running without a trace");
    return nullptr;
  }
  auto sink = std::make_unique<FileTraceSink>(file);
  sink->Line(TraceHeading(program));
  return std::make_unique<TraceD2xx>(port, std::move(sink));
}

D2xx& TraceIfAsked(D2xx& port, std::string_view program,
                   const std::function<void(const std::string&)>& complain) {
  std::unique_ptr<TraceD2xx> trace = OpenTrace(port, program, complain);
  // Kept until the process ends, as everything the link thread reaches.
  return trace ? *trace.release() : port;
}

}  // namespace velmar
