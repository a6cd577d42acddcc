// The firmware image the loader carries as three resources of type "BIN":
// "LEN" (four hexadecimal digits and CR LF: the image length), "HEX" (the
// image bytes, as the adapter's bootloader takes them) and "CHK" (four
// hexadecimal digits and CR LF: the two check bytes the bootloader verifies
// the written image against). The image is opaque: it is sent unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/ports.h"

namespace velmar::loader {

// What the build says of the carried image beside its resources: the
// version the loader shows and writes after an update, and whether it is the
// test image for the virtual adapter rather than adapter firmware.
struct ImageVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  bool test_image = false;
};

struct FirmwareImage {
  std::vector<std::uint8_t> data;  // exactly len bytes
  std::int32_t len = 0;
  std::uint8_t chk1 = 0;
  std::uint8_t chk2 = 0;
};

// Either a complete image or the run time's message for why there is none.
struct ImageLoad {
  std::optional<FirmwareImage> image;
  std::string error;
};

// Reads "Len", "Hex" and "Chk" in that order. A missing resource, one too
// short for what is read from it, digits that are not hexadecimal, and an
// image of length 0 (nothing to write) give no image.
ImageLoad LoadImage(const ResourcePort& resources);
// The run time's message when "$" + digits is not an integer.
std::string InvalidInteger(std::string_view digits);

// decimal(major) + "." + decimal(minor), without leading zeros.
std::string VersionText(std::uint32_t major, std::uint32_t minor);

}  // namespace velmar::loader
