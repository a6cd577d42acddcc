#include "sim/bootloader_model.h"

#include <algorithm>

#include "sim/boot_check.h"

namespace velmar::sim {

using namespace protocol;

// Erased flash.
constexpr std::uint8_t kErased = 0xFF;

BootloaderModel::BootloaderModel(Mode mode) : mode_(mode), memory_(kMemorySize, kErased) {}

std::optional<Bytes> BootloaderModel::Handle(const Bytes& p, std::uint8_t device) {
  if (mode_ == Mode::kBootloader) return HandleBootloader(p);
  if (p.size() >= kEnterBootloader.size() && std::equal(kEnterBootloader.begin(), kEnterBootloader.end(), p.begin())) {
    mode_ = Mode::kBootloader;
    return std::nullopt;
  }
  if (p.size() >= 2 && p[0] == kVersionRequest && p[1] == kVersionRequestArg) return VersionReport(device);
  return std::nullopt;
}

std::optional<Bytes> BootloaderModel::HandleBootloader(const Bytes& p) {
  if (p.size() < 2) return std::nullopt;
  switch (p[0]) {
    case kBootControl:
      if (p[1] == kBootQueryVersion) {
        auto [major, minor] = version();
        return Bytes{kBootVersionReply, kBootQueryVersion, kBootVersionPad, kBootVersionPad, major, minor};
      }
      if (p[1] == kBootRestart) mode_ = Mode::kApplication;
      return std::nullopt;
    case kBootWrite:
    case kBootWriteVersion: {
      // command, n, address low, address high, n data bytes. A short command
      // is not written and not answered.
      if (p.size() < 4 || p.size() < 4u + p[1]) return std::nullopt;
      const std::size_t address = p[2] | (p[3] << 8);
      for (std::size_t i = 0; i < p[1]; ++i) memory_[(address + i) % kMemorySize] = p[4 + i];
      return Bytes{p[0] == kBootWrite ? kBootWriteReply : kBootWriteVersionReply, kBootWriteDone};
    }
    case kBootCheck: {
      if (p.size() < 6 || p[1] != kBootCheckArg) return std::nullopt;
      const std::size_t last = p[2] | (p[3] << 8);
      const std::uint16_t check = BootCheck(memory_.data(), last + 1);
      const bool match = BootCheckHigh(check) == p[4] && BootCheckLow(check) == p[5];
      return Bytes{kBootCheckReply, match ? kBootCheckMatch : kBootCheckMismatch};
    }
    default:
      return std::nullopt;
  }
}

std::pair<std::uint8_t, std::uint8_t> BootloaderModel::version() const {
  if (memory_[kVersionAddress + 2] == kVersionMarker) return {memory_[kVersionAddress], memory_[kVersionAddress + 1]};
  return {major_, minor_};
}

void BootloaderModel::SetVersion(std::uint8_t major, std::uint8_t minor) {
  major_ = major;
  minor_ = minor;
  memory_[kVersionAddress + 2] = kErased;
}

Bytes BootloaderModel::VersionReport(std::uint8_t device) const {
  auto [major, minor] = version();
  return {kVersionReport, major, minor, device};
}

Bytes BootloaderModel::Memory(std::uint16_t address, std::size_t len) const {
  Bytes out(std::min(len, kMemorySize));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = memory_[(address + i) % kMemorySize];
  return out;
}

}  // namespace velmar::sim
