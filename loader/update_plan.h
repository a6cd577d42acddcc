// What an update sends the adapter when every command is answered at its
// first attempt: each payload with its role, in order. The window builds its
// blocks with the same rules (BlockCount, BlockAddress, BlockBytes); the
// tests compare what the loader sends against this list, and the end-to-end
// scripts ask the build for it (update-plan) rather than work it out again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "loader/commands.h"
#include "loader/image.h"

namespace velmar::loader {

// Image bytes go out in blocks of this many, one block a command.
inline constexpr std::int32_t kBlockSize = 64;
// What a block carries at offsets at or beyond the image's length: the value
// of erased flash. The bootloader's check does not cover these bytes.
inline constexpr std::uint8_t kFillByte = 0xFF;

// The last block the update writes: m = Round(len / 64), halves to the even
// neighbour; the update writes m + 1 blocks, at indexes 0 to m (the progress
// bar's maximum is m, its position the index of the block just written).
std::int32_t LastBlock(std::int32_t image_len);
// Where block b is written; none for a block past the 16-bit address space:
// it lies wholly beyond the image, and its address would wrap to the
// image's first block and overwrite it.
std::optional<std::int32_t> BlockAddress(std::int32_t block);
// The image's bytes at address..address + count − 1, kFillByte beyond the image.
std::vector<std::uint8_t> BlockBytes(std::span<const std::uint8_t> image, std::int32_t image_len,
                                     std::int32_t address, std::uint8_t count);

struct PlannedPayload {
  // What it is, as the end-to-end scripts name it: "entry", "version-query",
  // "block N" (N from 0), "check", "version-write", "version-read-back",
  // "restart", "firmware-query".
  std::string role;
  Payload payload;
};

// The payloads of an update of image that writes version, from the entry to
// the restarted firmware's version query.
std::vector<PlannedPayload> UpdatePlan(const FirmwareImage& image, FirmwareVersion version);

}  // namespace velmar::loader
