// The adapter's resident bootloader as a model: its memory, the version
// record in it, its check, and its reply to each command; and the two
// firmware commands that reach it, the entry sequence and the version
// request (whose answer reports the version record once written). The
// virtual adapter, the loader tests' fake link and the benchmarks all answer
// the loader through this one model. It is not thread-safe: its owner locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "link/protocol.h"

namespace velmar::sim {

using Bytes = std::vector<std::uint8_t>;

// Which program runs.
enum class Mode { kApplication, kBootloader };

// Bootloader memory and where a written version lives in it.
inline constexpr std::size_t kMemorySize = 0x10000;
inline constexpr std::uint16_t kVersionAddress = protocol::kVersionAddress;  // major, minor, marker

class BootloaderModel {
 public:
  explicit BootloaderModel(Mode mode = Mode::kApplication);

  // Acts on a payload from the PC in the program that runs, and returns
  // its reply, if any. The application firmware's part is the entry
  // sequence and the version request (device: the code its report carries);
  // the caller handles its other commands.
  std::optional<Bytes> Handle(const Bytes& payload, std::uint8_t device);

  Mode mode() const { return mode_; }
  void set_mode(Mode mode) { mode_ = mode; }

  // The version the firmware reports: the written record when its marker
  // stands, else the firmware's own.
  std::pair<std::uint8_t, std::uint8_t> version() const;
  // The firmware's own version; forgets a written record.
  void SetVersion(std::uint8_t major, std::uint8_t minor);
  // AF major minor device.
  Bytes VersionReport(std::uint8_t device) const;

  // Memory from address, len bytes (at most all of it), wrapping.
  Bytes Memory(std::uint16_t address, std::size_t len) const;

 private:
  std::optional<Bytes> HandleBootloader(const Bytes& payload);

  Mode mode_;
  std::uint8_t major_ = 2, minor_ = 12;
  std::vector<std::uint8_t> memory_;
};

}  // namespace velmar::sim
