#include "loader/commands.h"

#include <algorithm>

namespace velmar::loader {

using namespace protocol;

namespace {

std::uint8_t Low(std::int32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t High(std::int32_t v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }

// command n lo hi d1..dn
Payload Write(std::uint8_t command, std::int32_t address, std::span<const std::uint8_t> data) {
  Payload payload(4 + data.size());
  payload[0] = command;
  payload[1] = static_cast<std::uint8_t>(data.size());
  payload[2] = Low(address);
  payload[3] = High(address);
  std::copy(data.begin(), data.end(), payload.begin() + 4);
  return payload;
}

}  // namespace

Payload EntrySequence::Build() { return Payload(kEnterBootloader.begin(), kEnterBootloader.end()); }

Payload FirmwareVersionQuery::Build() { return {kVersionRequest, kVersionRequestArg}; }

FirmwareVersionQuery::Result FirmwareVersionQuery::Parse(const ReceivedFrame& reply) {
  return FirmwareVersion{reply[1], reply[2]};
}

Payload ReadVersCommand::Build() { return {kBootControl, kBootQueryVersion}; }

ReadVersCommand::Result ReadVersCommand::Parse(const ReceivedFrame& reply) {
  // A reply shorter than six bytes is taken too: the version's place then
  // holds its checksum byte or zeros, read as the frame stands (a reply of
  // only 00 02 gives 0.0).
  if (reply.length < 2 || reply[0] != kBootVersionReply || reply[1] != kBootQueryVersion) return std::nullopt;
  return FirmwareVersion{reply[4], reply[5]};
}

Payload WriteMemCommand::Build(std::int32_t address, std::span<const std::uint8_t> data) {
  return Write(kBootWrite, address, data);
}

bool WriteMemCommand::Parse(const ReceivedFrame& reply) { return reply[0] == kBootWriteReply; }

Payload ReadCheckCommand::Build(std::int32_t length, std::uint8_t chk1, std::uint8_t chk2) {
  const std::int32_t last = length - 1;
  return {kBootCheck, kBootCheckArg, Low(last), High(last), chk1, chk2};
}

bool ReadCheckCommand::Parse(const ReceivedFrame& reply) {
  return reply[0] == kBootCheckReply && reply[1] == kBootCheckMatch;
}

Payload WriteVersCommand::Build(FirmwareVersion version) {
  const std::uint8_t record[] = {version.major, version.minor, kVersionMarker};
  return Write(kBootWriteVersion, kVersionAddress, record);
}

bool WriteVersCommand::Parse(const ReceivedFrame& reply) { return reply[0] == kBootWriteVersionReply; }

Payload ResetCommand::Build() { return {kBootControl, kBootRestart}; }

namespace {

template <typename... C>
std::optional<CommandKind> KindAmong(std::span<const std::uint8_t> p, const std::tuple<C...>*) {
  std::optional<CommandKind> kind;
  auto match = [&](const auto& lead, CommandKind k) {
    if (!kind && p.size() >= lead.size() && std::equal(lead.begin(), lead.end(), p.begin())) kind = k;
  };
  (match(C::kLead, C::kKind), ...);
  return kind;
}

// A command the bootloader answers must be in the protocol's table of its
// commands, or its replies would be passed over as the firmware's.
template <typename... C>
constexpr bool BootloaderKnowsEach(const std::tuple<C...>*) {
  return ((C::kReplier != Replier::kBootloader || protocol::IsBootloaderCommand(C::kLead[0])) && ...);
}
static_assert(BootloaderKnowsEach(static_cast<const Commands*>(nullptr)),
              "a bootloader command without its row in protocol::kBootloaderCommands");

}  // namespace

std::optional<CommandKind> KindOf(std::span<const std::uint8_t> p) {
  return KindAmong(p, static_cast<const Commands*>(nullptr));
}

}  // namespace velmar::loader
