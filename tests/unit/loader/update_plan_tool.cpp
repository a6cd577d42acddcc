// update-plan [IMAGE CHECK [MAJOR.MINOR]]: the payloads an update sends, one
// line each, "ROLE HEX" ("block N HEX" for block N), in the order the loader
// sends them when every command is answered at once. Without arguments: the
// image this build's loaders carry, with its check bytes and version; with
// them: the image file IMAGE, CHECK (four hexadecimal digits) and the
// version (the carried image's when left out). The end-to-end scripts ask it
// what to expect instead of working the update out again.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "link/hex.h"
#include "loader/update_plan.h"

namespace {

using velmar::loader::FirmwareImage;
using velmar::loader::FirmwareVersion;

int Usage() {
  std::fputs("usage: update-plan [IMAGE CHECK [MAJOR.MINOR]]\n", stderr);
  return 2;
}

bool ParseCheck(const std::string& text, FirmwareImage& image) {
  if (text.size() != 4) return false;
  const auto high = velmar::HexValue(text.substr(0, 2));
  const auto low = velmar::HexValue(text.substr(2, 2));
  if (!high || !low) return false;
  image.chk1 = static_cast<std::uint8_t>(*high);
  image.chk2 = static_cast<std::uint8_t>(*low);
  return true;
}

bool ParseVersion(const std::string& text, FirmwareVersion& version) {
  unsigned major = 0, minor = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%u.%u%c", &major, &minor, &end) != 2 || major > 255 || minor > 255) return false;
  version = {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 1 && argc != 3 && argc != 4) return Usage();
  const std::string path = argc > 1 ? argv[1] : VELMAR_CARRIED_IMAGE;
  FirmwareImage image;
  FirmwareVersion version{VELMAR_IMAGE_MAJOR, VELMAR_IMAGE_MINOR};
  if (!ParseCheck(argc > 1 ? argv[2] : VELMAR_CARRIED_CHECK, image)) return Usage();
  if (argc == 4 && !ParseVersion(argv[3], version)) return Usage();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "update-plan: cannot read %s\n", path.c_str());
    return 1;
  }
  image.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  image.len = static_cast<std::int32_t>(image.data.size());
  for (const velmar::loader::PlannedPayload& p : velmar::loader::UpdatePlan(image, version)) {
    std::printf("%s %s\n", p.role.c_str(), velmar::HexBytes(p.payload, "").c_str());
  }
  return 0;
}
