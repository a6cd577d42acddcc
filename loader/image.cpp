#include "loader/image.h"

#include "link/hex.h"

namespace velmar::loader {

namespace {

constexpr char kReadError[] = "Stream read error";

std::string NotFound(std::string_view name) { return "Resource " + std::string(name) + " not found"; }

// The first four bytes of a digit resource ("LEN", "CHK"); the CR LF after
// them is never looked at.
std::optional<std::string> FourDigits(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 4) return std::nullopt;
  return std::string(bytes.begin(), bytes.begin() + 4);
}

}  // namespace

std::string InvalidInteger(std::string_view digits) {
  return "'$" + std::string(digits) + "' is not a valid integer value";
}

std::string VersionText(std::uint32_t major, std::uint32_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

ImageLoad LoadImage(const ResourcePort& resources) {
  FirmwareImage image;

  auto len_res = resources.Find("Len");
  if (!len_res) return {std::nullopt, NotFound("Len")};
  auto len_text = FourDigits(*len_res);
  if (!len_text) return {std::nullopt, kReadError};
  auto len = HexValue(*len_text);
  if (!len) return {std::nullopt, InvalidInteger(*len_text)};
  image.len = static_cast<std::int32_t>(*len);

  auto hex_res = resources.Find("Hex");
  if (!hex_res) return {std::nullopt, NotFound("Hex")};
  if (hex_res->size() < *len) return {std::nullopt, kReadError};
  image.data.assign(hex_res->begin(), hex_res->begin() + image.len);

  auto chk_res = resources.Find("Chk");
  if (!chk_res) return {std::nullopt, NotFound("Chk")};
  auto chk_text = FourDigits(*chk_res);
  if (!chk_text) return {std::nullopt, kReadError};
  auto chk1 = HexValue(chk_text->substr(0, 2));
  if (!chk1) return {std::nullopt, InvalidInteger(chk_text->substr(0, 2))};
  auto chk2 = HexValue(chk_text->substr(2, 2));
  if (!chk2) return {std::nullopt, InvalidInteger(chk_text->substr(2, 2))};
  image.chk1 = static_cast<std::uint8_t>(*chk1);
  image.chk2 = static_cast<std::uint8_t>(*chk2);

  // An image of no bytes would write nothing and then ask the bootloader to
  // check the whole of its memory: there is nothing to update with.
  if (image.len == 0) return {std::nullopt, "The firmware image is empty"};
  return {std::move(image), {}};
}

}  // namespace velmar::loader
