// The texts the tray service and the loader send each other by WM_COPYDATA:
// 2 × N upper-case hexadecimal digits for N bytes, the first byte N itself,
// the second the command, the rest its arguments. "04AF030C" is count 4,
// command AF, arguments 03 and 0C.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "link/protocol.h"

namespace velmar::relay {

// Commands, loader to tray service. The beep is the adapter's own command,
// which the tray service passes on.
inline constexpr std::uint8_t kBeep = protocol::kBeep;  // one argument: the beep's byte
inline constexpr std::uint8_t kLinkEnabled = 0xB0;      // "00" lets the adapter go, "01" takes it back
inline constexpr std::uint8_t kVersionRequest = 0xB1;   // no argument
// Commands, tray service to loader: an adapter report passed on (those of
// protocol::kRelayedReports, with as many arguments as it says) keeps its
// first byte as the command; the loader acts only on the version.
inline constexpr std::uint8_t kVersion = protocol::kVersionReport;  // major, minor
inline constexpr std::uint8_t kLinkState = 0xA5;                    // 01 opened, 00 closed

// kLinkEnabled's arguments, compared as they are written.
inline constexpr std::string_view kRelease = "00";
inline constexpr std::string_view kReclaim = "01";

// The texts that never change.
inline constexpr std::string_view kAskVersion = "02B1";
inline constexpr std::string_view kReleaseAdapter = "03B000";
inline constexpr std::string_view kReclaimAdapter = "03B001";
inline constexpr std::string_view kLinkOpened = "03A501";
inline constexpr std::string_view kLinkClosed = "03A500";

// How many bytes a whole text encodes, as its first pair says: one per pair.
constexpr std::uint8_t CountOf(std::string_view text) { return static_cast<std::uint8_t>(text.size() / 2); }

// The text of a command and its arguments, its count in front.
std::string Build(std::uint8_t command, const std::uint8_t* arguments, std::size_t n);
inline std::string Build(std::uint8_t command, std::initializer_list<std::uint8_t> arguments) {
  return Build(command, arguments.begin(), arguments.size());
}

// A received text taken apart by position, as both programs read it: the
// count pair is not examined, the length is not checked against it, and the
// command is compared character for character (case counts). Views into the
// text given to Parse.
struct Parsed {
  std::string_view count;    // characters 1-2
  std::string_view command;  // characters 3-4
  std::string_view rest;     // characters 5 on, the arguments

  // The command is `code` written as two upper-case digits.
  bool Is(std::uint8_t code) const;
  // Argument i: the pair at characters 5 + 2i and 6 + 2i, one character when
  // the text ends after the first, empty when it ends before.
  std::string_view Argument(std::size_t i) const;
};

// No value for a text too short to hold a command (under four characters).
std::optional<Parsed> Parse(std::string_view text);

}  // namespace velmar::relay
