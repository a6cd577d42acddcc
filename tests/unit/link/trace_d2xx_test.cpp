#include "link/trace_d2xx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "link/hex.h"
#include "link/trace_file.h"
#include "link/tray_hand_over.h"
#include "link/usb_thread.h"
#include "sim/virtual_adapter.h"
#include "tests/unit/link/trace_lines.h"
#include "tests/unit/sim/sim_test_util.h"

namespace velmar {
namespace {

using sim::Bytes;
using sim::testing::ManualClock;
using sim::testing::PcFrame;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A port that answers as the test sets it up: each Read hands out the next
// chunk (up to what was asked), each Write the next scripted outcome (all
// of it, with the port's status, by default).
class ScriptPort final : public D2xx {
 public:
  struct WriteOutcome {
    FtStatus status;
    std::uint32_t written;
  };
  FtStatus status = kFtOk;  // of every call but Read and Write
  std::uint32_t devices = 1, queued = 0;
  std::uint8_t latency = 16;
  std::deque<Bytes> reads;
  FtStatus read_status = kFtOk;
  std::deque<WriteOutcome> writes;
  Bytes wire;  // the bytes that went, as the port took them

  FtStatus ListDevices(std::uint32_t, std::uint32_t* count) override {
    if (status == kFtOk) *count = devices;
    return status;
  }
  FtStatus OpenEx(std::string_view, std::uint32_t, FtHandle* handle) override {
    if (status == kFtOk) *handle = 1;
    return status;
  }
  FtStatus SetBaudRate(FtHandle, std::uint32_t) override { return status; }
  FtStatus SetDataCharacteristics(FtHandle, std::uint8_t, std::uint8_t, std::uint8_t) override { return status; }
  FtStatus SetFlowControl(FtHandle, std::uint16_t, std::uint8_t, std::uint8_t) override { return status; }
  FtStatus ResetDevice(FtHandle) override { return status; }
  FtStatus SetTimeouts(FtHandle, std::uint32_t, std::uint32_t) override { return status; }
  FtStatus GetQueueStatus(FtHandle, std::uint32_t* rx_bytes) override {
    if (status == kFtOk) *rx_bytes = queued;
    return status;
  }
  FtStatus Read(FtHandle, std::uint8_t* buffer, std::uint32_t to_read, std::uint32_t* returned) override {
    if (read_status != kFtOk) return read_status;
    *returned = 0;
    if (reads.empty()) return kFtOk;
    Bytes& chunk = reads.front();
    while (*returned < to_read && !chunk.empty()) {
      buffer[(*returned)++] = chunk.front();
      chunk.erase(chunk.begin());
    }
    if (chunk.empty()) reads.pop_front();
    return kFtOk;
  }
  FtStatus Write(FtHandle, const std::uint8_t* data, std::uint32_t len, std::uint32_t* written) override {
    WriteOutcome o{status, status == kFtOk ? len : 0};
    if (!writes.empty()) {
      o = writes.front();
      writes.pop_front();
    }
    *written = o.written;
    wire.insert(wire.end(), data, data + std::min(o.written, len));
    return o.status;
  }
  FtStatus Close(FtHandle) override { return status; }
  FtStatus SetLatencyTimer(FtHandle, std::uint8_t) override { return status; }
  FtStatus GetLatencyTimer(FtHandle, std::uint8_t* ms) override {
    if (status == kFtOk) *ms = latency;
    return status;
  }
  FtStatus SetEventNotification(FtHandle, std::uint32_t, DriverEvent*) override { return status; }
  FtStatus WaitRxEvent(FtHandle, std::uint32_t seen, std::uint32_t, std::uint32_t* arrived) override {
    if (status == kFtOk) *arrived = seen + queued;
    return status;
  }
};

// The frame as the adapter sends it: no trailer byte.
Bytes AdapterFrame(const Bytes& payload) {
  Bytes wire = PcFrame(payload);
  wire.pop_back();
  return wire;
}

class TraceTest : public ::testing::Test {
 protected:
  TraceTest() {
    auto sink = std::make_unique<TraceLines>();
    sink_ = sink.get();
    trace_ = std::make_unique<TraceD2xx>(port_, std::move(sink), clock_);
  }

  void Write(const Bytes& bytes) {
    std::uint32_t written = 0;
    trace_->Write(1, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
  }
  // Reads as the link does, after the bytes were put in the chunks given.
  void ReadChunks(const std::vector<Bytes>& chunks, std::uint32_t to_read) {
    port_.reads.assign(chunks.begin(), chunks.end());
    std::uint8_t buffer[600];
    std::uint32_t got = 0;
    while (!port_.reads.empty()) trace_->Read(1, buffer, to_read, &got);
  }
  // The frame lines among those written.
  std::vector<std::string> Frames() {
    std::vector<std::string> frames;
    for (const std::string& l : sink_->Take()) {
      if (l.rfind("→", 0) == 0 || l.rfind("←", 0) == 0) frames.push_back(l);
    }
    return frames;
  }

  ManualClock clock_{5000};
  ScriptPort port_;
  TraceLines* sink_;
  std::unique_ptr<TraceD2xx> trace_;
};

// The count of repeated polls carries the time of the last one.
TEST_F(TraceTest, EachLineStartsWithTheMillisecondsSinceTheTraceBegan) {
  std::uint32_t count = 0;
  trace_->ListDevices(kFtListNumberOnly, &count);
  clock_.Set(5010);
  trace_->ListDevices(kFtListNumberOnly, &count);
  clock_.Set(5000 + 1234567);
  trace_->ResetDevice(1);
  EXPECT_THAT(sink_->Lines(), ElementsAre("       0 ms  ListDevices() -> FT_OK, 1 device",
                                          "      10 ms    (the same 1 more time)",
                                          " 1234567 ms  ResetDevice(1) -> FT_OK"));
}

// Every call, with its arguments, its status and what it gave back.
TEST_F(TraceTest, EveryCallIsWrittenWithItsArgumentsAndOutcome) {
  struct Case {
    std::function<void(D2xx&)> call;
    std::string ok, failed;  // the line when the port answers FT_OK, and FT_IO_ERROR
  };
  std::uint32_t n = 0;
  std::uint8_t ms = 0;
  std::uint8_t byte = 0;
  const std::uint8_t poll[] = {0xF5, 0x01};
  const std::vector<Case> cases = {
      {[&](D2xx& d) { d.ListDevices(kFtListNumberOnly, &n); }, "ListDevices() -> FT_OK, 1 device",
       "ListDevices() -> FT_IO_ERROR (4)"},
      {[&](D2xx& d) {
         FtHandle h;
         d.OpenEx(kAdapterDescription, kFtOpenByDescription, &h);
       },
       "OpenEx(\"Velmar adapter\", by description) -> FT_OK, handle 1",
       "OpenEx(\"Velmar adapter\", by description) -> FT_IO_ERROR (4)"},
      {[&](D2xx& d) { d.SetBaudRate(1, 19200); }, "SetBaudRate(1, 19200) -> FT_OK",
       "SetBaudRate(1, 19200) -> FT_IO_ERROR (4)"},
      {[&](D2xx& d) { d.SetDataCharacteristics(1, kFtBits8, kFtStopBits1, kFtParityNone); },
       "SetDataCharacteristics(1, 8 bits, stop bits 0, parity 0) -> FT_OK",
       "SetDataCharacteristics(1, 8 bits, stop bits 0, parity 0) -> FT_IO_ERROR (4)"},
      {[&](D2xx& d) { d.SetFlowControl(1, kFtFlowNone, 0x11, 0x13); },
       "SetFlowControl(1, 0, XON 11, XOFF 13) -> FT_OK", "SetFlowControl(1, 0, XON 11, XOFF 13) -> FT_IO_ERROR (4)"},
      {[&](D2xx& d) { d.ResetDevice(1); }, "ResetDevice(1) -> FT_OK", "ResetDevice(1) -> FT_IO_ERROR (4)"},
      {[&](D2xx& d) { d.SetTimeouts(1, 100, 100); }, "SetTimeouts(1, read 100 ms, write 100 ms) -> FT_OK",
       "SetTimeouts(1, read 100 ms, write 100 ms) -> FT_IO_ERROR (4)"},
      {[&](D2xx& d) { d.GetQueueStatus(1, &n); }, "GetQueueStatus(1) -> FT_OK, 0 bytes",
       "GetQueueStatus(1) -> FT_IO_ERROR (4)"},
      {[&](D2xx& d) { d.GetLatencyTimer(1, &ms); }, "GetLatencyTimer(1) -> FT_OK, 16 ms",
       "GetLatencyTimer(1) -> FT_IO_ERROR (4)"},
      {[&](D2xx& d) { d.SetLatencyTimer(1, 2); }, "SetLatencyTimer(1, 2 ms) -> FT_OK",
       "SetLatencyTimer(1, 2 ms) -> FT_IO_ERROR (4)"},
      {[&](D2xx& d) { d.SetEventNotification(1, kFtEventRxChar, nullptr); },
       "SetEventNotification(1, mask 1) -> FT_OK", "SetEventNotification(1, mask 1) -> FT_IO_ERROR (4)"},
      {[&](D2xx& d) { d.WaitRxEvent(1, 7, 100, &n); }, "WaitRxEvent(1, seen 7, 100 ms) -> FT_OK, 7 arrived",
       "WaitRxEvent(1, seen 7, 100 ms) -> FT_IO_ERROR (4)"},
      {[&](D2xx& d) { d.Close(1); }, "Close(1) -> FT_OK", "Close(1) -> FT_IO_ERROR (4)"},
      {[&](D2xx& d) { d.Read(1, &byte, 1, &n); }, "Read(1, 1) -> FT_OK, 0 bytes", "Read(1, 1) -> FT_IO_ERROR (4)"},
      {[&](D2xx& d) { d.Write(1, poll, 2, &n); }, "Write(1, 2 bytes: F5 01) -> FT_OK, 2 written",
       "Write(1, 2 bytes: F5 01) -> FT_IO_ERROR (4), 0 written"},
  };
  for (const Case& c : cases) {
    port_.status = port_.read_status = kFtOk;
    c.call(*trace_);
    port_.status = port_.read_status = kFtIoError;
    c.call(*trace_);
    EXPECT_THAT(sink_->Take(), ElementsAre(c.ok, c.failed));
  }
}

TEST_F(TraceTest, StatusesAreNamed) {
  EXPECT_EQ(StatusName(kFtDeviceNotOpened), "FT_DEVICE_NOT_OPENED (3)");
  EXPECT_EQ(StatusName(kFtNotSupported), "FT_NOT_SUPPORTED (17)");
  EXPECT_EQ(StatusName(kFtDriverMissing), "no driver");
  EXPECT_EQ(StatusName(99), "status 99");
}

TEST_F(TraceTest, TheBytesReadAndWrittenAreShown) {
  port_.writes = {{kFtOk, 3}};
  Write({0x0F, 0x0F, 0xF5, 0x01, 0x0A, 0x04, 0x00});
  ReadChunks({{0x0F, 0x0F, 0xAF}}, 8);
  EXPECT_THAT(sink_->Take(), ElementsAre("Write(1, 7 bytes: 0F 0F F5 01 0A 04 00) -> FT_OK, 3 written",
                                         "Read(1, 8) -> FT_OK, 3 bytes: 0F 0F AF"));
}

TEST_F(TraceTest, FramesAreDecodedInBothDirections) {
  Write(PcFrame({0xF5, 0x01}));
  ReadChunks({AdapterFrame({0xAF, 0x02, 0x0C, 0x62})}, 1);
  // An escaped byte and an empty frame.
  Write(PcFrame({0x04, 0x05, 0x0F}));
  ReadChunks({{0x0F, 0x0F, 0x04}}, 1);
  EXPECT_THAT(Frames(), ElementsAre("→ F5 01", "← AF 02 0C 62", "→ 04 05 0F", "← (empty frame)"));
}

TEST_F(TraceTest, AFrameAfterTheCallThatCompletedIt) {
  const Bytes report = AdapterFrame({0xAF, 0x02, 0x0C, 0x62});
  const Bytes first(report.begin(), report.begin() + 4), rest(report.begin() + 4, report.end());
  ReadChunks({first, rest}, 64);
  EXPECT_THAT(sink_->Take(), ElementsAre("Read(1, 64) -> FT_OK, 4 bytes: " + HexBytes(first),
                                         "Read(1, 64) -> FT_OK, 4 bytes: " + HexBytes(rest),
                                         "← AF 02 0C 62"));
}

TEST_F(TraceTest, BadFramesAreMarked) {
  Bytes bad = AdapterFrame({0xAF, 0x02, 0x0C, 0x62});
  bad[bad.size() - 2] ^= 1;  // the checksum
  Bytes overrun = {0x0F, 0x0F};
  overrun.insert(overrun.end(), kMaxPayload + 2, 0x41);
  // Bytes outside frames are skipped; a good frame after the bad ones is decoded.
  ReadChunks({{0x00, 0x42}, bad, overrun, AdapterFrame({0xA0, 0x10, 0x20})}, 1000);
  EXPECT_THAT(Frames(), ElementsAre("← bad frame, checksum wrong: AF 02 0C 62 " + Hex2(bad[bad.size() - 2]),
                                    "← bad frame, longer than 250 bytes", "← A0 10 20"));
}

// The frame decoded from what went, not from what was handed over: a cut
// write leaves the adapter's decoder inside the frame, and the bytes that
// bring it back to rest end that frame as a bad one.
TEST_F(TraceTest, APartialWriteDecodesWhatWent) {
  for (FtStatus cut_status : {kFtOk, kFtOtherError}) {
    SCOPED_TRACE(cut_status);
    port_.writes = {{cut_status, 3}};
    Write(PcFrame({0xF5, 0x01}));
    EXPECT_THAT(Frames(), IsEmpty());
    Bytes next = {0x04};  // F5 alone does not sum to 0
    const Bytes frame = PcFrame({0xF5, 0x01});
    next.insert(next.end(), frame.begin(), frame.end());
    Write(next);
    EXPECT_THAT(Frames(), ElementsAre("→ bad frame, checksum wrong: F5", "→ F5 01"));
  }
  // A count above the length is taken as the length.
  port_.writes = {{kFtOk, 99}};
  Write(PcFrame({0xF5, 0x01}));
  EXPECT_THAT(Frames(), ElementsAre("→ F5 01"));
}

TEST_F(TraceTest, AFailedReadAddsNoBytesToTheFrame) {
  const Bytes report = AdapterFrame({0xAF, 0x02, 0x0C, 0x62});
  ReadChunks({Bytes(report.begin(), report.begin() + 4)}, 64);
  port_.read_status = kFtIoError;
  port_.reads = {{0x55}};
  std::uint8_t buffer[8] = {0x55};
  std::uint32_t got = 1;  // a driver's failure may leave the count as it was
  trace_->Read(1, buffer, 1, &got);
  port_.read_status = kFtOk;
  ReadChunks({Bytes(report.begin() + 4, report.end())}, 64);
  EXPECT_THAT(Frames(), ElementsAre("← AF 02 0C 62"));
}

// What was read of a frame when the adapter closes or is reset never joins
// the bytes read after it.
TEST_F(TraceTest, AFrameCutByACloseOrResetIsMarked) {
  const Bytes report = AdapterFrame({0xAF, 0x02, 0x0C, 0x62});
  for (const auto& [end, line] : std::vector<std::pair<std::function<void()>, std::string>>{
           {[&] { trace_->Close(1); }, "← bad frame, cut off by the close: AF 02"},
           {[&] { trace_->ResetDevice(1); }, "← bad frame, cut off by the reset: AF 02"},
       }) {
    ReadChunks({Bytes(report.begin(), report.begin() + 4)}, 64);
    end();
    ReadChunks({Bytes(report.begin() + 4, report.end())}, 64);
    EXPECT_THAT(Frames(), ElementsAre(line));
  }
}

TEST_F(TraceTest, RepeatedPollsAreCountedAndTheCountWritten) {
  std::uint32_t n = 0;
  for (int i = 0; i < 5; ++i) trace_->GetQueueStatus(1, &n);
  port_.queued = 1;
  trace_->GetQueueStatus(1, &n);
  trace_->GetQueueStatus(1, &n);
  trace_->ResetDevice(1);
  // A call between two like polls: both are written.
  trace_->GetQueueStatus(1, &n);
  EXPECT_THAT(sink_->Take(), ElementsAre("GetQueueStatus(1) -> FT_OK, 0 bytes", "  (the same 4 more times)",
                                         "GetQueueStatus(1) -> FT_OK, 1 byte", "  (the same 1 more time)",
                                         "ResetDevice(1) -> FT_OK", "GetQueueStatus(1) -> FT_OK, 1 byte"));
  // A poll that never changes still shows, once every kRepeatsPerLine.
  port_.devices = 0;
  for (std::uint32_t i = 0; i < 1 + 2 * TraceD2xx::kRepeatsPerLine; ++i) trace_->ListDevices(kFtListNumberOnly, &n);
  const std::string count = "  (the same " + std::to_string(TraceD2xx::kRepeatsPerLine) + " more times)";
  EXPECT_THAT(sink_->Take(), ElementsAre("ListDevices() -> FT_OK, 0 devices", count, count));
}

// The link over the virtual adapter, traced: what goes on the wire and what
// the link reads are the same as without the trace, and the trace shows the
// version poll and its answer.
TEST(TraceLink, TheLinkThroughATraceWorksAsWithoutAndShowsTheFrames) {
  sim::VirtualAdapter adapter;
  auto owned = std::make_unique<TraceLines>();
  TraceLines* sink = owned.get();
  TraceD2xx trace(adapter, std::move(owned));
  std::mutex ui;
  std::vector<Bytes> frames;
  std::shared_ptr<USBThread> link;
  std::shared_ptr<TrayHandOver> hand_over;
  USBThread::Options options;
  options.d2xx = &trace;
  hand_over = std::make_shared<TrayHandOver>(
      [&](const std::function<void()>& fn) {
        std::lock_guard<std::mutex> lock(ui);
        fn();
      },
      [&] { frames.emplace_back(hand_over->RxFrame().begin(), hand_over->RxFrame().begin() + 4); });
  link = USBThread::Create(hand_over, options);
  link->Resume();
  link->SetLinkEnabled(true);
  auto has = [&](const std::string& text) {
    for (const std::string& l : sink->Lines()) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(sim::testing::WaitFor([&] { return link->LinkOpen() && has("SetTimeouts("); }));
  const std::uint8_t poll[] = {0xF5, 0x01};
  {
    std::lock_guard<std::mutex> lock(ui);
    ASSERT_TRUE(link->Send(poll, sizeof poll));
  }
  // The trace shows the reply before the link hands it over: the wait is
  // for the hand-over itself.
  ASSERT_TRUE(sim::testing::WaitFor([&] {
    std::lock_guard<std::mutex> lock(ui);
    return !frames.empty();
  }));
  link->Terminate();
  EXPECT_TRUE(link->WaitEnded(2000));
  EXPECT_THAT(adapter.Received(), ElementsAre(Bytes{0xF5, 0x01}));
  std::lock_guard<std::mutex> lock(ui);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][0], 0xAF);
  EXPECT_TRUE(has("OpenEx(\"Velmar adapter\", by description) -> FT_OK, handle "));
  EXPECT_TRUE(has("→ F5 01"));
  EXPECT_TRUE(has("← " + HexBytes(frames[0].data(), 4)));
}

// The environment variable, read as a program reads it at start.
class TraceFileTest : public ::testing::Test {
 protected:
  static void SetVariable(const char* value) {
#ifdef _WIN32
    _putenv_s(kTraceVariable, value);
#else
    setenv(kTraceVariable, value, 1);
#endif
  }
  void TearDown() override {
    SetVariable("");
    std::remove(path_.c_str());
  }
  std::unique_ptr<TraceD2xx> Open() {
    return OpenTrace(port_, "velmar-test", [this](const std::string& why) { complaints_.push_back(why); });
  }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const std::string path_ = ::testing::TempDir() + "velmar-trace-test.txt";
  ScriptPort port_;
  std::vector<std::string> complaints_;
};

TEST_F(TraceFileTest, UnsetOrEmptyIsNoTrace) {
  SetVariable("");
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(&TraceIfAsked(port_, "velmar-test", [this](const std::string& why) { complaints_.push_back(why); }),
            &port_);
  EXPECT_THAT(complaints_, IsEmpty());
}

TEST_F(TraceFileTest, AFileThatCannotBeOpenedIsToldOnceAndNotTraced) {
  const std::string bad = ::testing::TempDir() + "no-such-folder/trace.txt";
  SetVariable(bad.c_str());
  EXPECT_EQ(&TraceIfAsked(port_, "velmar-test", [this](const std::string& why) { complaints_.push_back(why); }),
            &port_);
  ASSERT_EQ(complaints_.size(), 1u);
  EXPECT_THAT(complaints_[0], HasSubstr("cannot open the trace file " + bad));
}

TEST_F(TraceFileTest, TheTraceIsAppendedUnderAHeadingAndWrittenThroughAtOnce) {
  {
    std::ofstream(path_) << "an earlier trace\n";
  }
  SetVariable(path_.c_str());
  std::unique_ptr<TraceD2xx> trace = Open();
  ASSERT_NE(trace, nullptr);
  std::uint32_t count = 0;
  trace->ListDevices(kFtListNumberOnly, &count);
  // Read while the trace is still open: nothing waits in a buffer.
  const std::string text = Contents(path_);
  EXPECT_EQ(text.rfind("an earlier trace", 0), 0u) << text;
  EXPECT_THAT(text, HasSubstr("\n== velmar-test trace, started 20"));
  EXPECT_THAT(text, HasSubstr(" UTC)"));
  EXPECT_THAT(text, HasSubstr(" ms  ListDevices() -> FT_OK, 1 device"));
  EXPECT_THAT(complaints_, IsEmpty());
}

}  // namespace
}  // namespace velmar
