// Feeds arbitrary stored texts to the settings' value readers: StrToInt (flags,
// bytes, integers) and the scale reader, under either decimal separator (the
// first byte chooses). A number read writes back as text that reads as the
// same number; a scale read holds 4 decimal places and survives a save and a
// load.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tray/convert.h"

static void Check(bool ok) {
  if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view separator = (data[0] & 1) ? "," : ".";
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  if (auto n = velmar::tray::StrToInt(text)) Check(velmar::tray::StrToInt(std::to_string(*n)) == n);

  if (auto scale = velmar::tray::ReadScale(text, separator)) {
    Check(std::isfinite(*scale));
    const double units = *scale * 10000;
    Check(std::fabs(units - std::nearbyint(units)) <= std::fabs(units) * 1e-15 + 1e-6);
    if (std::fabs(*scale) < 1e9) {
      const auto back = velmar::tray::ReadScale(velmar::tray::FormatScale(*scale, separator), separator);
      Check(back && *back == *scale);
    }
  }
  return 0;
}
