#include "link/usb_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <chrono>
#include <thread>
#include <vector>

#include "link/forwarding_d2xx.h"
#include "link/loader_hand_over.h"
#include "link/trace_d2xx.h"
#include "link/tray_hand_over.h"
#include "sim/basic_d2xx.h"
#include "sim/rx_event_d2xx.h"
#include "sim/virtual_adapter.h"
#include "tests/unit/link/trace_lines.h"
#include "tests/unit/sim/sim_test_util.h"

namespace velmar {
namespace {

using sim::Bytes;
using sim::testing::WaitFor;
using namespace std::chrono_literals;

std::vector<std::string> CallTexts(const sim::VirtualAdapter& adapter) {
  std::vector<std::string> texts;
  for (const auto& c : adapter.Calls()) texts.push_back(c.text);
  return texts;
}

// The calls that open and set up the adapter, in order.
const std::vector<std::string> kOpenSequence = {
    "OpenEx \"Velmar adapter\" 2",  "SetBaudRate 19200", "SetDataCharacteristics 8 0 0",
    "SetFlowControl 0 0x11 0x13", "ResetDevice",       "SetTimeouts 100 100",
};

std::size_t CountOpenSequences(const std::vector<std::string>& calls) {
  std::size_t n = 0;
  for (auto it = calls.begin(); it != calls.end(); ++it) {
    if (calls.end() - it < static_cast<std::ptrdiff_t>(kOpenSequence.size())) break;
    if (std::equal(kOpenSequence.begin(), kOpenSequence.end(), it)) ++n;
  }
  return n;
}

// Which program's hand-over a link thread has: the tray service's, which
// starts with LinkEnabled false, or the loader's, which starts with it true.
enum class Program { kTray, kLoader };

// A link thread of either program whose frames are handed over and let be.
std::shared_ptr<USBThread> MakeLink(Program program, USBThread::Options options) {
  options.link_enabled = program == Program::kLoader;
  std::shared_ptr<FrameSink> sink;
  if (program == Program::kTray) {
    sink = std::make_shared<TrayHandOver>(nullptr, nullptr);
  } else {
    sink = std::make_shared<LoaderHandOver>();
  }
  return USBThread::Create(std::move(sink), std::move(options));
}

// LinkOpen is raised once the set-up calls, whose ResetDevice empties the
// receive queue, are made: a test's report goes in once the link is open
// after the set-up of the adapter's opens-th open.
bool WaitSetUp(const USBThread& link, const sim::VirtualAdapter& adapter, std::size_t opens) {
  return WaitFor([&] { return link.LinkOpen() && CountOpenSequences(CallTexts(adapter)) == opens; });
}

// A link thread over the virtual adapter. The "user-interface thread" of the
// tray service's hand-over is a lock held while ThreadMessage runs; the
// handler records each frame and can queue a reply or block until released.
class LinkTest : public ::testing::Test {
 protected:
  // The tray service's thread; enable: its LinkEnabled set once it runs.
  void StartTray(bool enable = true) {
    auto hand_over = std::make_shared<TrayHandOver>(
        [this](const std::function<void()>& fn) {
          std::lock_guard<std::mutex> lock(ui_);
          fn();
        },
        [this] { OnFrame(); });
    tray_ = hand_over.get();
    Start(hand_over, /*link_enabled=*/false);
    if (enable) link_->SetLinkEnabled(true);
  }
  // The loader's thread, which takes the adapter from the start.
  void StartLoader() {
    auto hand_over = std::make_shared<LoaderHandOver>(on_frame_ready_);
    loader_ = hand_over.get();
    Start(hand_over, /*link_enabled=*/true);
  }
  void Start(std::shared_ptr<FrameSink> hand_over, bool link_enabled) {
    USBThread::Options options;
    options.d2xx = &d2xx_;
    options.link_enabled = link_enabled;
    link_ = USBThread::Create(std::move(hand_over), options);
    link_->Resume();
  }

  void TearDown() override {
    if (link_) {
      link_->Terminate();
      EXPECT_TRUE(link_->WaitEnded(2000));
    }
  }

  void OnFrame() {
    const RxFrameBuffer& f = tray_->RxFrame();
    std::unique_lock<std::mutex> lock(frames_mutex_);
    frames_.push_back(Bytes(f.begin(), f.end()));
    received_when_handled_.push_back(adapter_.Received().size());
    frames_cv_.notify_all();
    if (reply_) link_->Send(reply_->data(), reply_->size());
    frames_cv_.wait(lock, [this] { return !hold_; });
  }

  std::size_t FrameCount() {
    std::lock_guard<std::mutex> lock(frames_mutex_);
    return frames_.size();
  }

  Bytes Frame(std::size_t i) {
    std::lock_guard<std::mutex> lock(frames_mutex_);
    return frames_.at(i);
  }

  void Hold(bool hold) {
    std::lock_guard<std::mutex> lock(frames_mutex_);
    hold_ = hold;
    frames_cv_.notify_all();
  }

  // Open, with its set-up calls made.
  bool Open() {
    return WaitFor([this] { return link_->LinkOpen() && sim::testing::LineSetUp(adapter_); });
  }

  sim::VirtualAdapter adapter_;
  sim::RxEventD2xx d2xx_{adapter_};
  std::shared_ptr<USBThread> link_;
  // The hand-over of the thread started, owned by it.
  TrayHandOver* tray_ = nullptr;
  LoaderHandOver* loader_ = nullptr;
  std::mutex ui_;
  std::mutex frames_mutex_;
  std::condition_variable frames_cv_;
  std::vector<Bytes> frames_;
  std::vector<std::size_t> received_when_handled_;
  std::optional<Bytes> reply_;
  bool hold_ = false;
  std::function<void()> on_frame_ready_;  // loader: set before Start
};

TEST_F(LinkTest, WaitsForAdapterThenOpensWithFullSetUp) {
  adapter_.Unplug();
  StartTray();
  std::this_thread::sleep_for(60ms);
  EXPECT_FALSE(link_->LinkOpen());
  auto calls = CallTexts(adapter_);
  ASSERT_FALSE(calls.empty());
  EXPECT_TRUE(std::all_of(calls.begin(), calls.end(),
                          [](const std::string& c) { return c == "ListDevices 0x80000000"; }))
      << "only the device list is polled while nothing is attached";

  adapter_.Replug();
  ASSERT_TRUE(Open());
  EXPECT_EQ(CountOpenSequences(CallTexts(adapter_)), 1u);

  // The version poll is answered and handed over.
  const std::uint8_t poll[] = {0xF5, 0x01};
  ASSERT_TRUE(link_->Send(poll, 2));
  ASSERT_TRUE(WaitFor([this] { return FrameCount() == 1; }));
  const Bytes frame = Frame(0);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), (Bytes{0xAF, 0x02, 0x0C, 0x62, 0xE1, 0}));
  EXPECT_EQ(adapter_.Received(), (std::vector<Bytes>{{0xF5, 0x01}}));
  EXPECT_FALSE(link_->TxRequest());
}

TEST_F(LinkTest, BadChecksumClosesAndReopensWithFullSetUp) {
  StartTray();
  ASSERT_TRUE(Open());
  adapter_.SendBadFrame({0xA3, 0x01});
  ASSERT_TRUE(WaitFor([this] { return CountOpenSequences(CallTexts(adapter_)) == 2; }));
  ASSERT_TRUE(Open());
  auto calls = CallTexts(adapter_);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Close"), calls.end());
  EXPECT_EQ(FrameCount(), 0u) << "the bad frame is not handed on";

  adapter_.SendReport({0xA3, 0x02});
  ASSERT_TRUE(WaitFor([this] { return FrameCount() == 1; }));
  EXPECT_EQ(Frame(0)[1], 0x02);
}

TEST_F(LinkTest, BodyTooLongForRxFrameIsDroppedLikeABadChecksum) {
  StartTray();
  ASSERT_TRUE(Open());
  // A start marker and 300 body bytes with no end marker in reach.
  Bytes wire{0x0F, 0x0F};
  wire.insert(wire.end(), 300, 0x22);
  wire.push_back(0x04);
  adapter_.SendBytes(wire);
  ASSERT_TRUE(WaitFor([this] { return CountOpenSequences(CallTexts(adapter_)) == 2; }));
  ASSERT_TRUE(Open());
  EXPECT_EQ(FrameCount(), 0u);
  adapter_.SendReport({0xA3, 0x02});
  ASSERT_TRUE(WaitFor([this] { return FrameCount() == 1; }));
}

TEST_F(LinkTest, UnplugWhileOpenPollsAgainAndReopensOnReplug) {
  StartTray();
  ASSERT_TRUE(Open());
  adapter_.Unplug();
  ASSERT_TRUE(WaitFor([this] { return !link_->LinkOpen(); }));
  adapter_.Replug();
  ASSERT_TRUE(Open());
  EXPECT_EQ(CountOpenSequences(CallTexts(adapter_)), 2u);
}

TEST_F(LinkTest, DeviceHeldByAnotherProgramIsTriedAgainUntilItIsFree) {
  adapter_.SetHeld(true);
  StartTray();
  ASSERT_TRUE(WaitFor([this] {
    const auto calls = CallTexts(adapter_);
    return std::count(calls.begin(), calls.end(), kOpenSequence[0]) >= 3;
  })) << "a refused open is tried again";
  EXPECT_FALSE(link_->LinkOpen());
  adapter_.SetHeld(false);
  ASSERT_TRUE(Open());
  const std::uint8_t poll[] = {0xF5, 0x01};
  ASSERT_TRUE(link_->Send(poll, 2));
  ASSERT_TRUE(WaitFor([this] { return FrameCount() == 1; }));
}

// Fails one of the set-up calls, its first `failures` times, with a status
// of the driver's, without passing it on.
class FailingSetUpD2xx final : public ForwardingD2xx {
 public:
  enum class Call { kBaudRate, kDataCharacteristics, kFlowControl, kResetDevice, kTimeouts };
  FailingSetUpD2xx(D2xx& inner, Call call, FtStatus status, int failures)
      : ForwardingD2xx(inner), call_(call), status_(status), left_(failures) {}
  FtStatus SetBaudRate(FtHandle h, std::uint32_t baud) override {
    return Fails(Call::kBaudRate) ? status_ : ForwardingD2xx::SetBaudRate(h, baud);
  }
  FtStatus SetDataCharacteristics(FtHandle h, std::uint8_t w, std::uint8_t s, std::uint8_t p) override {
    return Fails(Call::kDataCharacteristics) ? status_ : ForwardingD2xx::SetDataCharacteristics(h, w, s, p);
  }
  FtStatus SetFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t on, std::uint8_t off) override {
    return Fails(Call::kFlowControl) ? status_ : ForwardingD2xx::SetFlowControl(h, flow, on, off);
  }
  FtStatus ResetDevice(FtHandle h) override {
    return Fails(Call::kResetDevice) ? status_ : ForwardingD2xx::ResetDevice(h);
  }
  FtStatus SetTimeouts(FtHandle h, std::uint32_t r, std::uint32_t w) override {
    return Fails(Call::kTimeouts) ? status_ : ForwardingD2xx::SetTimeouts(h, r, w);
  }
  int left() const { return left_.load(); }

 private:
  bool Fails(Call call) {
    if (call != call_ || left_.load() == 0) return false;
    left_.fetch_sub(1);
    return true;
  }
  const Call call_;
  const FtStatus status_;
  std::atomic<int> left_;
};

// The driver's answers that keep the adapter closed, each told apart, and
// the state following the adapter as it comes and goes.
TEST(LinkStateTest, TellsWhyTheAdapterIsNotOpen) {
  // Refuses the open as for a device of another description.
  struct NotOurs : ForwardingD2xx {
    using ForwardingD2xx::ForwardingD2xx;
    FtStatus OpenEx(std::string_view, std::uint32_t, FtHandle*) override { return kFtDeviceNotFound; }
  };
  // Answers as a binding whose driver is not installed.
  struct NoDriver : ForwardingD2xx {
    using ForwardingD2xx::ForwardingD2xx;
    FtStatus ListDevices(std::uint32_t, std::uint32_t*) override { return kFtDriverMissing; }
  };
  struct Case {
    const char* name;
    std::function<void(sim::VirtualAdapter&)> set_up;
    std::function<std::unique_ptr<D2xx>(D2xx&)> driver;
    LinkState state;
  };
  const auto plain = [](D2xx&) -> std::unique_ptr<D2xx> { return nullptr; };
  const Case cases[] = {
      {"no device listed", [](sim::VirtualAdapter& a) { a.Unplug(); }, plain, LinkState::kNoDevice},
      {"the open refused as not found", [](sim::VirtualAdapter&) {},
       [](D2xx& d) -> std::unique_ptr<D2xx> { return std::make_unique<NotOurs>(d); }, LinkState::kNotFound},
      {"held by another program", [](sim::VirtualAdapter& a) { a.SetHeld(true); }, plain, LinkState::kBusy},
      {"the driver missing", [](sim::VirtualAdapter&) {},
       [](D2xx& d) -> std::unique_ptr<D2xx> { return std::make_unique<NoDriver>(d); }, LinkState::kNoDriver},
      {"the line settings refused", [](sim::VirtualAdapter&) {},
       [](D2xx& d) -> std::unique_ptr<D2xx> {
         return std::make_unique<FailingSetUpD2xx>(d, FailingSetUpD2xx::Call::kBaudRate, kFtIoError, 1 << 30);
       },
       LinkState::kNotFound},
      {"open", [](sim::VirtualAdapter&) {}, plain, LinkState::kOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::VirtualAdapter adapter;
    sim::RxEventD2xx sim_d2xx(adapter);
    std::unique_ptr<D2xx> wrapped = c.driver(sim_d2xx);
    c.set_up(adapter);
    USBThread::Options options;
    options.d2xx = wrapped ? wrapped.get() : &sim_d2xx;
    auto link = MakeLink(Program::kTray, options);
    EXPECT_EQ(link->State(), LinkState::kNoDevice) << "before the first look";
    link->Resume();
    link->SetLinkEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return link->State() == c.state; })) << static_cast<int>(link->State());
    EXPECT_EQ(link->LinkOpen(), c.state == LinkState::kOpen);
    if (c.state == LinkState::kOpen) {
      adapter.Unplug();
      EXPECT_TRUE(WaitFor([&] { return link->State() == LinkState::kNoDevice; }));
      adapter.Replug();
      adapter.SetHeld(true);
      EXPECT_TRUE(WaitFor([&] { return link->State() == LinkState::kBusy; }));
      adapter.SetHeld(false);
      EXPECT_TRUE(WaitFor([&] { return link->State() == LinkState::kOpen; }));
      link->SetLinkEnabled(false);
      EXPECT_TRUE(WaitFor([&] { return link->State() == LinkState::kReleased; })) << "lent out";
      link->SetLinkEnabled(true);
      EXPECT_TRUE(WaitFor([&] { return link->State() == LinkState::kOpen; }));
    }
    link->Terminate();
    EXPECT_TRUE(link->WaitEnded(2000));
  }
}

// A set-up call that fails makes the open a failed one: the handle is
// closed at once, nothing is read or written on it, the link is not open
// and has not counted an open, and the next poll opens afresh, until the
// set-up goes through. The trace names the call that failed.
TEST(LinkSetUp, ASetUpCallThatFailsClosesTheAdapterAndTheNextOpenTriesAgain) {
  using Call = FailingSetUpD2xx::Call;
  struct Case {
    Call call;
    FtStatus status;
    const char* traced;  // how the trace names the call, and its status
    const char* status_name;
  };
  const Case cases[] = {
      {Call::kBaudRate, kFtInvalidBaudRate, "SetBaudRate(", "-> FT_INVALID_BAUD_RATE (7)"},
      {Call::kDataCharacteristics, kFtInvalidParameter, "SetDataCharacteristics(", "-> FT_INVALID_PARAMETER (6)"},
      {Call::kFlowControl, kFtIoError, "SetFlowControl(", "-> FT_IO_ERROR (4)"},
      {Call::kResetDevice, kFtIoError, "ResetDevice(", "-> FT_IO_ERROR (4)"},
      {Call::kTimeouts, kFtIoError, "SetTimeouts(", "-> FT_IO_ERROR (4)"},
  };
  constexpr int kFailures = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.traced);
    sim::VirtualAdapter adapter;
    sim::RxEventD2xx sim_d2xx(adapter);
    FailingSetUpD2xx failing(sim_d2xx, c.call, c.status, kFailures);
    auto owned = std::make_unique<TraceLines>();
    TraceLines* sink = owned.get();
    TraceD2xx trace(failing, std::move(owned));
    USBThread::Options options;
    options.d2xx = &trace;
    auto link = MakeLink(Program::kLoader, options);
    link->Resume();
    ASSERT_TRUE(WaitFor([&] { return link->LinkOpen() && sim::testing::LineSetUp(adapter); }));
    EXPECT_EQ(failing.left(), 0);
    EXPECT_EQ(link->Opens(), 1u) << "the failed opens are not counted";
    EXPECT_EQ(link->State(), LinkState::kOpen);
    link->Terminate();
    ASSERT_TRUE(link->WaitEnded(2000));

    // Each failed open is its set-up up to the failed call, then the close;
    // the one that went through is the whole set-up.
    const std::size_t set_up = static_cast<std::size_t>(c.call) + 1;
    std::vector<std::string> failed_open(kOpenSequence.begin(), kOpenSequence.begin() + set_up);
    failed_open.push_back("Close");
    std::vector<std::string> expected;
    for (int i = 0; i < kFailures; ++i) expected.insert(expected.end(), failed_open.begin(), failed_open.end());
    expected.insert(expected.end(), kOpenSequence.begin(), kOpenSequence.end());
    std::vector<std::string> opening;
    for (const std::string& text : CallTexts(adapter)) {
      if (text.rfind("ListDevices", 0) == 0) continue;
      opening.push_back(text);
      if (opening.size() == expected.size()) break;
    }
    EXPECT_EQ(opening, expected);

    // In the trace each failure is named, and followed by the close.
    const std::vector<std::string> lines = sink->Lines();
    int named = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(c.traced) == std::string::npos || lines[i].find(c.status_name) == std::string::npos) continue;
      ++named;
      ASSERT_LT(i + 1, lines.size());
      EXPECT_NE(lines[i + 1].find("Close("), std::string::npos) << lines[i + 1];
    }
    EXPECT_EQ(named, kFailures);
  }
}

TEST_F(LinkTest, DisabledLinkIsReleasedAtOnceEvenWhenTheAdapterIsSilent) {
  StartTray();
  ASSERT_TRUE(Open());
  // An adapter in its bootloader answers no poll: no frame would ever come.
  adapter_.SetSilent(true);
  link_->SetLinkEnabled(false);
  ASSERT_TRUE(WaitFor([this] { return !link_->LinkOpen(); }, 500ms));
  EXPECT_FALSE(adapter_.open());
  adapter_.SetSilent(false);
  adapter_.SendReport({0xA3, 0x7F});
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(FrameCount(), 0u);
  EXPECT_EQ(CountOpenSequences(CallTexts(adapter_)), 1u) << "not reopened while disabled";

  link_->SetLinkEnabled(true);
  ASSERT_TRUE(Open());
}

TEST_F(LinkTest, DeviceFoundBeforeEnabledIsOpenedOnlyOnceEnabled) {
  StartTray(/*enable=*/false);
  std::this_thread::sleep_for(60ms);
  EXPECT_FALSE(link_->LinkOpen());
  EXPECT_EQ(CountOpenSequences(CallTexts(adapter_)), 0u);
  link_->SetLinkEnabled(true);
  ASSERT_TRUE(Open());
}

TEST_F(LinkTest, SecondPayloadReplacesOneNotYetTaken) {
  StartTray();
  ASSERT_TRUE(Open());
  Hold(true);  // the link thread waits inside the hand-over
  adapter_.SendReport({0xA3, 0x01});
  ASSERT_TRUE(WaitFor([this] { return FrameCount() == 1; }));
  const std::uint8_t first[] = {0xF0, 0x01}, second[] = {0xF0, 0x02};
  link_->Send(first, 2);
  link_->Send(second, 2);
  Hold(false);
  ASSERT_TRUE(WaitFor([this] { return !link_->TxRequest(); }));
  ASSERT_TRUE(adapter_.WaitReceived(1, 5000ms));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(adapter_.Received(), (std::vector<Bytes>{{0xF0, 0x02}}));
  EXPECT_EQ(adapter_.Beeps(), (Bytes{0x02}));
}

TEST_F(LinkTest, ReplyQueuedByHandlerGoesOutBeforeNextRead) {
  StartTray();
  ASSERT_TRUE(Open());
  reply_ = Bytes{0xF0, 0x01};
  Hold(true);
  // Two reports back to back: the second is already queued when the first is handled.
  adapter_.SendReport({0xA1, 0x84, 0x02});
  adapter_.SendReport({0xA3, 0x05});
  ASSERT_TRUE(WaitFor([this] { return FrameCount() == 1; }));
  Hold(false);
  ASSERT_TRUE(WaitFor([this] { return FrameCount() == 2; }));
  std::lock_guard<std::mutex> lock(frames_mutex_);
  EXPECT_EQ(received_when_handled_[1], 1u) << "F0 01 was written before the second frame was read";
}

TEST_F(LinkTest, StopWhilePollingEndsPromptly) {
  adapter_.Unplug();
  StartTray();
  std::this_thread::sleep_for(30ms);
  const auto t0 = std::chrono::steady_clock::now();
  link_->Terminate();
  ASSERT_TRUE(link_->WaitEnded(2000));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - t0);
  RecordProperty("stop_ms", static_cast<int>(ms.count()));
  EXPECT_LT(ms.count(), 500) << "one 10 ms poll, with room for a loaded machine";
}

TEST_F(LinkTest, StopWhileWaitingInsideFrameHandsNothingOn) {
  StartTray();
  ASSERT_TRUE(Open());
  // At 19200 baud a 250-byte report takes about 130 ms on the line.
  adapter_.SetPacing(true);
  Bytes report(250, 0x22);
  report[0] = 0xA9;
  adapter_.SendReport(report);
  std::this_thread::sleep_for(20ms);
  {
    // The owner asks for the stop on its own thread, as a closing window does.
    std::lock_guard<std::mutex> lock(ui_);
    link_->Terminate();
  }
  ASSERT_TRUE(link_->WaitEnded(2000));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(FrameCount(), 0u);
  EXPECT_FALSE(adapter_.open()) << "the adapter is closed on the way out";
  EXPECT_FALSE(link_->LinkOpen());
}

TEST_F(LinkTest, LengthOutsideOneTo250IsRefusedWithoutWriting) {
  StartTray();
  ASSERT_TRUE(Open());
  Bytes big(251, 0x11);
  EXPECT_FALSE(link_->Send(big.data(), 0));
  EXPECT_FALSE(link_->Send(big.data(), 251));
  EXPECT_FALSE(link_->TxRequest());
  std::this_thread::sleep_for(30ms);
  auto calls = CallTexts(adapter_);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("Write", 0) == 0; }),
            0);
  EXPECT_TRUE(link_->Send(big.data(), 250));
  ASSERT_TRUE(adapter_.WaitReceived(1, 5000ms));
  EXPECT_EQ(adapter_.Received()[0], Bytes(250, 0x11));
}

// Payloads raised while the thread is writing are neither torn nor lost:
// every payload that reaches the adapter is one that was raised whole, and
// the last one raised always goes out.
TEST_F(LinkTest, SendSlotIsNeverTornAndNeverSwallowsTheLastRequest) {
  StartTray();
  ASSERT_TRUE(Open());
  Bytes payload;
  for (int i = 1; i <= 250; ++i) {
    const std::size_t len = 1 + static_cast<std::size_t>(i * 37) % kMaxPayload;
    payload.assign(len, static_cast<std::uint8_t>(i));
    link_->Send(payload.data(), payload.size());
    if (i % 16 == 0) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(WaitFor([this] { return !link_->TxRequest(); }));
  auto received = adapter_.Received();
  ASSERT_FALSE(received.empty());
  for (const Bytes& p : received) {
    ASSERT_TRUE(std::all_of(p.begin(), p.end(), [&](std::uint8_t b) { return b == p[0]; }));
    ASSERT_EQ(p.size(), 1 + static_cast<std::size_t>(p[0] * 37) % kMaxPayload);
  }
  EXPECT_EQ(received.back(), payload);
  EXPECT_EQ(adapter_.bad_frames(), 0u);
}

TEST_F(LinkTest, LoaderTakesWholeStableCopiesOfFrames) {
  StartLoader();
  ASSERT_TRUE(Open());
  // Reports of different lengths and contents, back to back, while the
  // reader copies frames out as fast as it can.
  std::thread script([this] {
    for (int i = 1; i <= 60; ++i) {
      // A9, the length, then a run of one value.
      Bytes p(2 + static_cast<std::size_t>(i * 7) % 40, static_cast<std::uint8_t>(i));
      p[0] = 0xA9;
      p[1] = static_cast<std::uint8_t>(p.size());
      adapter_.SendReport(p);
      std::this_thread::sleep_for(2ms);
    }
  });
  std::size_t taken = 0;
  RxFrameBuffer copy;
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < end && taken < 60) {
    if (!loader_->TakeFrame(copy)) continue;
    ++taken;
    // A whole frame: its own bytes, its checksum, then zeros.
    ASSERT_EQ(copy[0], 0xA9);
    const std::size_t n = copy[1];
    ASSERT_TRUE(n >= 2 && n < copy.size());
    for (std::size_t j = 2; j < n; ++j) ASSERT_EQ(copy[j], copy[2]);
    ASSERT_EQ(copy[n], Checksum(copy.data(), n));
    ASSERT_TRUE(std::all_of(copy.begin() + static_cast<std::ptrdiff_t>(n) + 1, copy.end(),
                            [](std::uint8_t b) { return b == 0; }));
  }
  script.join();
  EXPECT_GT(taken, 0u);
}

TEST_F(LinkTest, LoaderDropsLinkOnBadFrameAndRaisesFrameReadyOnGood) {
  StartLoader();
  ASSERT_TRUE(Open());
  adapter_.SendBadFrame();
  ASSERT_TRUE(WaitFor([this] { return CountOpenSequences(CallTexts(adapter_)) == 2; }));
  EXPECT_FALSE(loader_->FrameReady());
  ASSERT_TRUE(Open());
  adapter_.SendReport({0x02, 0x00});
  ASSERT_TRUE(WaitFor([this] { return loader_->FrameReady(); }));
  RxFrameBuffer copy;
  ASSERT_TRUE(loader_->TakeFrame(copy));
  EXPECT_EQ(copy[0], 0x02);
  EXPECT_EQ(copy[2], 0xFE);
  EXPECT_FALSE(loader_->TakeFrame(copy)) << "one flag, no count of frames";
}

// The chip passes bytes on in bursts: a reply and the reports behind it come
// to the link together and are read back to back, before the reader wakes.
// Each waits its turn; only beyond kReadyFrames does the oldest go.
TEST_F(LinkTest, LoaderFramesThatComeBackToBackWaitInTurn) {
  StartLoader();
  ASSERT_TRUE(Open());
  auto burst = [](std::size_t n) {
    Bytes wire;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t payload[] = {0xA0, static_cast<std::uint8_t>(i + 1), 0x80};
      TxFrameBuffer out{};
      const std::size_t len = EncodeFrame(payload, sizeof payload, out);
      wire.insert(wire.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(len));
    }
    return wire;
  };
  for (const std::size_t n : {std::size_t{3}, LoaderHandOver::kReadyFrames + 4}) {
    SCOPED_TRACE(n);
    adapter_.ClearLogs();
    const Bytes wire = burst(n);
    adapter_.SendBytes(wire);
    // The link reads the whole burst, a byte a call, and looks at the queue
    // again, before anything is taken.
    ASSERT_TRUE(WaitFor([&] {
      const auto calls = CallTexts(adapter_);
      const auto last_read = std::find(calls.rbegin(), calls.rend(), "Read 1");
      return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "Read 1")) >= wire.size() &&
             std::find(calls.rbegin(), last_read, "GetQueueStatus") != last_read;
    }));
    std::vector<int> taken;
    RxFrameBuffer copy;
    while (loader_->TakeFrame(copy)) taken.push_back(copy[1]);
    std::vector<int> expected;
    for (std::size_t i = n > LoaderHandOver::kReadyFrames ? n - LoaderHandOver::kReadyFrames : 0; i < n; ++i)
      expected.push_back(static_cast<int>(i + 1));
    EXPECT_EQ(taken, expected) << "oldest first; beyond the limit the oldest are dropped";
    EXPECT_FALSE(loader_->FrameReady());
  }
}

TEST_F(LinkTest, LoaderWakesItsReaderOnlyWhenTheFrameCanBeTaken) {
  // The reader sleeps until woken, as the loader's user-interface thread
  // does, and never polls: each wake must find the frame ready.
  std::mutex mu;
  std::condition_variable cv;
  int wakes = 0;
  bool ready_at_every_wake = true;
  on_frame_ready_ = [&] {
    std::lock_guard<std::mutex> lock(mu);
    ready_at_every_wake = ready_at_every_wake && loader_->FrameReady();
    ++wakes;
    cv.notify_all();
  };
  StartLoader();
  ASSERT_TRUE(Open());
  for (int i = 1; i <= 3; ++i) {
    adapter_.SendReport({0x02, static_cast<std::uint8_t>(i)});
    {
      std::unique_lock<std::mutex> lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return wakes >= i; }));
    }
    RxFrameBuffer copy;
    ASSERT_TRUE(loader_->TakeFrame(copy));
    EXPECT_EQ(copy[1], i);
  }
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_TRUE(ready_at_every_wake);
}

TEST_F(LinkTest, LatencyTimerIsLoweredOnRequestAndPutBack) {
  StartLoader();
  ASSERT_TRUE(Open());
  link_->LowerLatencyTimer(true);
  ASSERT_TRUE(WaitFor([this] { return adapter_.latency_timer() == USBThread::kLowLatencyTimerMs; }));
  auto calls = CallTexts(adapter_);
  auto get = std::find(calls.begin(), calls.end(), "GetLatencyTimer");
  EXPECT_NE(std::find(get, calls.end(), "SetLatencyTimer 2"), calls.end())
      << "the value to put back is read first";

  // A fresh handle starts with the chip's own timer; while lowered, it is
  // lowered again.
  adapter_.SendBadFrame();
  ASSERT_TRUE(WaitFor([this] { return CountOpenSequences(CallTexts(adapter_)) == 2; }));
  ASSERT_TRUE(WaitFor([this] { return adapter_.latency_timer() == USBThread::kLowLatencyTimerMs; }));

  link_->LowerLatencyTimer(false);
  ASSERT_TRUE(WaitFor([this] { return adapter_.latency_timer() == sim::kLatencyMs; }));
  calls = CallTexts(adapter_);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetLatencyTimer 16"), calls.end());
  adapter_.SendReport({0x02, 0x00});
  ASSERT_TRUE(WaitFor([this] { return loader_->FrameReady(); }));
}

// A clock that moves only when the link thread polls for a device, and an
// event that, on that clock, would wait for ever: once the adapter is open,
// only a Set ends the link's byte wait.
class StillClock : public Clock {
 public:
  std::uint32_t TickCount() override { return now.load(); }
  void Sleep(std::uint32_t ms) override { now += ms; }
  std::atomic<std::uint32_t> now{0};
};

class StillEvent final : public DriverEvent {
 public:
  void Set() override { event_->Set(); }
  bool Wait(std::uint32_t) override {
    ++waiting_;
    while (!event_->Wait(1000)) {
    }
    --waiting_;
    return true;
  }
  // Waits (bounded, real time) until the link sleeps in its byte wait.
  bool WaitUntilWaiting() { return WaitFor([this] { return waiting_ > 0; }); }

 private:
  const std::unique_ptr<DriverEvent> event_ = MakePortableEvent();
  std::atomic<int> waiting_{0};
};

// The in-process driver with a StillEvent, with or without its receive event.
class StillEventD2xx final : public ForwardingD2xx {
 public:
  StillEventD2xx(D2xx& inner, bool notifies) : ForwardingD2xx(inner), notifies_(notifies) {}
  FtStatus SetEventNotification(FtHandle h, std::uint32_t mask, DriverEvent* event) override {
    return notifies_ ? inner_.SetEventNotification(h, mask, event) : kFtNotSupported;
  }
  std::unique_ptr<DriverEvent> MakeEvent() override {
    auto event = std::make_unique<StillEvent>();
    event_ = event.get();
    return event;
  }
  StillEvent& event() { return *event_; }

 private:
  bool notifies_;
  StillEvent* event_ = nullptr;
};

struct StillLink {
  explicit StillLink(bool notifies) : d2xx(sim_d2xx, notifies) {
    USBThread::Options options;
    options.d2xx = &d2xx;
    options.clock = &clock;
    link = USBThread::Create(std::make_shared<TrayHandOver>(nullptr, [this] { ++frames; }), options);
    link->Resume();
    link->SetLinkEnabled(true);
  }
  ~StillLink() {
    link->Terminate();
    EXPECT_TRUE(link->WaitEnded(3000)) << "the stop ends the byte wait";
  }
  // Open, and asleep in the byte wait.
  bool Idle() {
    return WaitFor([this] { return link->LinkOpen(); }) && d2xx.event().WaitUntilWaiting();
  }

  StillClock clock;
  sim::VirtualAdapter adapter{clock};
  sim::RxEventD2xx sim_d2xx{adapter};
  StillEventD2xx d2xx;
  std::atomic<int> frames{0};
  std::shared_ptr<USBThread> link;
};

TEST(LinkWake, ASendEndsTheByteWaitWithoutWaitingItsPoll) {
  StillLink t(/*notifies=*/false);
  ASSERT_TRUE(t.Idle());
  const std::uint32_t now = t.clock.now;
  const std::uint8_t beep[] = {0xF0, 0x01};
  ASSERT_TRUE(t.link->Send(beep, 2));
  ASSERT_TRUE(t.adapter.WaitReceived(1, 10000ms));
  EXPECT_EQ(t.adapter.Beeps(), Bytes{0x01});
  EXPECT_EQ(t.clock.now, now) << "no poll interval passed";
}

TEST(LinkWake, ArrivingBytesEndTheByteWaitWhenTheDriverSetsTheEvent) {
  StillLink t(/*notifies=*/true);
  ASSERT_TRUE(t.Idle());
  const auto calls = CallTexts(t.adapter);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetEventNotification 1"), calls.end());
  const std::uint32_t now = t.clock.now;
  t.adapter.SendReport({0xA3, 0x01});
  ASSERT_TRUE(WaitFor([&] { return t.frames == 1; }));
  EXPECT_EQ(t.clock.now, now);
}

TEST(LinkWake, TheReceiveEventIsArmedAgainOnEveryReopen) {
  StillLink t(/*notifies=*/true);
  ASSERT_TRUE(t.Idle());
  t.adapter.SendBadFrame({0xA3, 0x01});
  ASSERT_TRUE(WaitFor([&] { return CountOpenSequences(CallTexts(t.adapter)) == 2; }));
  ASSERT_TRUE(t.Idle());
  const auto calls = CallTexts(t.adapter);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetEventNotification 1"), 2);
  // Only the driver's event can end this byte wait: the clock stands still.
  const std::uint32_t now = t.clock.now;
  t.adapter.SendReport({0xA3, 0x02});
  ASSERT_TRUE(WaitFor([&] { return t.frames == 1; })) << "the new handle's bytes wake the link";
  EXPECT_EQ(t.clock.now, now);
}

// The in-process driver whose Read fails once, the n-th call from now: with
// an error status, or with success and no byte.
class FailingReadD2xx final : public ForwardingD2xx {
 public:
  using ForwardingD2xx::ForwardingD2xx;
  void FailRead(int nth, FtStatus status) {
    status_ = status;
    countdown_ = nth;
  }
  FtStatus Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read,
                std::uint32_t* returned) override {
    if (countdown_ > 0 && --countdown_ == 0) {
      *returned = 0;
      return status_.load();
    }
    return inner_.Read(h, buffer, to_read, returned);
  }

 private:
  std::atomic<int> countdown_{0};
  std::atomic<FtStatus> status_{kFtOk};
};

// A read that fails, or comes back without its byte, inside a frame: a
// failure closes and reopens and puts no byte in a frame; one read without
// its byte is tried again and the frame goes on whole, while a second in a
// row is a read error. A queue query that fails once is tried again, two in
// a row close the adapter.
TEST(LinkRead, AFailedOrShortReadOrQueueQueryIsARetryOnceAndAnErrorAfter) {
  const Bytes first{0xA3, 0x01, 0x5C, 0x00}, second{0xA3, 0x02, 0x5B, 0x00};
  struct Case {
    const char* name;
    sim::DriverFault fault;
    int times;
    bool reopens;
  };
  const Case cases[] = {
      {"a failed read", sim::DriverFault::kShortRead, 0, true},
      {"a read without its byte", sim::DriverFault::kShortRead, 1, false},
      {"two reads without their byte", sim::DriverFault::kShortRead, 2, true},
      {"a failed queue query", sim::DriverFault::kFailQueue, 1, false},
      {"two failed queue queries", sim::DriverFault::kFailQueue, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::VirtualAdapter adapter;
    sim::RxEventD2xx sim_d2xx(adapter);
    FailingReadD2xx d2xx(sim_d2xx);
    std::mutex mu;
    std::vector<Bytes> frames;
    USBThread::Options options;
    options.d2xx = &d2xx;
    std::shared_ptr<TrayHandOver> hand_over;
    hand_over = std::make_shared<TrayHandOver>(nullptr, [&] {
      std::lock_guard<std::mutex> lock(mu);
      frames.push_back(Bytes(hand_over->RxFrame().begin(), hand_over->RxFrame().begin() + 4));
    });
    auto link = USBThread::Create(hand_over, options);
    link->Resume();
    link->SetLinkEnabled(true);
    ASSERT_TRUE(WaitSetUp(*link, adapter, 1));
    // Inside the frame: at its third byte, its first payload byte.
    if (c.times == 0) {
      d2xx.FailRead(3, kFtIoError);
    } else {
      for (int i = 0; i < c.times; ++i) adapter.DriverFaultAt(c.fault, c.fault == sim::DriverFault::kShortRead ? 3 + i : 1 + i);
    }
    adapter.SendReport({0xA3, 0x01});
    if (c.reopens) {
      ASSERT_TRUE(WaitSetUp(*link, adapter, 2));
    }
    adapter.SendReport({0xA3, 0x02});
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(mu);
      return !frames.empty() && frames.back() == second;
    }));
    link->Terminate();
    EXPECT_TRUE(link->WaitEnded(2000));
    EXPECT_EQ(CountOpenSequences(CallTexts(adapter)), c.reopens ? 2u : 1u);
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(frames, (c.reopens ? std::vector<Bytes>{second} : std::vector<Bytes>{first, second}));
  }
}

// An FTD2XX.DLL without the latency timer and the receive event: the link
// opens, polls and hands frames over as before, and a request for the
// latency timer leaves the chip alone.
TEST(LinkWake, ADriverWithoutTheOptionalCallsStillWorks) {
  sim::VirtualAdapter adapter;
  sim::RxEventD2xx sim_d2xx(adapter);
  sim::BasicCallsD2xx d2xx(sim_d2xx);
  std::atomic<int> frames{0};
  USBThread::Options options;
  options.d2xx = &d2xx;
  options.link_enabled = true;
  auto hand_over = std::make_shared<LoaderHandOver>([&] { ++frames; });
  auto link = USBThread::Create(hand_over, options);
  link->Resume();
  ASSERT_TRUE(WaitFor([&] { return link->LinkOpen(); }));
  link->LowerLatencyTimer(true);
  const std::uint8_t query[] = {0xF5, 0x01};
  ASSERT_TRUE(link->Send(query, 2));
  ASSERT_TRUE(WaitFor([&] { return frames == 1; }));
  RxFrameBuffer frame;
  ASSERT_TRUE(hand_over->TakeFrame(frame));
  EXPECT_EQ(frame[0], 0xAF);
  link->LowerLatencyTimer(false);
  adapter.SendReport({0xA3, 0x02});
  ASSERT_TRUE(WaitFor([&] { return frames == 2; }));
  for (const std::string& call : CallTexts(adapter)) {
    EXPECT_EQ(call.find("Latency"), std::string::npos) << call;
    EXPECT_EQ(call.find("EventNotification"), std::string::npos) << call;
  }
  EXPECT_EQ(adapter.latency_timer(), sim::kLatencyMs);
  link->Terminate();
  EXPECT_TRUE(link->WaitEnded(2000));
}

// Holds the link thread inside its next Read until opened: the thread has
// been woken for a byte and has not yet looked at anything else.
class ReadGate : public ForwardingD2xx {
 public:
  using ForwardingD2xx::ForwardingD2xx;
  FtStatus Read(FtHandle h, std::uint8_t* buffer, std::uint32_t to_read,
                std::uint32_t* returned) override {
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (armed_) {
        held_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !armed_; });
      }
    }
    return inner_.Read(h, buffer, to_read, returned);
  }
  void Arm() {
    std::lock_guard<std::mutex> lock(mu_);
    armed_ = true;
    held_ = false;
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, 3s, [this] { return held_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    armed_ = false;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool armed_ = false;
  bool held_ = false;
};

// The owner places a payload (the loader's restart) and at once asks the
// thread to stop or to let go, while the thread is busy with a byte. The
// payload is written before the adapter is closed.
TEST(LinkLettingGo, APayloadPlacedJustBeforeTheStopOrReleaseIsStillWritten) {
  struct Case {
    const char* name;
    Program program;
    bool stop;  // false: the release
  };
  const Case cases[] = {
      {"loader, stop", Program::kLoader, true},
      {"loader, release", Program::kLoader, false},
      {"tray, stop", Program::kTray, true},
      {"tray, release", Program::kTray, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::VirtualAdapter adapter;
    sim::RxEventD2xx sim_d2xx(adapter);
    ReadGate gate(sim_d2xx);
    USBThread::Options options;
    options.d2xx = &gate;
    auto link = MakeLink(c.program, options);
    link->Resume();
    link->SetLinkEnabled(true);
    ASSERT_TRUE(WaitSetUp(*link, adapter, 1));

    gate.Arm();
    adapter.SendReport({0xA3, 0x01});
    ASSERT_TRUE(gate.WaitHeld());
    const std::uint8_t restart[] = {0x00, 0x00};
    ASSERT_TRUE(link->Send(restart, sizeof restart));
    const auto asked = std::chrono::steady_clock::now();
    if (c.stop) {
      link->Terminate();
    } else {
      link->SetLinkEnabled(false);
    }
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return !adapter.open() && !link->LinkOpen(); }, 5000ms));
    RecordProperty("let_go_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - asked)
                                                     .count()));
    EXPECT_EQ(adapter.Received(), (std::vector<Bytes>{{0x00, 0x00}}));
    EXPECT_FALSE(link->TxRequest());
    const auto calls = CallTexts(adapter);
    const auto write = std::find_if(calls.begin(), calls.end(),
                                    [](const std::string& call) { return call.rfind("Write ", 0) == 0; });
    ASSERT_NE(write, calls.end());
    EXPECT_LT(write, std::find(calls.begin(), calls.end(), "Close")) << "written, then closed";
    if (!c.stop) {
      std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(adapter.open()) << "not opened again while released";
      link->Terminate();
    }
    EXPECT_TRUE(link->WaitEnded(2000));
  }
}

// The in-process driver whose next writes do as scripted: take so many of
// their bytes (those reach the adapter), say so (even beyond what they were
// given), answer a status and let the clock run on by the time the call
// took. Writes beyond the script go through.
class ScriptedWriteD2xx final : public ForwardingD2xx {
 public:
  struct Step {
    std::uint32_t take;
    FtStatus status;
    std::uint32_t ms;
  };
  ScriptedWriteD2xx(D2xx& inner, StillClock& clock) : ForwardingD2xx(inner), clock_(clock) {}
  void Script(std::vector<Step> steps) {
    std::lock_guard<std::mutex> lock(mu_);
    steps_.assign(steps.begin(), steps.end());
  }
  FtStatus Write(FtHandle h, const std::uint8_t* data, std::uint32_t len, std::uint32_t* written) override {
    std::optional<Step> step;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!steps_.empty()) {
        step = steps_.front();
        steps_.pop_front();
      }
    }
    if (!step) return inner_.Write(h, data, len, written);
    const std::uint32_t take = std::min(step->take, len);
    std::uint32_t ignored = 0;
    if (take > 0) inner_.Write(h, data, take, &ignored);
    clock_.now += step->ms;
    *written = step->take;  // a driver may say more than it was given
    return step->status;
  }
  // Runs after each close, on the link thread: a released link on the still
  // clock lists devices without pause, so the calls up to the close are only
  // whole when they are taken right then.
  FtStatus Close(FtHandle h) override {
    const FtStatus status = inner_.Close(h);
    std::function<void()> after;
    {
      std::lock_guard<std::mutex> lock(mu_);
      after = after_close_;
    }
    if (after) after();
    return status;
  }
  void AfterClose(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mu_);
    after_close_ = std::move(fn);
  }

 private:
  StillClock& clock_;
  std::mutex mu_;
  std::deque<Step> steps_;
  std::function<void()> after_close_;
};

// A tray link thread, set up, over the scripted driver on a still clock.
struct ScriptedLink {
  ScriptedLink() {
    USBThread::Options options;
    options.d2xx = &d2xx;
    options.clock = &clock;
    link = MakeLink(Program::kTray, options);
    link->Resume();
    link->SetLinkEnabled(true);
  }
  ~ScriptedLink() {
    link->Terminate();
    EXPECT_TRUE(link->WaitEnded(2000));
  }
  StillClock clock;
  sim::VirtualAdapter adapter;
  sim::RxEventD2xx sim_d2xx{adapter};
  ScriptedWriteD2xx d2xx{sim_d2xx, clock};
  std::shared_ptr<USBThread> link;
};

// A write the driver takes only part of, or fails, in every way the driver's
// interface allows: the rest follows within the write time-out, and when it
// cannot, the next frame still reaches the adapter whole (the cut one ends
// as a bad frame there, never as a good one). The first payload's frame is
// 0F 0F F0 01 05 0F 04 00: its checksum is escaped.
TEST(LinkWrite, APartOrFailedWriteNeverCostsTheNextFrame) {
  using Step = ScriptedWriteD2xx::Step;
  const Bytes beep{0xF0, 0x01}, poll{0xF5, 0x01};
  // Two bytes whose sum is 0: cut after them and ended at once, they would
  // pass the adapter's check as the payload 80.
  const Bytes zero_prefix{0x80, 0x80, 0x01};
  struct Case {
    const char* name;
    Bytes first;
    std::vector<Step> script;
    bool first_arrives;
    std::uint64_t bad_frames;
  };
  const Case cases[] = {
      {"half taken, the rest follows", beep, {{4, kFtOk, 100}}, true, 0},
      {"one byte a call, the rest follows", beep,
       {{1, kFtOk, 10}, {1, kFtOk, 10}, {1, kFtOk, 10}, {1, kFtOk, 10}, {1, kFtOk, 10}, {1, kFtOk, 10}},
       true, 0},
      {"nothing taken in the time-out", beep, {{0, kFtOk, 100}}, false, 0},
      {"an I/O error, nothing taken", beep, {{0, kFtIoError, 0}}, false, 0},
      {"cut after one start marker, the rest fails", beep, {{1, kFtOk, 100}, {0, kFtIoError, 0}}, false, 0},
      {"cut inside the body, the rest fails", beep, {{3, kFtOk, 100}, {0, kFtIoError, 0}}, false, 1},
      {"cut after an escape, the rest fails", beep, {{5, kFtOk, 100}, {0, kFtIoError, 0}}, false, 1},
      {"cut before the trailer, the rest fails", beep, {{7, kFtOk, 100}, {0, kFtIoError, 0}}, true, 0},
      {"cut where the sum is 0, the rest fails", zero_prefix, {{4, kFtOk, 100}, {0, kFtOtherError, 0}}, false, 1},
      {"part taken with an error (the tty binding's own time-out)", beep, {{3, kFtOtherError, 100}}, false, 1},
      {"the rest later than the write time-out", beep, {{3, kFtOk, 100}, {2, kFtOk, 100}}, false, 1},
      {"cut twice, the second within the write time-out", beep, {{3, kFtOk, 100}, {2, kFtOk, 60}}, true, 0},
      {"a count above what was given", beep, {{1000, kFtOk, 0}}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink t;
    ASSERT_TRUE(WaitSetUp(*t.link, t.adapter, 1));
    sim::VirtualAdapter& adapter = t.adapter;
    ScriptedWriteD2xx& d2xx = t.d2xx;
    USBThread* link = t.link.get();
    d2xx.Script(c.script);
    ASSERT_TRUE(link->Send(c.first.data(), c.first.size()));
    ASSERT_TRUE(WaitFor([&] { return !link->TxRequest(); }));
    ASSERT_TRUE(link->Send(poll.data(), poll.size()));
    ASSERT_TRUE(WaitFor([&] {
      const auto received = adapter.Received();
      return !received.empty() && received.back() == poll;
    }));
    std::vector<Bytes> expected;
    if (c.first_arrives) expected.push_back(c.first);
    expected.push_back(poll);
    EXPECT_EQ(adapter.Received(), expected);
    EXPECT_EQ(adapter.bad_frames(), c.bad_frames);
    EXPECT_EQ(CountOpenSequences(CallTexts(adapter)), 1u) << "a write fault does not reopen the adapter";
  }
}

// A frame left cut when the link lets go of the adapter (the tray service
// handing it to the loader) is ended before the close: the other program's
// first frame would otherwise be read as its tail.
TEST(LinkWrite, AFrameLeftCutIsEndedBeforeTheAdapterIsLetGo) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop" : "release");
    std::mutex mu;
    std::optional<std::vector<std::string>> at_close;
    ScriptedLink t;
    ASSERT_TRUE(WaitSetUp(*t.link, t.adapter, 1));
    sim::VirtualAdapter& adapter = t.adapter;
    ScriptedWriteD2xx& d2xx = t.d2xx;
    USBThread* link = t.link.get();
    d2xx.AfterClose([&] {
      std::lock_guard<std::mutex> lock(mu);
      if (!at_close) at_close = CallTexts(t.adapter);
    });
    // 0F 0F F0 goes, the rest fails: the adapter is inside the frame's body.
    d2xx.Script({{3, kFtOk, 100}, {0, kFtIoError, 0}});
    const std::uint8_t beep[] = {0xF0, 0x01};
    ASSERT_TRUE(link->Send(beep, sizeof beep));
    ASSERT_TRUE(WaitFor([&] { return !link->TxRequest(); }));
    if (stop) {
      link->Terminate();
    } else {
      link->SetLinkEnabled(false);
    }
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(mu);
      return at_close.has_value();
    }));
    std::lock_guard<std::mutex> lock(mu);
    const std::vector<std::string> calls = *at_close;
    const auto close = std::find(calls.begin(), calls.end(), "Close");
    ASSERT_NE(close, calls.end());
    EXPECT_EQ(*(close - 1), "Write 04") << "the cut frame's end, then the close";
    EXPECT_EQ(adapter.bad_frames(), 1u);
  }
}

// A close that holds until it is let through: the driver call a program's
// end may find its link thread in.
class CloseGate final : public ForwardingD2xx {
 public:
  using ForwardingD2xx::ForwardingD2xx;
  FtStatus Close(FtHandle h) override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return open_; });
    return inner_.Close(h);
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Marks its thread's exit, the last step of which comes after the body has
// returned and WaitEnded has said so. Not under mingw, whose thread_local
// destructors run apart from the thread's own exit (at times after a join),
// so that there the mark would tell nothing about the join.
#ifndef _WIN32
#define VELMAR_EXIT_MARK 1
struct ExitMark {
  std::atomic<bool>* exited;
  ~ExitMark() {
    std::this_thread::sleep_for(50ms);
    exited->store(true);
  }
};
std::atomic<bool> link_thread_exited{false};
#endif

TEST(LinkJoin, JoinReturnsOnceTheAdapterIsClosedAndTheThreadHasExited) {
  for (const Program program : {Program::kTray, Program::kLoader}) {
    SCOPED_TRACE(program == Program::kTray ? "tray" : "loader");
    sim::VirtualAdapter adapter;
    sim::RxEventD2xx events{adapter};
    CloseGate gate{events};
    USBThread::Options options;
    options.d2xx = &gate;
#ifdef VELMAR_EXIT_MARK
    link_thread_exited.store(false);
    options.on_thread_start = [] {
      thread_local ExitMark mark{&link_thread_exited};
      (void)mark;
    };
#endif
    auto link = MakeLink(program, options);
    EXPECT_TRUE(link->Join(0)) << "a thread never started has nothing to join";
    link->Resume();
    link->SetLinkEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return link->LinkOpen() && sim::testing::LineSetUp(adapter); }));
    link->Terminate();
    EXPECT_FALSE(link->Join(100)) << "the close still runs";
    EXPECT_TRUE(adapter.open());
    gate.Open();
    ASSERT_TRUE(link->Join(2000));
    EXPECT_FALSE(adapter.open()) << "closed before the thread ended";
#ifdef VELMAR_EXIT_MARK
    EXPECT_TRUE(link_thread_exited.load()) << "joined only once the thread's own exit was done";
#endif
    EXPECT_TRUE(link->Join(0)) << "a second join has nothing left to wait for";
  }
}

}  // namespace
}  // namespace velmar
