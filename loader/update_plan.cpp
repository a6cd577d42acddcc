#include "loader/update_plan.h"

namespace velmar::loader {

namespace {

constexpr std::int32_t kLastAddress = 0xFFFF;  // addresses travel as 16 bits

}  // namespace

std::int32_t LastBlock(std::int32_t image_len) {
  const std::int32_t q = image_len / kBlockSize;
  const std::int32_t r = image_len % kBlockSize;
  const std::int32_t half = kBlockSize / 2;
  return q + ((r > half || (r == half && q % 2 != 0)) ? 1 : 0);
}

std::optional<std::int32_t> BlockAddress(std::int32_t block) {
  const std::int64_t address = std::int64_t{kBlockSize} * block;
  if (address < 0 || address > kLastAddress) return std::nullopt;
  return static_cast<std::int32_t>(address);
}

std::vector<std::uint8_t> BlockBytes(std::span<const std::uint8_t> image, std::int32_t image_len,
                                     std::int32_t address, std::uint8_t count) {
  std::vector<std::uint8_t> block;
  for (std::int64_t offset = address; offset < std::int64_t{address} + count; ++offset) {
    const bool in_image = offset >= 0 && offset < image_len && offset < static_cast<std::int64_t>(image.size());
    block.push_back(in_image ? image[static_cast<std::size_t>(offset)] : kFillByte);
  }
  return block;
}

std::vector<PlannedPayload> UpdatePlan(const FirmwareImage& image, FirmwareVersion version) {
  std::vector<PlannedPayload> plan = {{"entry", EntrySequence::Build()}, {"version-query", ReadVersCommand::Build()}};
  for (std::int32_t b = 0; b <= LastBlock(image.len); ++b) {
    const std::optional<std::int32_t> address = BlockAddress(b);
    if (!address) continue;
    const std::vector<std::uint8_t> bytes = BlockBytes(image.data, image.len, *address, kBlockSize);
    plan.push_back({"block " + std::to_string(b), WriteMemCommand::Build(*address, bytes)});
  }
  plan.push_back({"check", ReadCheckCommand::Build(image.len, image.chk1, image.chk2)});
  plan.push_back({"version-write", WriteVersCommand::Build(version)});
  plan.push_back({"version-read-back", ReadVersCommand::Build()});
  plan.push_back({"restart", ResetCommand::Build()});
  plan.push_back({"firmware-query", FirmwareVersionQuery::Build()});
  return plan;
}

}  // namespace velmar::loader
