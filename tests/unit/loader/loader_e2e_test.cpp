// The loader window on the real link thread and the virtual adapter: this
// test's thread stands in for the user-interface thread, the link thread
// wakes it for each frame, and the adapter's bootloader does the writing and
// the checking.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loader/usb_link.h"
#include "sim/boot_check.h"
#include "sim/rx_event_d2xx.h"
#include "sim/virtual_adapter.h"
#include "tests/fakes/loader.h"

namespace velmar::loader {
namespace {

using ::testing::IsEmpty;
using namespace std::chrono_literals;
using testing::Bytes;

// Real time. While the loader holds the adapter, a sleep also lasts until the
// link thread has opened it (if it is plugged in), so that a slow machine
// sees what a fast one sees.
class SettlingClock : public Clock {
 public:
  explicit SettlingClock(std::function<bool()> settled) : settled_(std::move(settled)) {}
  std::uint32_t TickCount() override { return SystemClock().TickCount(); }
  void Sleep(std::uint32_t ms) override {
    SystemClock().Sleep(ms);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!settled_() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  }

 private:
  std::function<bool()> settled_;
};

struct LinkedLoader : testing::FakePorts {
  explicit LinkedLoader(std::size_t image_len) : image(testing::ImageBytes(image_len)) {
    testing::CarryImage(resources, image);
  }
  ~LinkedLoader() {
    if (link.Started()) {
      link.thread()->Terminate();
      EXPECT_TRUE(link.thread()->WaitEnded(2000));
    }
  }
  // Waits for the adapter to have taken n payloads in all (a restart is
  // placed and not waited for).
  std::vector<Bytes> Received(std::size_t n) {
    EXPECT_TRUE(adapter.WaitReceived(n, 5s));
    return adapter.Received();
  }

  Bytes image;
  sim::VirtualAdapter adapter;
  sim::RxEventD2xx d2xx{adapter};
  testing::FramePump pump;
  UsbThreadLink link{d2xx, [this] { pump.Wake(); }};
  SettlingClock clock{[this] { return !form.Holding() || link.LinkOpen() || !adapter.present(); }};
  LoaderWindow form{With(link, pump, clock)};
};

TEST(UsbThreadLink, NothingIsQueuedBeforeStartAndASecondStartKeepsTheOneThread) {
  sim::VirtualAdapter adapter;
  sim::RxEventD2xx d2xx{adapter};
  UsbThreadLink link(d2xx);
  const Payload query = ReadVersCommand::Build();
  EXPECT_FALSE(link.Send(query.data(), query.size()));
  EXPECT_FALSE(link.TxRequest());
  link.Start();
  link.Start();
  const Payload poll = FirmwareVersionQuery::Build();
  ASSERT_TRUE(link.Send(poll.data(), poll.size()));
  ASSERT_TRUE(adapter.WaitReceived(1, 5s));
  ReceivedFrame frame;
  for (auto end = std::chrono::steady_clock::now() + 5s;
       !link.TakeFrame(frame) && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(frame[0], protocol::kVersionReport);
  EXPECT_EQ(frame.length, 4u) << "AF major minor device";
  EXPECT_EQ(adapter.Received(), std::vector<Bytes>{poll});
  // A second thread would keep failing to open the adapter the first holds.
  for (const sim::DriverCall& call : adapter.Calls()) {
    if (call.text.rfind("OpenEx", 0) != 0) continue;
    EXPECT_EQ(call.status, kFtOk) << call.text;
  }
  link.thread()->Terminate();
  EXPECT_TRUE(link.thread()->WaitEnded(2000));
}

TEST(LinkedLoader, AWholeStandaloneUpdateOfTheShippedLength) {
  LinkedLoader t(7104);
  t.form.FormCreate();
  t.form.AnswerTimerTick();
  ASSERT_EQ(t.form.AdapterVersionLabel.caption, "2.12");
  ASSERT_TRUE(t.form.LoadButton.visible);

  t.form.LoadClick();
  EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
  EXPECT_EQ(t.form.AdapterVersionLabel.caption, "3.2");
  EXPECT_THAT(t.view.messages, IsEmpty());
  EXPECT_TRUE(t.close_timer.Enabled());

  // The start's entry and version query, then the update's commands, as on
  // the fakes.
  using testing::CommandOf;
  testing::Kinds expected = {CommandKind::kEntry, CommandKind::kReadVers};
  const testing::Kinds update = testing::UpdateCommands(7104);
  expected.insert(expected.end(), update.begin(), update.end());
  const auto received = t.Received(expected.size());
  ASSERT_EQ(testing::KindsOf(received), expected);
  for (int b = 0; b < 112; ++b) {
    const Bytes block = testing::PayloadOf({CommandKind::kWriteMem, b + 1}, received);
    ASSERT_EQ(block.size(), 68u);
    EXPECT_EQ(block[2] | (block[3] << 8), 64 * b);
  }
  EXPECT_EQ(testing::PayloadOf({CommandKind::kWriteMem, 113}, received), Bytes{}) << "112 blocks";
  EXPECT_EQ(testing::PayloadOf({CommandKind::kWriteVers}, received), WriteVersCommand::Build({3, 2}));
  EXPECT_EQ(testing::KindsOf(received).back(), CommandKind::kFirmwareVersion)
      << "the restarted firmware confirms the version";
  EXPECT_EQ(t.adapter.Memory(0, 7104), testing::AfterUpdate(t.image));
  EXPECT_EQ(t.adapter.mode(), sim::Mode::kApplication);
  EXPECT_EQ(t.adapter.version(), std::make_pair(std::uint8_t{3}, std::uint8_t{2}));

  t.form.CloseTimerTick();
  EXPECT_EQ(t.view.closes, 1);
  EXPECT_EQ(t.adapter.Received().size(), received.size());
}

// A driver that cuts every seventh write part way, fails every 25th, fails
// every second queue query or returns every eighth read short: the update
// writes the same payloads and ends confirmed. A cut costs nothing (its rest
// follows at once, no frame reaches the adapter broken), nor does a failed
// query or a short read (each is tried again); each failed write (all four
// fall on blocks) costs that block one wait.
TEST(LinkedLoader, AnUpdateUnderTheDriversFaultsEndsConfirmed) {
  struct Case {
    const char* name;
    sim::DriverFault fault;
    std::uint32_t every;
    std::size_t timeouts;
  };
  const Case cases[] = {
      {"every seventh write cut", sim::DriverFault::kCutWrite, 7, 0},
      {"every 25th write failing", sim::DriverFault::kFailWrite, 25, 4},
      {"every second queue query failing", sim::DriverFault::kFailQueue, 2, 0},
      {"every eighth read short", sim::DriverFault::kShortRead, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedLoader t(7104);
    t.adapter.DriverFaultEvery(c.fault, c.every);
    t.form.FormCreate();
    t.form.AnswerTimerTick();
    ASSERT_TRUE(t.form.LoadButton.visible);
    t.form.LoadClick();
    EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
    EXPECT_EQ(t.view.messages, std::vector<std::string>(c.timeouts, "Time out"));
    EXPECT_EQ(t.adapter.Received().size(), 2u + 112 + 5) << "each payload once (a failed write reaches nothing)";
    EXPECT_EQ(t.adapter.Memory(0, 7104), testing::AfterUpdate(t.image));
    EXPECT_EQ(t.adapter.version(), std::make_pair(std::uint8_t{3}, std::uint8_t{2}));
    EXPECT_EQ(t.adapter.bad_frames(), 0u);
    EXPECT_GT(t.adapter.driver_faults(), 3u);
  }
}

// The user touches the screen all through the update, 100 reports a second,
// and the restarted firmware takes 30 ms to answer: the reports are passed
// over and the update ends confirmed.
TEST(LinkedLoader, AnUpdateUnderAStreamOfTouchesEndsConfirmed) {
  LinkedLoader t(7104);
  t.form.AutoUpdate = true;
  t.form.FormCreate();
  t.form.AnswerTimerTick();
  ASSERT_TRUE(t.form.LoadButton.visible);
  // The firmware's version query after the restart, and any query after it,
  // takes as long.
  const std::uint32_t query = testing::UpdateCommandNumber({CommandKind::kFirmwareVersion}, 7104);
  ASSERT_NE(query, 0u);
  for (std::uint32_t n = query; n < query + FirmwareVersionQuery::kAttempts + 1; ++n)
    t.adapter.FaultAt(n, sim::Fault::kLate, 30);
  std::atomic<bool> touching{true};
  std::thread touches([&] {
    while (touching) {
      t.adapter.SendTouch(0x40, 0x80);
      std::this_thread::sleep_for(10ms);
    }
  });
  t.form.LoadClick();
  touching = false;
  touches.join();
  EXPECT_EQ(t.form.UpdateOutcome, Outcome::kUpdated);
  EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
  EXPECT_EQ(t.adapter.mode(), sim::Mode::kApplication);
  EXPECT_EQ(t.view.closes, 1) << "the unattended update ends as soon as it is confirmed";
}

TEST(LinkedLoader, TheUpdateLowersTheChipsLatencyTimerAndPutsItBack) {
  LinkedLoader t(7104);
  t.adapter.SetLatencyTimer(true);
  t.form.FormCreate();
  t.form.AnswerTimerTick();
  ASSERT_TRUE(t.form.LoadButton.visible);
  t.adapter.ClearLogs();
  t.form.LoadClick();
  ASSERT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
  for (auto end = std::chrono::steady_clock::now() + 5s;
       t.adapter.latency_timer() != sim::kLatencyMs && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(t.adapter.latency_timer(), sim::kLatencyMs) << "put back after the update";

  // Lowered before the first block went out, put back after the last one.
  std::vector<std::string> calls;
  for (const sim::DriverCall& c : t.adapter.Calls()) calls.push_back(c.text);
  auto is_block = [](const std::string& c) { return c.rfind("Write 0F0F0240", 0) == 0; };
  const auto lowered = std::find(calls.begin(), calls.end(), "SetLatencyTimer 2");
  const auto first_block = std::find_if(calls.begin(), calls.end(), is_block);
  const auto last_block = std::find_if(calls.rbegin(), calls.rend(), is_block).base();
  const auto restored = std::find(calls.begin(), calls.end(), "SetLatencyTimer 16");
  ASSERT_NE(first_block, calls.end());
  EXPECT_LT(lowered, first_block);
  EXPECT_NE(restored, calls.end());
  EXPECT_GE(restored, last_block);
}

TEST(LinkedLoader, ClosingAStandaloneStartGivesTheAdapterBackAsItWas) {
  LinkedLoader t(7104);
  t.adapter.SetVersion(2, 7);
  t.form.FormCreate();
  t.form.AnswerTimerTick();
  ASSERT_EQ(t.form.AdapterVersionLabel.caption, "2.7");
  ASSERT_EQ(t.adapter.mode(), sim::Mode::kBootloader);

  t.form.CancelClick();
  const auto received = t.Received(5);
  EXPECT_EQ(testing::KindsOf(received),
            (testing::Kinds{CommandKind::kEntry, CommandKind::kReadVers, CommandKind::kReadVers,
                            CommandKind::kWriteVers, CommandKind::kReset}));
  EXPECT_EQ(testing::PayloadOf({CommandKind::kWriteVers}, received), WriteVersCommand::Build({2, 7}))
      << "the version it reported written back";
  EXPECT_EQ(t.adapter.mode(), sim::Mode::kApplication);
  EXPECT_EQ(t.adapter.version(), std::make_pair(std::uint8_t{2}, std::uint8_t{7}));
  EXPECT_EQ(t.adapter.Memory(0, 64), Bytes(64, 0xFF)) << "no image byte was written";
}

// After "НЕТ УСТРОЙСТВА" the link thread goes on looking, as the tray
// service's does: an adapter held by another program is named so, and one
// plugged in later is taken at the next answer timer tick, its bootloader entered.
TEST(LinkedLoader, AnAdapterPluggedInAfterNoDeviceIsTakenAtTheNextTick) {
  LinkedLoader t(7104);
  t.adapter.SetVersion(2, 7);
  t.adapter.Unplug();
  t.form.FormCreate();
  t.form.AnswerTimerTick();
  ASSERT_EQ(t.form.StatusLine.caption, "НЕТ УСТРОЙСТВА");
  EXPECT_EQ(t.form.NotOpenReason.caption, "адаптер не найден");
  t.adapter.SetHeld(true);
  t.adapter.Replug();
  // The link thread's next try meets the adapter held.
  for (auto end = std::chrono::steady_clock::now() + 5s;
       !t.link.HeldElsewhere() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(1ms);
  t.form.AnswerTimerTick();
  EXPECT_EQ(t.form.StatusLine.caption, "НЕТ УСТРОЙСТВА");
  EXPECT_EQ(t.form.NotOpenReason.caption, "адаптер занят другой программой");
  t.adapter.SetHeld(false);
  // What the tick reads: the link thread's own word that it has the adapter
  // open (the adapter's handle opens a moment before the link says so).
  for (auto end = std::chrono::steady_clock::now() + 5s;
       !t.link.LinkOpen() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(t.link.LinkOpen()) << "the link thread did not go on looking";
  t.form.AnswerTimerTick();
  EXPECT_EQ(t.form.AdapterVersionLabel.caption, "2.7");
  EXPECT_EQ(t.form.StatusLine.caption, "     ");
  EXPECT_FALSE(t.form.NotOpenReason.visible);
  EXPECT_TRUE(t.form.LoadButton.visible);
  EXPECT_EQ(t.adapter.mode(), sim::Mode::kBootloader);
}

}  // namespace
}  // namespace velmar::loader
