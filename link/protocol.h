// The adapter's protocol: every byte that starts a payload on the link, both
// ways, and what it carries. Two programs answer on the far side: the
// application firmware (reports A0..AF, commands F0..FA) and the resident
// bootloader (commands and replies 00..04), entered from the firmware by
// kEnterBootloader and left by a restart. Every other room names these bytes
// from here; sim/README.md's tables say the same. The frame around a
// payload (start 0F 0F, escape 05, end 04) is link/frame.h's: any byte may
// start a payload, the codec escapes it.
#pragma once

#include <array>
#include <cstdint>

namespace velmar::protocol {

// --- Application firmware: commands, PC to adapter (two bytes each)

// F0 n: beep on the head unit.
inline constexpr std::uint8_t kBeep = 0xF0;
inline constexpr std::uint8_t kBeepClick = 0x01;       // a touch went down, a point taken, a key acted on
inline constexpr std::uint8_t kBeepRightClick = 0x02;  // the hold-to-right-click fired
// F5 01: version request; the firmware answers with kVersionReport.
inline constexpr std::uint8_t kVersionRequest = 0xF5;
inline constexpr std::uint8_t kVersionRequestArg = 0x01;
// FA n: emulate device n, 1..5.
inline constexpr std::uint8_t kSelectDevice = 0xFA;
// 55 AA 55: leave the firmware for the bootloader; nothing answers.
inline constexpr std::array<std::uint8_t, 3> kEnterBootloader = {0x55, 0xAA, 0x55};

// --- Application firmware: reports, adapter to PC

// A0 x y: the touch panel, raw x and inverted raw y; A0 00 00 is the release.
inline constexpr std::uint8_t kTouchReport = 0xA0;
// A1 group code: a head-unit key went down or up.
inline constexpr std::uint8_t kKeyReport = 0xA1;
// A3, A4, A8 b and A9, AA b1..b6: reports of the head unit's bus that the
// PC does not interpret; an attached loader gets them.
inline constexpr std::uint8_t kBusReportA3 = 0xA3;
inline constexpr std::uint8_t kBusReportA4 = 0xA4;
inline constexpr std::uint8_t kBusReportA8 = 0xA8;
inline constexpr std::uint8_t kBusReportA9 = 0xA9;
inline constexpr std::uint8_t kBusReportAA = 0xAA;
// AF major minor device: the firmware's version and the device it emulates.
inline constexpr std::uint8_t kVersionReport = 0xAF;

// The reports the tray service passes on to an attached loader, and how many
// of the bytes after the report's first it passes on.
struct RelayedReport {
  std::uint8_t report;
  std::uint8_t arguments;
};
inline constexpr auto kRelayedReports = std::to_array<RelayedReport>({
    {kKeyReport, 2},
    {kBusReportA3, 1},
    {kBusReportA4, 1},
    {kBusReportA8, 1},
    {kBusReportA9, 6},
    {kBusReportAA, 6},
    {kVersionReport, 2},  // the device code stays behind
});
// How many argument bytes of this report a loader is sent; 0: it is not relayed.
constexpr std::uint8_t RelayedArguments(std::uint8_t report) {
  for (const RelayedReport& r : kRelayedReports)
    if (r.report == report) return r.arguments;
  return 0;
}

// --- Bootloader: commands, PC to adapter, and the reply's first byte

// 00 02: version query; reply 00 02 x x major minor.
// 00 00: restart into the firmware; nothing answers.
inline constexpr std::uint8_t kBootControl = 0x00;
inline constexpr std::uint8_t kBootQueryVersion = 0x02;
inline constexpr std::uint8_t kBootRestart = 0x00;
inline constexpr std::uint8_t kBootVersionReply = 0x00;
inline constexpr std::uint8_t kBootVersionPad = 0x00;  // each x of the reply
// 01 01 last-lo last-hi c1 c2: check the bytes 0..last against c1 c2;
// reply 01 01 when they match, 01 00 when not.
inline constexpr std::uint8_t kBootCheck = 0x01;
inline constexpr std::uint8_t kBootCheckArg = 0x01;
inline constexpr std::uint8_t kBootCheckReply = 0x01;
inline constexpr std::uint8_t kBootCheckMatch = 0x01;
inline constexpr std::uint8_t kBootCheckMismatch = 0x00;
// 02 n lo hi d1..dn: write n bytes at hi:lo; reply 02 00.
inline constexpr std::uint8_t kBootWrite = 0x02;
inline constexpr std::uint8_t kBootWriteReply = 0x02;
inline constexpr std::uint8_t kBootWriteDone = 0x00;  // the reply's second byte, both writes
// 03 n lo hi d1..dn: the same, for the version record; reply 04 00.
inline constexpr std::uint8_t kBootWriteVersion = 0x03;
inline constexpr std::uint8_t kBootWriteVersionReply = 0x04;
// Where the version record lives: major, minor, kVersionMarker.
inline constexpr std::uint16_t kVersionAddress = 0x00FD;
inline constexpr std::uint8_t kVersionMarker = 0x55;

// Each bootloader command byte and the first byte of its reply, one row a
// command: a frame is told to be the bootloader's by this table, so a new
// command is a new row here.
struct BootloaderCommand {
  std::uint8_t command;
  std::uint8_t reply;
};
inline constexpr auto kBootloaderCommands = std::to_array<BootloaderCommand>({
    {kBootControl, kBootVersionReply},  // the restart shares the byte and is not answered
    {kBootCheck, kBootCheckReply},
    {kBootWrite, kBootWriteReply},
    {kBootWriteVersion, kBootWriteVersionReply},
});
constexpr bool IsBootloaderCommand(std::uint8_t command) {
  for (const BootloaderCommand& c : kBootloaderCommands)
    if (c.command == command) return true;
  return false;
}
// The first byte of the reply to a bootloader command; 0xFF (no reply
// starts so) for a byte that is none of its commands.
constexpr std::uint8_t BootloaderReplyTo(std::uint8_t command) {
  for (const BootloaderCommand& c : kBootloaderCommands)
    if (c.command == command) return c.reply;
  return 0xFF;
}
// Whether a frame from the adapter comes from the bootloader, by its first
// byte; the firmware's reports all start at A0 or above.
constexpr bool IsBootloaderReply(std::uint8_t first) {
  for (const BootloaderCommand& c : kBootloaderCommands)
    if (c.reply == first) return true;
  return false;
}

}  // namespace velmar::protocol
