#include "link/frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velmar {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encode(const Bytes& payload) {
  TxFrameBuffer out;
  out.fill(0xEE);
  std::size_t n = EncodeFrame(payload.data(), payload.size(), out);
  return Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

struct Decoded {
  FrameDecoder::Result result = FrameDecoder::Result::kNeedMore;
  std::size_t consumed = 0;  // bytes pushed up to and including the end of the frame
  RxFrameBuffer frame{};
};

// Pushes bytes until the decoder ends a frame (or the bytes run out).
Decoded Decode(const Bytes& wire) {
  Decoded d;
  d.frame.fill(0xEE);  // the decoder must clear it
  FrameDecoder decoder(d.frame);
  for (std::uint8_t b : wire) {
    ++d.consumed;
    d.result = decoder.Push(b);
    if (d.result != FrameDecoder::Result::kNeedMore) break;
  }
  return d;
}

Bytes Body(const RxFrameBuffer& frame, std::size_t n) { return Bytes(frame.begin(), frame.begin() + n); }

bool ZeroFrom(const RxFrameBuffer& frame, std::size_t from) {
  for (std::size_t i = from; i < frame.size(); ++i)
    if (frame[i] != 0) return false;
  return true;
}

struct EncodeCase {
  const char* name;
  Bytes payload;
  Bytes wire;
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, WritesFrameWithTrailer) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(Encode(c.payload), c.wire);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, EncodeTest,
    ::testing::Values(
        EncodeCase{"VersionPoll", {0xF5, 0x01}, {0x0F, 0x0F, 0xF5, 0x01, 0x0A, 0x04, 0x00}},
        EncodeCase{"ChecksumEscaped0F", {0xF0, 0x01}, {0x0F, 0x0F, 0xF0, 0x01, 0x05, 0x0F, 0x04, 0x00}},
        EncodeCase{"PayloadEscaped04", {0xF0, 0x04}, {0x0F, 0x0F, 0xF0, 0x05, 0x04, 0x0C, 0x04, 0x00}},
        EncodeCase{"ChecksumEscaped05", {0xFA, 0x01}, {0x0F, 0x0F, 0xFA, 0x01, 0x05, 0x05, 0x04, 0x00}},
        EncodeCase{"AllReserved",
                   {0x04, 0x05, 0x0F},
                   {0x0F, 0x0F, 0x05, 0x04, 0x05, 0x05, 0x05, 0x0F, 0xE8, 0x04, 0x00}},
        EncodeCase{"OneByte", {0x00}, {0x0F, 0x0F, 0x00, 0x00, 0x04, 0x00}}),
    [](const auto& info) { return info.param.name; });

TEST(EncodeFrame, LargestFrameIs506Bytes) {
  // 250 reserved payload bytes (k of 04, the rest 0F) with a reserved
  // checksum: everything is escaped.
  for (std::size_t k = 0; k <= kMaxPayload; ++k) {
    Bytes p(k, 0x04);
    p.resize(kMaxPayload, 0x0F);
    std::uint8_t c = Checksum(p.data(), p.size());
    if (c != 0x04 && c != 0x05 && c != 0x0F) continue;
    Bytes wire = Encode(p);
    ASSERT_EQ(wire.size(), kMaxEncodedFrame);
    EXPECT_EQ(wire[kMaxEncodedFrame - 2], kFrameEnd);
    EXPECT_EQ(wire[kMaxEncodedFrame - 1], 0x00);
    return;
  }
  FAIL() << "no all-reserved payload found";
}

TEST(EncodeFrame, RefusesLengthOutsideOneTo250WithoutWriting) {
  Bytes payload(kMaxPayload + 1, 0x11);
  for (std::size_t len : {std::size_t{0}, kMaxPayload + 1}) {
    TxFrameBuffer out;
    out.fill(0xEE);
    EXPECT_EQ(EncodeFrame(payload.data(), len, out), 0u) << len;
    EXPECT_EQ(out[0], 0xEE) << "buffer touched for len " << len;
  }
  EXPECT_EQ(Encode(Bytes(kMaxPayload, 0x11)).size(), 2 + kMaxPayload + 1 + 1 + 1);
}

struct DecodeCase {
  const char* name;
  Bytes wire;
  FrameDecoder::Result result;
  Bytes body;  // stored bytes: payload and checksum
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, StoresUnescapedBodyAndChecksSum) {
  const DecodeCase& c = GetParam();
  Decoded d = Decode(c.wire);
  EXPECT_EQ(d.result, c.result);
  EXPECT_EQ(Body(d.frame, c.body.size()), c.body);
  EXPECT_TRUE(ZeroFrom(d.frame, c.body.size())) << "bytes after the body must be zero";
}

using R = FrameDecoder::Result;
INSTANTIATE_TEST_SUITE_P(
    Frames, DecodeTest,
    ::testing::Values(
        DecodeCase{"KeyEvent", {0x0F, 0x0F, 0xA1, 0x84, 0x02, 0xD9, 0x04}, R::kGood, {0xA1, 0x84, 0x02, 0xD9}},
        DecodeCase{"EmptyBody", {0x0F, 0x0F, 0x04}, R::kGood, {}},
        DecodeCase{"JunkAndLone0FBeforeStart",
                   {0x00, 0x33, 0x0F, 0x44, 0x04, 0x0F, 0x0F, 0xF5, 0x01, 0x0A, 0x04},
                   R::kGood,
                   {0xF5, 0x01, 0x0A}},
        DecodeCase{"Third0FIsData",
                   {0x0F, 0x0F, 0x0F, 0xF0, 0x01, 0x05, 0x0F, 0x04},
                   R::kBadChecksum,
                   {0x0F, 0xF0, 0x01, 0x0F}},
        DecodeCase{"EscapedReservedAndOrdinary",
                   {0x0F, 0x0F, 0x05, 0x05, 0x05, 0x04, 0x05, 0x0F, 0x05, 0x33, 0xB5, 0x04},
                   R::kGood,
                   {0x05, 0x04, 0x0F, 0x33, 0xB5}},
        DecodeCase{"Unescaped0FInBodyIsData",
                   {0x0F, 0x0F, 0xA3, 0x0F, 0x4E, 0x04},
                   R::kGood,
                   {0xA3, 0x0F, 0x4E}},
        DecodeCase{"CutShortThenNewStart",
                   {0x0F, 0x0F, 0xA3, 0x0F, 0x0F, 0xF5, 0x01, 0x0A, 0x04},
                   R::kBadChecksum,
                   {0xA3, 0x0F, 0x0F, 0xF5, 0x01, 0x0A}},
        DecodeCase{"TrailerOfPreviousFrameIgnored",
                   {0x00, 0x0F, 0x0F, 0xF0, 0x01, 0x05, 0x0F, 0x04},
                   R::kGood,
                   {0xF0, 0x01, 0x0F}}),
    [](const auto& info) { return info.param.name; });

TEST(FrameDecoder, RoundTripsEveryEncodedFrame) {
  // Every single byte value, and pairs around the reserved values.
  for (int a = 0; a < 256; ++a) {
    for (int b : {-1, 0x04, 0x05, 0x0F, 0xFF}) {
      Bytes payload{static_cast<std::uint8_t>(a)};
      if (b >= 0) payload.push_back(static_cast<std::uint8_t>(b));
      Decoded d = Decode(Encode(payload));
      ASSERT_EQ(d.result, R::kGood) << a << "," << b;
      Bytes expect = payload;
      expect.push_back(Checksum(payload.data(), payload.size()));
      ASSERT_EQ(Body(d.frame, expect.size()), expect);
      ASSERT_TRUE(ZeroFrom(d.frame, expect.size()));
    }
  }
}

TEST(FrameDecoder, LongestFrameFitsAndOneMoreByteOverruns) {
  Bytes payload(kMaxPayload, 0x05);
  Decoded full = Decode(Encode(payload));
  EXPECT_EQ(full.result, R::kGood);
  EXPECT_EQ(full.frame[kMaxPayload], Checksum(payload.data(), payload.size()));

  // 252 body bytes without an end marker: the 252nd is refused, nothing is
  // stored past index 250.
  Bytes wire{0x0F, 0x0F};
  wire.insert(wire.end(), kRxFrameSize + 1, 0x22);
  Decoded over = Decode(wire);
  EXPECT_EQ(over.result, R::kOverrun);
  EXPECT_EQ(over.consumed, 2 + kRxFrameSize + 1);
  EXPECT_EQ(over.frame[kRxFrameSize - 1], 0x22);
}

// A frame cut at any byte, its rest never sent: the closing bytes bring the
// decoder back to rest without a good frame, and the next frame is decoded
// whole. The frames: one with an escaped checksum, one whose two first
// payload bytes sum to 0 (a cut after them, ended at once, would pass the
// check), one escaped throughout, and the longest (cut in a full body).
TEST(FrameDecoder, TheClosingOfAFrameCutAnywhereLetsTheNextOneThroughWhole) {
  const Bytes next = Encode({0xF5, 0x01});
  Bytes longest(kMaxPayload, 0x22);
  longest[0] = 0x0F;
  for (const Bytes& payload : {Bytes{0xF0, 0x01}, Bytes{0x80, 0x80, 0x01}, Bytes{0x05, 0x04, 0x0F},
                               longest}) {
    const Bytes wire = Encode(payload);
    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "payload of " << payload.size() << ", cut after " << cut);
      RxFrameBuffer frame{};
      std::optional<FrameDecoder> decoder(std::in_place, frame);
      std::vector<R> ends;
      Bytes last_body;
      auto push = [&](std::uint8_t b) {
        const R r = decoder->Push(b);
        if (r == R::kNeedMore) return;
        ends.push_back(r);
        last_body = Body(frame, decoder->stored());
        decoder.emplace(frame);
      };
      for (std::size_t i = 0; i < cut; ++i) push(wire[i]);
      std::array<std::uint8_t, FrameDecoder::kMaxClosing> closing{};
      const std::size_t n = decoder->Closing(closing);
      // A frame written whole (its trailer or not) needs no closing.
      EXPECT_EQ(n == 0, cut == 0 || cut >= wire.size() - 1);
      for (std::size_t i = 0; i < n; ++i) push(closing[i]);
      EXPECT_EQ(decoder->Closing(closing), 0u) << "at rest after its closing";
      const std::size_t before = ends.size();
      for (std::uint8_t b : next) push(b);
      for (std::size_t i = 0; i < before; ++i) {
        if (cut < wire.size() - 1) {
          EXPECT_NE(ends[i], R::kGood) << "the cut frame passed its check";
        }
      }
      ASSERT_EQ(ends.size(), before + 1);
      EXPECT_EQ(ends.back(), R::kGood);
      EXPECT_EQ(last_body, (Bytes{0xF5, 0x01, 0x0A}));
    }
  }
}

// The closing from every sum the stored bytes can have, with and without an
// escape pending: the bytes that complete the escape count towards the sum
// as any other, so no sum lets the closing pass the check (a stored sum of
// FF with an escape pending is closed by 01 01 04, not 01 04).
TEST(FrameDecoder, TheClosingPassesNoCheckFromAnySumWithOrWithoutAPendingEscape) {
  for (int sum = 0; sum < 256; ++sum) {
    for (bool escape : {false, true}) {
      SCOPED_TRACE(testing::Message() << "stored sum " << sum << (escape ? ", escape pending" : ""));
      const std::uint8_t b = static_cast<std::uint8_t>(sum);
      Bytes wire{0x0F, 0x0F};
      if (b == 0x04 || b == 0x05 || b == 0x0F) wire.push_back(0x05);
      wire.push_back(b);
      if (escape) wire.push_back(0x05);
      RxFrameBuffer frame{};
      FrameDecoder decoder(frame);
      for (std::uint8_t w : wire) ASSERT_EQ(decoder.Push(w), R::kNeedMore);
      std::array<std::uint8_t, FrameDecoder::kMaxClosing> closing{};
      const std::size_t n = decoder.Closing(closing);
      R end = R::kNeedMore;
      for (std::size_t i = 0; i < n && end == R::kNeedMore; ++i) end = decoder.Push(closing[i]);
      EXPECT_EQ(end, R::kBadChecksum) << "closed with " << n << " bytes";
    }
  }
}

TEST(ClearBuffer, ClearsOneMoreThanTheLastIndex) {
  std::uint8_t buf[5] = {1, 2, 3, 4, 5};
  ClearBuffer(buf, 2);
  EXPECT_EQ(Bytes(buf, buf + 5), (Bytes{0, 0, 0, 4, 5}));
}

}  // namespace
}  // namespace velmar
