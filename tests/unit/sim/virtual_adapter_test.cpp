#include "sim/virtual_adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/boot_check.h"
#include "sim/rx_event_d2xx.h"
#include "tests/unit/sim/sim_test_util.h"

namespace velmar::sim {
namespace {

using testing::Bytes;
using testing::Frame;
using testing::ManualClock;
using ::testing::ElementsAre;

std::vector<Frame> Good(std::vector<Bytes> payloads) {
  std::vector<Frame> frames;
  for (Bytes& p : payloads) frames.push_back(Frame{std::move(p), false});
  return frames;
}

// The adapter opened through a driver by its description; null when it cannot be.
FtHandle OpenAdapter(D2xx& d2xx) {
  char name[] = "Velmar adapter";
  FtHandle h = kNoHandle;
  return d2xx.OpenEx(name, kFtOpenByDescription, &h) == kFtOk ? h : kNoHandle;
}

// An opened adapter behind the in-process driver, on a manual clock.
class AdapterTest : public ::testing::Test {
 protected:
  AdapterTest() { Open(); }

  void Open() {
    char name[] = "Velmar adapter";
    ASSERT_EQ(d2xx.OpenEx(name, kFtOpenByDescription, &h), kFtOk);
  }
  void Send(const Bytes& payload) { ASSERT_EQ(testing::WriteFrame(d2xx, h, payload), kFtOk); }
  std::vector<Frame> Frames() { return testing::ReadQueued(d2xx, h); }
  // Sends and returns the frames that came back at once.
  std::vector<Frame> Ask(const Bytes& payload) {
    Send(payload);
    return Frames();
  }
  std::uint32_t Queued() {
    std::uint32_t n = 0;
    EXPECT_EQ(d2xx.GetQueueStatus(h, &n), kFtOk);
    return n;
  }
  std::uint32_t Listed() {
    std::uint32_t n = 99;
    EXPECT_EQ(d2xx.ListDevices(kFtListNumberOnly, &n), kFtOk);
    return n;
  }

  ManualClock clock;
  VirtualAdapter adapter{clock};
  RxEventD2xx d2xx{adapter};
  FtHandle h = kNoHandle;
};

TEST(BootCheckTest, IsCrc16CcittFalse) {
  const std::string text = "123456789";
  EXPECT_EQ(BootCheck(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0x29B1);
  EXPECT_EQ(BootCheck(nullptr, 0), 0xFFFF);
  const std::uint8_t one = 0x00;
  EXPECT_EQ(BootCheck(&one, 1), 0xE1F0);
}

TEST_F(AdapterTest, AnswersVersionRequestWithConfiguredVersionAndDevice) {
  EXPECT_EQ(Ask({0xF5, 0x01}), Good({{0xAF, 0x02, 0x0C, 0x62}}));
  adapter.SetVersion(1, 5);
  adapter.SetDevice(0x61);
  EXPECT_EQ(Ask({0xF5, 0x01}), Good({{0xAF, 0x01, 0x05, 0x61}}));
  EXPECT_TRUE(Ask({0xF5, 0x02}).empty());
}

TEST_F(AdapterTest, DeviceSelectFollowsDeviceTable) {
  struct Case {
    std::uint8_t n, code;
  };
  for (Case c : {Case{1, 0x43}, {2, 0x62}, {3, 0x63}, {4, 0x64}, {5, 0x65}}) {
    EXPECT_TRUE(Ask({0xFA, c.n}).empty()) << "FA is not answered";
    EXPECT_EQ(Ask({0xF5, 0x01}), Good({{0xAF, 0x02, 0x0C, c.code}})) << int(c.n);
  }
  for (std::uint8_t n : {0x00, 0x06, 0xFF}) {
    Send({0xFA, n});
    EXPECT_EQ(adapter.device(), 0x65) << "FA " << int(n) << " is outside the table";
  }
}

TEST_F(AdapterTest, RecordsPayloadsAndBeepsAcrossSplitAndJoinedWrites) {
  // Two frames with trailers in one write, then one frame a byte at a time.
  Bytes joined = testing::PcFrame({0xF0, 0x01});
  Bytes second = testing::PcFrame({0xF0, 0x04});
  joined.insert(joined.end(), second.begin(), second.end());
  std::uint32_t written = 0;
  ASSERT_EQ(d2xx.Write(h, joined.data(), static_cast<std::uint32_t>(joined.size()), &written),
            kFtOk);
  EXPECT_EQ(written, joined.size());
  for (std::uint8_t b : testing::PcFrame({0xFA, 0x01})) {
    ASSERT_EQ(d2xx.Write(h, &b, 1, &written), kFtOk);
  }
  EXPECT_THAT(adapter.Received(),
              ElementsAre(Bytes{0xF0, 0x01}, Bytes{0xF0, 0x04}, Bytes{0xFA, 0x01}));
  EXPECT_EQ(adapter.Beeps(), (Bytes{0x01, 0x04}));
  EXPECT_EQ(adapter.device(), 0x43);
}

TEST_F(AdapterTest, CorruptFrameFromPcIsCountedNotActedOn) {
  Bytes wire = testing::PcFrame({0xF0, 0x02});
  wire[3] ^= 0x40;  // payload byte changed, checksum no longer matches
  std::uint32_t written = 0;
  ASSERT_EQ(d2xx.Write(h, wire.data(), static_cast<std::uint32_t>(wire.size()), &written), kFtOk);
  EXPECT_TRUE(adapter.Received().empty());
  EXPECT_EQ(adapter.bad_frames(), 1u);
  EXPECT_EQ(Ask({0xF5, 0x01}).size(), 1u) << "the next frame is decoded afresh";
}

TEST_F(AdapterTest, ReportsGoOutWithoutTrailerAndEscaped) {
  ASSERT_TRUE(adapter.SendReport({0xA1, 0x84, 0x02}));
  Bytes wire(16);
  std::uint32_t got = 0;
  ASSERT_EQ(d2xx.Read(h, wire.data(), 16, &got), kFtOk);
  wire.resize(got);
  EXPECT_EQ(wire, (Bytes{0x0F, 0x0F, 0xA1, 0x84, 0x02, 0xD9, 0x04}));

  adapter.SendReport({0xA9, 0x04, 0x05, 0x0F, 0x00, 0x01, 0x02});
  adapter.SendTouch(0x10, 0x20);
  adapter.SendRelease();
  EXPECT_EQ(Frames(), Good({{0xA9, 0x04, 0x05, 0x0F, 0x00, 0x01, 0x02},
                            {0xA0, 0x10, 0xDF},
                            {0xA0, 0x00, 0x00}}));
  EXPECT_EQ(VirtualAdapter::TouchPayload(0x00, 0xFF), (Bytes{0xA0, 0x00, 0x00}));
  EXPECT_FALSE(adapter.SendReport({}));
  EXPECT_FALSE(adapter.SendReport(Bytes(251, 0xA3)));
}

TEST_F(AdapterTest, BytesSentWhileClosedAreLost) {
  ASSERT_EQ(d2xx.Close(h), kFtOk);
  adapter.SendReport({0xA3, 0x01});
  Open();
  EXPECT_EQ(Queued(), 0u);
}

// The update as the loader runs it: entry, version, blocks, check, version
// write, reset; then the application firmware reports the new version.
TEST_F(AdapterTest, BootloaderRoundTrip) {
  Bytes image(7104);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  std::uint16_t check = BootCheck(image.data(), image.size());
  const std::uint8_t c1 = BootCheckHigh(check), c2 = BootCheckLow(check);
  const std::uint8_t last_lo = 0xBF, last_hi = 0x1B;  // 7103

  EXPECT_TRUE(Ask({0x00, 0x02}).empty()) << "no bootloader before the entry sequence";
  EXPECT_TRUE(Ask({0x55, 0xAA, 0x55}).empty());
  EXPECT_EQ(adapter.mode(), Mode::kBootloader);
  EXPECT_EQ(Ask({0x00, 0x02}), Good({{0x00, 0x02, 0x00, 0x00, 0x02, 0x0C}}));
  EXPECT_TRUE(Ask({0xF5, 0x01}).empty()) << "the bootloader does not answer the firmware's poll";

  for (std::size_t a = 0; a < image.size(); a += 64) {
    Bytes block = {0x02, 0x40, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8)};
    block.insert(block.end(), image.begin() + static_cast<std::ptrdiff_t>(a),
                 image.begin() + static_cast<std::ptrdiff_t>(a + 64));
    ASSERT_EQ(Ask(block), Good({{0x02, 0x00}})) << a;
  }
  EXPECT_EQ(adapter.Memory(0, image.size()), image);

  EXPECT_EQ(Ask({0x01, 0x01, last_lo, last_hi, c1, static_cast<std::uint8_t>(c2 ^ 1)}),
            Good({{0x01, 0x00}}));
  EXPECT_EQ(Ask({0x01, 0x01, last_lo, last_hi, c1, c2}), Good({{0x01, 0x01}}));
  EXPECT_EQ(Ask({0x01, 0x01, 0xBE, last_hi, c1, c2}), Good({{0x01, 0x00}}))
      << "the check covers exactly bytes 0..last";

  EXPECT_EQ(Ask({0x03, 0x03, 0xFD, 0x00, 0x03, 0x02, 0x55}), Good({{0x04, 0x00}}));
  EXPECT_EQ(Ask({0x00, 0x02}), Good({{0x00, 0x02, 0x00, 0x00, 0x03, 0x02}}));
  EXPECT_TRUE(Ask({0x00, 0x00}).empty());
  EXPECT_EQ(adapter.mode(), Mode::kApplication);
  EXPECT_EQ(Ask({0xF5, 0x01}), Good({{0xAF, 0x03, 0x02, 0x62}}));

  adapter.SetVersion(2, 12);
  EXPECT_EQ(Ask({0xF5, 0x01}), Good({{0xAF, 0x02, 0x0C, 0x62}})) << "a set version wins";
}

TEST_F(AdapterTest, ShortBootloaderCommandsAreNotActedOn) {
  Send({0x55, 0xAA, 0x55});
  const Bytes before = adapter.Memory(0x100, 4);
  EXPECT_TRUE(Ask({0x02, 0x04, 0x00, 0x01, 0xAA, 0xBB}).empty()) << "2 of 4 data bytes";
  EXPECT_EQ(adapter.Memory(0x100, 4), before);
  EXPECT_TRUE(Ask({0x01, 0x01, 0x00, 0x00, 0x12}).empty());
  EXPECT_EQ(Ask({0x02, 0x02, 0xFF, 0xFF, 0xAA, 0xBB}), Good({{0x02, 0x00}}));
  EXPECT_EQ(adapter.Memory(0xFFFF, 2), (Bytes{0xAA, 0xBB})) << "addresses wrap at 64 KiB";
}

TEST_F(AdapterTest, SecondOpenFailsUntilTheFirstHandleCloses) {
  char name[] = "Velmar adapter";
  FtHandle other = kNoHandle;
  EXPECT_EQ(d2xx.OpenEx(name, kFtOpenByDescription, &other), kFtDeviceNotOpened);
  ASSERT_EQ(d2xx.Close(h), kFtOk);
  EXPECT_EQ(d2xx.Close(h), kFtInvalidHandle);
  EXPECT_EQ(d2xx.OpenEx(name, kFtOpenByDescription, &other), kFtOk);
  std::uint32_t n = 0;
  EXPECT_EQ(d2xx.GetQueueStatus(h, &n), kFtInvalidHandle) << "a closed handle stays closed";
}

TEST_F(AdapterTest, OpenRefusesOtherDescriptionsAndHeldDevice) {
  ASSERT_EQ(d2xx.Close(h), kFtOk);
  FtHandle other = kNoHandle;
  char wrong[] = "Velmar adapte";
  char serial[] = "Velmar adapter";
  EXPECT_EQ(d2xx.OpenEx(wrong, kFtOpenByDescription, &other), kFtDeviceNotFound);
  EXPECT_EQ(d2xx.OpenEx(serial, kFtOpenBySerialNumber, &other), kFtDeviceNotFound);
  adapter.SetHeld(true);
  EXPECT_EQ(d2xx.OpenEx(serial, kFtOpenByDescription, &other), kFtDeviceNotOpened);
  EXPECT_EQ(Listed(), 1u) << "a held device is still listed";
  adapter.SetHeld(false);
  EXPECT_EQ(d2xx.OpenEx(serial, kFtOpenByDescription, &other), kFtOk);
}

TEST_F(AdapterTest, UnplugKillsHandleAndReplugNeedsNewOpen) {
  Send({0x55, 0xAA, 0x55});
  adapter.SendReport({0xA3, 0x01});
  adapter.Unplug();
  EXPECT_EQ(Listed(), 0u);
  std::uint32_t n = 0;
  std::uint8_t b = 0;
  EXPECT_NE(d2xx.GetQueueStatus(h, &n), kFtOk);
  EXPECT_NE(d2xx.Read(h, &b, 1, &n), kFtOk);
  EXPECT_NE(testing::WriteFrame(d2xx, h, {0xF5, 0x01}), kFtOk);
  FtHandle fresh = kNoHandle;
  char name[] = "Velmar adapter";
  EXPECT_EQ(d2xx.OpenEx(name, kFtOpenByDescription, &fresh), kFtDeviceNotFound);

  adapter.Replug();
  EXPECT_EQ(Listed(), 1u);
  EXPECT_NE(d2xx.GetQueueStatus(h, &n), kFtOk) << "the old handle stays dead";
  ASSERT_EQ(d2xx.OpenEx(name, kFtOpenByDescription, &fresh), kFtOk);
  EXPECT_EQ(d2xx.Close(h), kFtOk) << "closing a dead handle frees it";
  h = fresh;
  EXPECT_EQ(Queued(), 0u) << "bytes in flight were lost";
  EXPECT_EQ(adapter.mode(), Mode::kApplication);
  EXPECT_EQ(Ask({0xF5, 0x01}).size(), 1u);
}

TEST_F(AdapterTest, SilenceRecordsButDoesNotAnswer) {
  adapter.SetSilent(true);
  EXPECT_TRUE(Ask({0xF5, 0x01}).empty());
  Send({0xF0, 0x01});
  EXPECT_TRUE(adapter.Beeps().empty());
  EXPECT_EQ(adapter.Received().size(), 2u);
  adapter.SetSilent(false);
  EXPECT_EQ(Ask({0xF5, 0x01}).size(), 1u);
}

TEST_F(AdapterTest, DropLosesOnlyTheReplyToTheNthCommand) {
  adapter.DropReply(2);
  EXPECT_EQ(Ask({0xF5, 0x01}).size(), 1u);
  Send({0x55, 0xAA, 0x55});  // command 2 has no reply to lose; it still takes effect
  EXPECT_EQ(adapter.mode(), Mode::kBootloader);
  EXPECT_EQ(Ask({0x00, 0x02}).size(), 1u);

  adapter.DropReply(1);
  adapter.DropReply(3);
  EXPECT_TRUE(Ask({0x02, 0x01, 0x00, 0x00, 0x42}).empty());
  EXPECT_EQ(adapter.Memory(0, 1), Bytes{0x42}) << "the command was carried out";
  EXPECT_EQ(Ask({0x00, 0x02}).size(), 1u);
  EXPECT_TRUE(Ask({0x00, 0x02}).empty());
  EXPECT_EQ(Ask({0x00, 0x02}).size(), 1u);
}

// Each armed fault meets only its own command; the commands around it are
// answered as usual.
TEST_F(AdapterTest, FaultsMeetTheNthCommandFromNow) {
  const Bytes query = {0xF5, 0x01};
  const Frame answer{{0xAF, 0x02, 0x0C, 0x62}, false};
  struct Case {
    const char* name;
    Fault fault;
    std::uint32_t ms;
    std::vector<Frame> at_once;  // what the second command gets back at once
  };
  const Case cases[] = {
      {"corrupt", Fault::kCorrupt, 0, {Frame{{}, true}}},
      {"late", Fault::kLate, 2500, {}},
      {"double", Fault::kDouble, 100, {answer}},
      {"unasked", Fault::kUnasked, 100, {answer}},
      {"silence", Fault::kSilence, 0, {}},
      {"unplug", Fault::kUnplug, 300, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    VirtualAdapter adapter(clock);
    RxEventD2xx d2xx(adapter);
    FtHandle h = OpenAdapter(d2xx);
    ASSERT_NE(h, kNoHandle);
    adapter.FaultAt(2, c.fault, c.ms);
    ASSERT_EQ(testing::WriteFrame(d2xx, h, query), kFtOk);
    EXPECT_EQ(testing::ReadQueued(d2xx, h), std::vector<Frame>{answer}) << "the first command is not met";
    testing::WriteFrame(d2xx, h, query);
    EXPECT_EQ(testing::ReadQueued(d2xx, h), c.at_once);
    EXPECT_EQ(adapter.Received().size(), 2u) << "every command is recorded";
    switch (c.fault) {
      case Fault::kLate:
        clock.Sleep(2499);
        EXPECT_TRUE(testing::ReadQueued(d2xx, h).empty());
        clock.Sleep(1);
        EXPECT_EQ(testing::ReadQueued(d2xx, h), std::vector<Frame>{answer});
        break;
      case Fault::kDouble:
      case Fault::kUnasked: {
        clock.Sleep(99);
        EXPECT_TRUE(testing::ReadQueued(d2xx, h).empty());
        clock.Sleep(1);
        const Frame unasked{{0x02, 0x00}, false};
        EXPECT_EQ(testing::ReadQueued(d2xx, h), std::vector<Frame>{c.fault == Fault::kDouble ? answer : unasked});
        testing::WriteFrame(d2xx, h, query);
        clock.Sleep(200);
        EXPECT_EQ(testing::ReadQueued(d2xx, h), std::vector<Frame>{answer}) << "the next command is answered once";
        break;
      }
      case Fault::kSilence:
        testing::WriteFrame(d2xx, h, query);
        EXPECT_TRUE(testing::ReadQueued(d2xx, h).empty()) << "silent from then on";
        break;
      case Fault::kUnplug: {
        std::uint32_t n = 9;
        EXPECT_NE(d2xx.GetQueueStatus(h, &n), kFtOk);
        clock.Sleep(299);
        ASSERT_EQ(d2xx.ListDevices(kFtListNumberOnly, &n), kFtOk);
        EXPECT_EQ(n, 0u);
        clock.Sleep(1);
        ASSERT_EQ(d2xx.ListDevices(kFtListNumberOnly, &n), kFtOk);
        EXPECT_EQ(n, 1u) << "listed again after its time";
        d2xx.Close(h);
        h = OpenAdapter(d2xx);
        ASSERT_NE(h, kNoHandle);
        break;
      }
      case Fault::kCorrupt:
        break;
    }
    if (c.fault != Fault::kSilence) {
      testing::WriteFrame(d2xx, h, query);
      EXPECT_EQ(testing::ReadQueued(d2xx, h), std::vector<Frame>{answer}) << "later commands are not met";
    }
  }
}

// The driver's own faults, each at its call or every n-th: what the call
// answers, what reached the adapter, and which bad frames are the fault
// map's (a frame cut, and its rest faulted too).
TEST(AdapterDriverFaultTest, EachFaultMeetsItsCallAndTheBrokenFramesAreCountedAsItsOwn) {
  const Bytes beep = testing::PcFrame({0xF0, 0x01});  // 8 bytes
  ManualClock clock;
  VirtualAdapter adapter(clock);
  RxEventD2xx d2xx(adapter);
  const FtHandle h = OpenAdapter(d2xx);
  ASSERT_NE(h, kNoHandle);
  auto write = [&](const Bytes& bytes, std::uint32_t* written) {
    *written = 99;
    return d2xx.Write(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written);
  };
  std::uint32_t written = 0;

  // A cut at the second write: half taken, FT_OK; the rest completes the frame.
  adapter.DriverFaultAt(DriverFault::kCutWrite, 2);
  ASSERT_EQ(write(beep, &written), kFtOk);
  EXPECT_EQ(written, 8u);
  ASSERT_EQ(write(beep, &written), kFtOk);
  EXPECT_EQ(written, 4u);
  ASSERT_EQ(write(Bytes(beep.begin() + 4, beep.end()), &written), kFtOk);
  EXPECT_EQ(adapter.Beeps(), (Bytes{0x01, 0x01}));
  EXPECT_EQ(adapter.bad_frames(), 0u);

  // A cut whose rest fails: the frame ends bad at the next frame's end
  // marker, and it is the fault map's.
  adapter.DriverFaultAt(DriverFault::kCutWrite, 1);
  adapter.DriverFaultAt(DriverFault::kFailWrite, 2);
  ASSERT_EQ(write(beep, &written), kFtOk);
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(write(Bytes(beep.begin() + 4, beep.end()), &written), kFtIoError);
  ASSERT_EQ(write(beep, &written), kFtOk);
  EXPECT_EQ(adapter.bad_frames(), 1u);
  EXPECT_EQ(adapter.faulted_frames(), 1u);
  // The same bad frame with no fault after the cut is not the fault map's.
  adapter.DriverFaultAt(DriverFault::kCutWrite, 1);
  ASSERT_EQ(write(beep, &written), kFtOk);
  ASSERT_EQ(write(beep, &written), kFtOk);
  EXPECT_EQ(adapter.bad_frames(), 2u);
  EXPECT_EQ(adapter.faulted_frames(), 1u);

  // Every third write fails and takes nothing.
  adapter.DriverFaultEvery(DriverFault::kFailWrite, 3);
  std::vector<FtStatus> statuses;
  for (int i = 0; i < 6; ++i) statuses.push_back(write(beep, &written));
  EXPECT_EQ(statuses, (std::vector<FtStatus>{kFtOk, kFtOk, kFtIoError, kFtOk, kFtOk, kFtIoError}));
  adapter.DriverFaultEvery(DriverFault::kFailWrite, 0);
  EXPECT_EQ(write(beep, &written), kFtOk);

  // A short read: half of what it could (none of one byte), FT_OK, the rest
  // still queued.
  adapter.SendReport({0xA3, 0x01});  // 0F 0F A3 01 5C 04
  adapter.DriverFaultAt(DriverFault::kShortRead, 1);
  std::uint8_t buffer[16] = {};
  std::uint32_t got = 99;
  ASSERT_EQ(d2xx.Read(h, buffer, 1, &got), kFtOk);
  EXPECT_EQ(got, 0u);
  adapter.DriverFaultAt(DriverFault::kShortRead, 1);
  ASSERT_EQ(d2xx.Read(h, buffer, 16, &got), kFtOk);
  EXPECT_EQ(got, 3u);
  ASSERT_EQ(d2xx.Read(h, buffer, 16, &got), kFtOk);
  EXPECT_EQ(got, 3u);

  // A queue query that fails once; the handle stays good.
  adapter.DriverFaultAt(DriverFault::kFailQueue, 1);
  std::uint32_t queued = 0;
  EXPECT_EQ(d2xx.GetQueueStatus(h, &queued), kFtIoError);
  EXPECT_EQ(d2xx.GetQueueStatus(h, &queued), kFtOk);
  EXPECT_EQ(adapter.driver_faults(), 9u);
}

TEST_F(AdapterTest, AnUnplugFaultLosesItsCommandAndLeavesTheBootloader) {
  Send({0x55, 0xAA, 0x55});
  adapter.FaultAt(1, Fault::kUnplug);
  Send({0x02, 0x01, 0x00, 0x00, 0x42});
  EXPECT_EQ(adapter.Memory(0, 1), Bytes{0xFF}) << "not written";
  EXPECT_EQ(adapter.mode(), Mode::kApplication);
  EXPECT_EQ(Listed(), 0u);
  clock.Sleep(60000);
  EXPECT_EQ(Listed(), 0u) << "without a time it stays unplugged";
  adapter.Replug();
  EXPECT_EQ(Listed(), 1u);
}

TEST_F(AdapterTest, EnterBootloaderIsAnUpdateCutShort) {
  adapter.EnterBootloader();
  EXPECT_EQ(adapter.mode(), Mode::kBootloader);
  EXPECT_TRUE(Ask({0xF5, 0x01}).empty()) << "the bootloader answers no version poll";
  EXPECT_EQ(Ask({0x00, 0x02}), Good({{0x00, 0x02, 0x00, 0x00, 0x02, 0x0C}}));
}

TEST_F(AdapterTest, BadFrameFailsItsChecksum) {
  adapter.SendBadFrame();
  adapter.SendBadFrame({0xA1, 0x84, 0x02});
  adapter.SendReport({0xA1, 0x84, 0x02});
  std::vector<Frame> frames = Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frames[0].bad);
  EXPECT_TRUE(frames[1].bad);
  EXPECT_EQ(frames[2], (Frame{{0xA1, 0x84, 0x02}, false}));
}

TEST_F(AdapterTest, LogsDriverCallsWithArguments) {
  ASSERT_EQ(d2xx.Close(h), kFtOk);
  adapter.ClearLogs();
  std::uint32_t count = 0;
  char name[] = "Velmar adapter";
  d2xx.ListDevices(kFtListNumberOnly, &count);
  d2xx.OpenEx(name, kFtOpenByDescription, &h);
  d2xx.SetBaudRate(h, 19200);
  d2xx.SetDataCharacteristics(h, kFtBits8, kFtStopBits1, kFtParityNone);
  d2xx.SetFlowControl(h, kFtFlowNone, 0x11, 0x13);
  d2xx.ResetDevice(h);
  d2xx.SetTimeouts(h, 100, 100);
  d2xx.GetQueueStatus(h, &count);
  testing::WriteFrame(d2xx, h, {0xF5, 0x01});
  std::uint8_t b;
  d2xx.Read(h, &b, 1, &count);
  d2xx.Close(h);
  std::vector<std::string> texts;
  for (const DriverCall& c : adapter.Calls()) texts.push_back(c.text);
  EXPECT_THAT(texts, ElementsAre("ListDevices 0x80000000", "OpenEx \"Velmar adapter\" 2",
                                 "SetBaudRate 19200", "SetDataCharacteristics 8 0 0",
                                 "SetFlowControl 0 0x11 0x13", "ResetDevice",
                                 "SetTimeouts 100 100", "GetQueueStatus", "Write 0F0FF5010A0400",
                                 "Read 1", "Close"));
  EXPECT_EQ(adapter.Calls()[2].handle, h);

  adapter.ClearLogs();
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < VirtualAdapter::kMaxCalls + 10; ++i) d2xx.GetQueueStatus(h, &n);
  d2xx.SetBaudRate(h, 9600);
  std::vector<DriverCall> calls = adapter.Calls();
  EXPECT_EQ(calls.size(), VirtualAdapter::kMaxCalls) << "the log keeps the latest calls";
  EXPECT_EQ(calls.back().text, "SetBaudRate 9600");
  EXPECT_EQ(calls.back().status, kFtInvalidHandle);
}

TEST_F(AdapterTest, OtherListFlagsAndTheNoHandleAreRefused) {
  std::uint32_t n = 7;
  EXPECT_EQ(d2xx.ListDevices(0x40000000, &n), kFtNotSupported);
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(d2xx.GetQueueStatus(kNoHandle, &n), kFtInvalidHandle);
}

// Wire model: what GetQueueStatus shows at each moment after a report.
struct WireCase {
  const char* name;
  bool pacing, latency;
  std::size_t payload_len;  // bytes of 0x20: no escaping
  std::vector<std::pair<std::uint32_t, std::uint32_t>> visible;  // ms after sending, bytes queued
};

class WireModelTest : public AdapterTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(WireModelTest, BytesReachThePcOnTime) {
  const WireCase& c = GetParam();
  adapter.SetPacing(c.pacing);
  adapter.SetLatencyTimer(c.latency);
  const std::uint32_t start = 1000;
  clock.Set(start);
  adapter.SendReport(Bytes(c.payload_len, 0x20));
  for (auto [ms, bytes] : c.visible) {
    clock.Set(start + ms);
    EXPECT_EQ(Queued(), bytes) << c.name << " at " << ms << " ms";
  }
}

// A 3-byte payload is a 7-byte frame, a 70-byte one 74 bytes. At 19200 baud
// byte k is through after k x 0.521 ms; the chip passes bytes on at 62 or
// 16 ms after the first of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireModelTest,
    ::testing::Values(
        WireCase{"immediate", false, false, 3, {{0, 7}}},
        WireCase{"pacing", true, false, 3, {{0, 0}, {1, 1}, {2, 3}, {3, 5}, {4, 7}}},
        WireCase{"latency", false, true, 3, {{0, 0}, {15, 0}, {16, 7}}},
        WireCase{"latency, full packet", false, true, 70, {{0, 62}, {15, 62}, {16, 74}}},
        WireCase{"pacing and latency",
                 true,
                 true,
                 70,
                 {{16, 0}, {17, 31}, {32, 31}, {33, 62}, {48, 62}, {49, 74}}}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(AdapterTest, PacedReplyFollowsTheCommandOnTheLine) {
  adapter.SetPacing(true);
  clock.Set(0);
  // The command is acted on when its end marker is through (6 bytes, 3.1 ms);
  // the 8 bytes of the reply follow at 0.52 ms each.
  Send({0xF5, 0x01});
  clock.Set(3);
  EXPECT_EQ(Queued(), 0u);
  clock.Set(6);
  EXPECT_EQ(Queued(), 5u);
  clock.Set(8);
  EXPECT_EQ(Queued(), 8u);
}

TEST_F(AdapterTest, LatencyTimerShapesTheWireModelAndIsTheChipsOwnAtEveryOpen) {
  std::uint8_t ms = 0;
  ASSERT_EQ(d2xx.GetLatencyTimer(h, &ms), kFtOk);
  EXPECT_EQ(ms, kLatencyMs);
  EXPECT_EQ(d2xx.SetLatencyTimer(h, 1), kFtInvalidParameter) << "2 to 255 ms";
  ASSERT_EQ(d2xx.SetLatencyTimer(h, 2), kFtOk);
  ASSERT_EQ(d2xx.GetLatencyTimer(h, &ms), kFtOk);
  EXPECT_EQ(ms, 2);

  adapter.SetLatencyTimer(true);
  clock.Set(100);
  adapter.SendReport({0xA3, 0x01});
  clock.Set(101);
  EXPECT_EQ(Queued(), 0u);
  clock.Set(102);
  EXPECT_EQ(Queued(), 6u) << "passed on 2 ms after the first byte";
  Frames();

  ASSERT_EQ(d2xx.Close(h), kFtOk);
  EXPECT_EQ(d2xx.SetLatencyTimer(h, 2), kFtInvalidHandle);
  Open();
  ASSERT_EQ(d2xx.GetLatencyTimer(h, &ms), kFtOk);
  EXPECT_EQ(ms, kLatencyMs);
}

TEST_F(AdapterTest, ReceiveWaitEndsWhenTheWireModelBringsBytes) {
  std::uint32_t arrived = 99;
  ASSERT_EQ(adapter.WaitRxEvent(h, 0, 0, &arrived), kFtOk);
  EXPECT_EQ(arrived, 0u) << "nothing arrived: the wait runs out";
  adapter.SendReport({0xA3, 0x01});
  ASSERT_EQ(adapter.WaitRxEvent(h, 0, 1000, &arrived), kFtOk);
  EXPECT_EQ(arrived, 6u);
  Frames();
  EXPECT_EQ(adapter.WaitRxEvent(h, 6, 0, &arrived), kFtOk);
  EXPECT_EQ(arrived, 6u) << "the count is of arrivals, not of what waits unread";

  // On the line, bytes arrive as the clock moves.
  adapter.SetPacing(true);
  clock.Set(200);
  adapter.SendReport({0xA3, 0x02});
  ASSERT_EQ(adapter.WaitRxEvent(h, 6, 0, &arrived), kFtOk);
  EXPECT_EQ(arrived, 6u);
  clock.Set(204);
  ASSERT_EQ(adapter.WaitRxEvent(h, 6, 1000, &arrived), kFtOk);
  EXPECT_EQ(arrived, 12u);

  ASSERT_EQ(d2xx.Close(h), kFtOk);
  EXPECT_EQ(adapter.WaitRxEvent(h, 12, 1000, &arrived), kFtInvalidHandle);
}

TEST(AdapterEventTest, TheDriversEventIsSetForEachArrival) {
  VirtualAdapter adapter;  // system clock
  adapter.SetPacing(true);
  RxEventD2xx d2xx(adapter);
  const FtHandle h = OpenAdapter(d2xx);
  ASSERT_NE(h, kNoHandle);
  std::unique_ptr<DriverEvent> event = d2xx.MakeEvent();
  EXPECT_EQ(d2xx.SetEventNotification(h, kFtEventRxChar, nullptr), kFtInvalidParameter);
  ASSERT_EQ(d2xx.SetEventNotification(h, kFtEventRxChar, event.get()), kFtOk);
  for (std::uint8_t n = 1; n <= 3; ++n) {
    adapter.SendReport({0xA3, n});
    // Each wake finds more bytes queued; the frame is whole after a few.
    std::uint32_t queued = 0;
    for (int wakes = 0; queued < 6 && wakes < 20; ++wakes) {
      ASSERT_TRUE(event->Wait(5000)) << "report " << int{n};
      ASSERT_EQ(d2xx.GetQueueStatus(h, &queued), kFtOk);
    }
    EXPECT_EQ(testing::ReadQueued(d2xx, h), Good({{0xA3, n}}));
  }
  // Disarmed: the next report sets nothing.
  ASSERT_EQ(d2xx.SetEventNotification(h, 0, nullptr), kFtOk);
  event->Wait(0);
  adapter.SendReport({0xA3, 0x06});
  std::uint32_t arrived = 0;
  for (int i = 0; i < 50 && arrived < 24; ++i)
    ASSERT_EQ(adapter.WaitRxEvent(h, arrived, 100, &arrived), kFtOk);
  EXPECT_EQ(arrived, 24u);
  EXPECT_FALSE(event->Wait(0));
  EXPECT_EQ(d2xx.Close(h), kFtOk);
}

// A link-like thread polls and answers while the test thread scripts reports.
TEST(AdapterThreadTest, ScriptingWhileTheLinkThreadPolls) {
  VirtualAdapter adapter;  // system clock
  adapter.SetPacing(true);
  RxEventD2xx d2xx(adapter);
  const FtHandle h = OpenAdapter(d2xx);
  ASSERT_NE(h, kNoHandle);
  std::atomic<bool> stop{false};
  std::thread link([&] {
    while (!stop) {
      // Long enough that a loaded machine never cuts a frame in half (its
      // bytes would be lost with it); the stop waits for one such wait.
      std::optional<Frame> f = testing::ReadFrameWithin(d2xx, h, std::chrono::milliseconds(500));
      if (f && !f->bad && f->payload.size() == 2) testing::WriteFrame(d2xx, h, {0xF0, f->payload[1]});
    }
  });
  Bytes expected;
  for (std::uint8_t n = 0; n < 40; ++n) {
    adapter.SendReport({0xA3, n});
    expected.push_back(n);
  }
  bool all = adapter.WaitReceived(expected.size(), std::chrono::seconds(10));
  stop = true;
  link.join();
  EXPECT_TRUE(all);
  EXPECT_EQ(adapter.Beeps(), expected);
}

TEST(AdapterClockTest, TickWrapDoesNotStallTheLine) {
  ManualClock clock(0xFFFFFFF0u);
  VirtualAdapter adapter(clock);
  RxEventD2xx d2xx(adapter);
  const FtHandle h = OpenAdapter(d2xx);
  ASSERT_NE(h, kNoHandle);
  adapter.SetLatencyTimer(true);
  adapter.SendReport({0xA3, 0x01});
  clock.Set(0x00000010u);  // 32 ms later, across the wrap
  std::uint32_t n = 0;
  ASSERT_EQ(d2xx.GetQueueStatus(h, &n), kFtOk);
  EXPECT_EQ(n, 6u);
}

}  // namespace
}  // namespace velmar::sim
