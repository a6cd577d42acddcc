// The devices the adapter can emulate towards the head unit: the caption
// shown for each, the code its version report gives, and the argument that
// selects it.
#pragma once

#include <array>
#include <cstdint>

namespace velmar::tray {

struct DeviceRow {
  const char* caption;
  std::uint8_t device_code;
  std::uint8_t select_arg;
};
inline constexpr auto kDeviceTable = std::to_array<DeviceRow>({
    {"CD CH", 0x43, 0x01},
    {"CD DISC", 0x62, 0x02},
    {"CD CH1", 0x63, 0x03},
    {"MD DISC", 0x64, 0x04},
    {"MD CH", 0x65, 0x05},
});

}  // namespace velmar::tray
