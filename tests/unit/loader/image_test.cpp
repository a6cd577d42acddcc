// The firmware image from its three resources.
#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loader/image.h"
#include "sim/boot_check.h"
#include "tests/fakes/loader.h"

namespace velmar::loader {
namespace {

using testing::Bytes;
using testing::FakeResources;

TEST(LoadImage, TheShippedLengthTakesExactlyThatManyBytesWhateverTheSizeOfHex) {
  struct Case {
    const char* len;
    const char* chk;
  };
  const Case cases[] = {{"1BC0\r\n", "A53C\r\n"}, {"1bc0\r\n", "a53c\r\n"}, {"1bC0", "A53c"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    FakeResources r;
    const Bytes hex = testing::ImageBytes(14208);
    r.SetText("LEN", c.len);
    r.resources["HEX"] = hex;
    r.SetText("CHK", c.chk);
    ImageLoad load = LoadImage(r);
    ASSERT_TRUE(load.image) << load.error;
    EXPECT_EQ(load.image->len, 7104);
    EXPECT_EQ(load.image->data, Bytes(hex.begin(), hex.begin() + 7104));
    EXPECT_EQ(load.image->chk1, 0xA5);
    EXPECT_EQ(load.image->chk2, 0x3C);
  }
}

TEST(LoadImage, AnythingShortOfACompleteImageGivesNoImageAndTheRunTimesMessage) {
  struct Case {
    const char* name;
    std::function<void(FakeResources&)> spoil;
    const char* error;
  };
  const Case cases[] = {
      {"no LEN", [](FakeResources& r) { r.resources.erase("LEN"); }, "Resource Len not found"},
      {"no HEX", [](FakeResources& r) { r.resources.erase("HEX"); }, "Resource Hex not found"},
      {"no CHK", [](FakeResources& r) { r.resources.erase("CHK"); }, "Resource Chk not found"},
      {"LEN of three bytes", [](FakeResources& r) { r.SetText("LEN", "1BC"); }, "Stream read error"},
      {"LEN not hexadecimal", [](FakeResources& r) { r.SetText("LEN", "1BCX\r\n"); },
       "'$1BCX' is not a valid integer value"},
      {"LEN with a blank", [](FakeResources& r) { r.SetText("LEN", " 1BC\r\n"); },
       "'$ 1BC' is not a valid integer value"},
      {"HEX one byte short", [](FakeResources& r) { r.resources["HEX"].resize(7103); }, "Stream read error"},
      {"CHK of three bytes", [](FakeResources& r) { r.SetText("CHK", "A53"); }, "Stream read error"},
      {"first check byte not hexadecimal", [](FakeResources& r) { r.SetText("CHK", "G53C\r\n"); },
       "'$G5' is not a valid integer value"},
      {"second check byte not hexadecimal", [](FakeResources& r) { r.SetText("CHK", "A5-1\r\n"); },
       "'$-1' is not a valid integer value"},
      {"an empty image", [](FakeResources& r) { r.SetText("LEN", "0000\r\n"); }, "The firmware image is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResources r;
    testing::CarryImage(r, testing::ImageBytes(7104), 0xA5, 0x3C);
    c.spoil(r);
    ImageLoad load = LoadImage(r);
    EXPECT_FALSE(load.image);
    EXPECT_EQ(load.error, c.error);
  }
}

// The test image the loader carries by default: its documented length and
// check digits are what the virtual adapter's bootloader computes over it, so
// an update with it passes the check.
TEST(TestImage, ItsCheckDigitsAreTheBootloadersCheckOverIt) {
  std::FILE* f = std::fopen(VELMAR_TEST_IMAGE, "rb");
  ASSERT_NE(f, nullptr) << VELMAR_TEST_IMAGE;
  testing::Bytes image;
  for (int c; (c = std::fgetc(f)) != EOF;) image.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  EXPECT_EQ(image.size(), 0x1BC0u);
  EXPECT_EQ(sim::BootCheck(image.data(), image.size()), 0xEEAD);
}

}  // namespace
}  // namespace velmar::loader
