// Shared by the end-to-end test helpers: UTF-8 arguments and output, the
// clock since start-up, numbers from the command line and a bounded message
// pump.
#pragma once

#include <windows.h>
// needs windows.h first
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/text.h"

namespace tool {

// UTF-8 and UTF-16, as the programs under test convert them.
using velmar::win32::Narrow;
using velmar::win32::Widen;

// Milliseconds since the first call, which Start() makes.
inline ULONGLONG Now() {
  static const ULONGLONG start = GetTickCount64();
  return GetTickCount64() - start;
}

// Starts the clock, makes the output UTF-8 with plain \n line ends (for the
// Linux side reading it) and returns the arguments, without the program
// name, as UTF-8.
inline std::vector<std::string> Start() {
  Now();
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 1; i < n; ++i) args.push_back(Narrow(w[i]));
  LocalFree(w);
  return args;
}

// One line on stdout, flushed at once so that a reader sees it when it
// happens.
[[gnu::format(__MINGW_PRINTF_FORMAT, 1, 2)]] inline void Line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// One line on stderr saying why, then exit code 1.
[[noreturn, gnu::format(__MINGW_PRINTF_FORMAT, 1, 2)]] inline void Die(const char* format, ...) {
  std::fflush(stdout);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::exit(1);
}

// Decimal or 0x hexadecimal, optionally negative (two's complement).
inline std::optional<unsigned long long> Number(std::string_view s) {
  const bool negative = s.starts_with('-');
  if (negative) s.remove_prefix(1);
  int base = 10;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  }
  unsigned long long v = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? 0 - v : v;
}

// A number argument or the end of the program.
inline unsigned long long NumberArg(const std::string& s) {
  const auto v = Number(s);
  if (!v) Die("not a number: %s", s.c_str());
  return *v;
}

// The text for a one-line output: control bytes as \xNN, and with `high`
// also the bytes from 0x80 (single-byte texts that are not UTF-8).
inline std::string Printable(std::string_view s, bool high) {
  std::string out;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || (high && b >= 0x80)) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Runs the handlers of window messages and hooks until Now() reaches
// `until`.
inline void PumpUntil(ULONGLONG until) {
  for (ULONGLONG now; (now = Now()) < until;) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(until - now), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

}  // namespace tool
