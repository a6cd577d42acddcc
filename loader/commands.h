// The loader's commands to the adapter, one entry each: the payload built
// from typed arguments, how long its reply may take, which of the adapter's
// two programs answers it, and its reply read into a typed result. The
// window (loader_window.h) places them through one wait and never reads a
// reply's bytes itself.
//
// Each command is a type, a Command<kind, replier, time-out, result> with:
//   kKind       its CommandKind;
//   kReplier    who answers it (kNone: nothing does, it is only sent);
//   kTimeoutMs  the longest its reply may take;
//   kAttempts   how often it is placed when its reply does not come in time;
//   kLead       the bytes every payload of it starts with, and no other's;
//   Result      what its reply says; Result{} is its failure (no reply);
//   Build(...)  the payload;
//   Parse(f)    the result of a reply frame f (its payload's length, and
//               the payload, checksum byte and zeros), a frame that
//               kReplier's side sent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "link/frame.h"
#include "link/protocol.h"
#include "loader/ports.h"

namespace velmar::loader {

using Payload = std::vector<std::uint8_t>;

// A firmware version: what the firmware reports, what the bootloader's
// version record holds.
struct FirmwareVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  friend bool operator==(const FirmwareVersion&, const FirmwareVersion&) = default;
};

// Whose command it is, and so which frames may answer it. A frame of the
// other side that comes in while a command waits (a touch or key report of
// the firmware while the bootloader is asked) is no answer to it.
enum class Replier { kNone, kFirmware, kBootloader };

enum class CommandKind {
  kEntry,            // 55 AA 55: the firmware leaves for the bootloader
  kFirmwareVersion,  // the firmware's version query, after the restart
  kReadVers,         // the bootloader's version query
  kWriteMem,         // one block of the image
  kReadCheck,        // the bootloader's check over the image
  kWriteVers,        // the version record
  kReset,            // restart into the firmware
};

// Whether a frame with this first byte can answer a command of this replier.
constexpr bool Answers(Replier replier, std::uint8_t first) {
  switch (replier) {
    case Replier::kFirmware:
      return first == protocol::kVersionReport;
    case Replier::kBootloader:
      return protocol::IsBootloaderReply(first);
    case Replier::kNone:
      break;
  }
  return false;
}

// What every command states: its kind, who answers, the longest its reply
// may take, how often it is placed, the type of what the reply says.
template <CommandKind K, Replier R, std::uint32_t TimeoutMs, typename ResultType = void, int Attempts = 1>
struct Command {
  static constexpr CommandKind kKind = K;
  static constexpr Replier kReplier = R;
  static constexpr std::uint32_t kTimeoutMs = TimeoutMs;
  static constexpr int kAttempts = Attempts;
  using Result = ResultType;
};

// The first byte of the reply command C waits for: the firmware's version
// report, or the bootloader's reply to C's command byte. Only that reply
// answers C; the bootloader's others are passed over while C waits.
template <typename C>
constexpr std::uint8_t ReplyLead() {
  if constexpr (C::kReplier == Replier::kFirmware) return protocol::kVersionReport;
  else return protocol::BootloaderReplyTo(C::kLead[0]);
}

// 55 AA 55. Nothing answers; the bootloader's version query tells whether it runs.
struct EntrySequence : Command<CommandKind::kEntry, Replier::kNone, 0> {
  static constexpr auto kLead = protocol::kEnterBootloader;
  static Payload Build();
};

// F5 01 → AF major minor device. After the restart, asked a few times, as the
// adapter takes a moment to start its firmware.
struct FirmwareVersionQuery
    : Command<CommandKind::kFirmwareVersion, Replier::kFirmware, 1000, std::optional<FirmwareVersion>, 3> {
  static constexpr std::array kLead = {protocol::kVersionRequest, protocol::kVersionRequestArg};
  static Payload Build();
  static Result Parse(const ReceivedFrame& reply);
};

// 00 02 → 00 02 x x major minor: the version the bootloader's record holds.
// Placed again once when its reply is late: it changes nothing.
struct ReadVersCommand
    : Command<CommandKind::kReadVers, Replier::kBootloader, 1000, std::optional<FirmwareVersion>, 2> {
  static constexpr std::array kLead = {protocol::kBootControl, protocol::kBootQueryVersion};
  static Payload Build();
  static Result Parse(const ReceivedFrame& reply);
};

// 02 n lo hi d1..dn → 02 …: n bytes written at hi:lo (the low 16 bits of
// address); true: written. The update's block loop places it again.
struct WriteMemCommand : Command<CommandKind::kWriteMem, Replier::kBootloader, 2000, bool> {
  static constexpr std::array kLead = {protocol::kBootWrite};
  static Payload Build(std::int32_t address, std::span<const std::uint8_t> data);
  static Result Parse(const ReceivedFrame& reply);
};

// 01 01 lo hi c1 c2 → 01 01 when bytes 0..length − 1 (its low 16 bits) match
// c1 c2; true: they match. Placed again once when its reply is late: it
// only reads.
struct ReadCheckCommand : Command<CommandKind::kReadCheck, Replier::kBootloader, 2000, bool, 2> {
  static constexpr std::array kLead = {protocol::kBootCheck, protocol::kBootCheckArg};
  static Payload Build(std::int32_t length, std::uint8_t chk1, std::uint8_t chk2);
  static Result Parse(const ReceivedFrame& reply);
};

// 03 03 FD 00 major minor 55 → 04 …: the version record; true: written.
// Placed again once when its reply is late: the same record again.
struct WriteVersCommand : Command<CommandKind::kWriteVers, Replier::kBootloader, 1000, bool, 2> {
  static constexpr std::array kLead = {protocol::kBootWriteVersion};
  static Payload Build(FirmwareVersion version);
  static Result Parse(const ReceivedFrame& reply);
};

// 00 00: the bootloader starts the firmware. Nothing answers.
struct ResetCommand : Command<CommandKind::kReset, Replier::kNone, 0> {
  static constexpr std::array kLead = {protocol::kBootControl, protocol::kBootRestart};
  static Payload Build();
};

// Every command, in the order of CommandKind.
using Commands = std::tuple<EntrySequence, FirmwareVersionQuery, ReadVersCommand, WriteMemCommand,
                            ReadCheckCommand, WriteVersCommand, ResetCommand>;

// Which of the loader's commands a payload is, by its leading bytes; none for
// anything else.
std::optional<CommandKind> KindOf(std::span<const std::uint8_t> payload);

}  // namespace velmar::loader
