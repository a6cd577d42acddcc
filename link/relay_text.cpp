#include "link/relay_text.h"

#include "link/hex.h"

namespace velmar::relay {

std::string Build(std::uint8_t command, const std::uint8_t* arguments, std::size_t n) {
  return Hex2(static_cast<std::uint8_t>(2 + n)) + Hex2(command) + HexBytes(arguments, n, "");
}

bool Parsed::Is(std::uint8_t code) const { return command == Hex2(code); }

std::string_view Parsed::Argument(std::size_t i) const {
  const std::size_t at = 2 * i;
  return at < rest.size() ? rest.substr(at, 2) : std::string_view();
}

std::optional<Parsed> Parse(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  return Parsed{text.substr(0, 2), text.substr(2, 2), text.substr(4)};
}

}  // namespace velmar::relay
