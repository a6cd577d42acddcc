// The adapter's bootloader's image check: CRC-16/CCITT-FALSE (polynomial
// 0x1021, initial value 0xFFFF, no reflection, no final XOR) over memory
// bytes 0..last. The check command carries it as two bytes, high byte first.
// The loader checks an image's given digits with it before it writes
// anything; the virtual adapter's bootloader checks its memory with it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmar {

std::uint16_t BootCheck(const std::uint8_t* data, std::size_t len);

// The two check bytes of the check command for these bytes.
inline std::uint8_t BootCheckHigh(std::uint16_t check) { return static_cast<std::uint8_t>(check >> 8); }
inline std::uint8_t BootCheckLow(std::uint16_t check) { return static_cast<std::uint8_t>(check & 0xFF); }

}  // namespace velmar
