// The main window on the real link thread and the virtual adapter: frames
// come in over the driver, ThreadMessage runs on this test's thread (standing
// in for the user-interface thread) while the link thread waits, and replies
// go out on the wire.
#include <algorithm>
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/rx_event_d2xx.h"
#include "sim/virtual_adapter.h"
#include "tests/fakes/tray.h"
#include "tests/unit/sim/sim_test_util.h"
#include "tray/usb_link.h"

namespace velmar::tray {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;
using namespace testing;

struct LinkedTray : testing::FakePorts {
  sim::VirtualAdapter adapter;
  sim::RxEventD2xx d2xx{adapter};
  UiThread ui;
  TrayWindow* form_ptr = nullptr;
  UsbThreadLink link{d2xx, [this](const std::function<void()>& fn) { ui.Synchronize(fn); },
                     [this] { form_ptr->ThreadMessage(); }};
  TrayWindow form{With(link), calibration_screen};

  LinkedTray() {
    form_ptr = &form;
    form.FormCreate();
  }
  ~LinkedTray() {
    form.FormDestroy();
    // Keep serving hand-overs until the thread has seen the stop request.
    ui.RunUntil([this] { return link.thread()->Ended(); }, 5s);
  }
  // Open, with the line set up, so that a report sent now is read.
  bool WaitOpen() {
    return ui.RunUntil([&] { return link.LinkOpen() && sim::testing::LineSetUp(adapter); }, 5s);
  }
  bool WaitBeeps(std::size_t n) {
    return ui.RunUntil([&] { return adapter.Beeps().size() >= n; }, 5s);
  }
};

TEST(LinkedTray, MapBoundToCtrlF5EndToEnd) {
  LinkedTray t;
  ASSERT_TRUE(t.WaitOpen());
  t.form.Settings.Keys[0] = {1, ModCtrl, 0x74};
  t.form.OnRequestMsg(0x4242);
  t.adapter.ClearLogs();
  t.log.clear();

  t.adapter.SendReport({0xA1, 0x84, 0x02});
  ASSERT_TRUE(t.WaitBeeps(1));
  EXPECT_THAT(t.log, ElementsAre("dispatch", "relay 04A18402", "key down 11", "sleep 300",
                                 "key down 74", "key up 74", "key up 11"));
  EXPECT_THAT(t.adapter.Received(), ElementsAre(sim::Bytes{0xF0, 0x01}));
}

// The once-a-second poll may fall due at any moment of a key's 300 ms
// press. Whenever it runs, the key's beep reaches the adapter.
TEST(LinkedTray, APollAtAnyPhaseOfAKeyPressNeverCostsItsBeep) {
  enum class Phase { kJustBefore, kDuringThePress, kAfterTheBeep };
  for (const Phase phase : {Phase::kJustBefore, Phase::kDuringThePress, Phase::kAfterTheBeep}) {
    SCOPED_TRACE(static_cast<int>(phase));
    LinkedTray t;
    ASSERT_TRUE(t.WaitOpen());
    t.form.Settings.Keys[0] = {1, ModCtrl, 0x74};
    t.adapter.ClearLogs();
    if (phase == Phase::kJustBefore) t.form.PollTimerTick();
    // Ran as the hand-over returns, before the link thread takes the beep.
    if (phase == Phase::kDuringThePress) t.ui.after_handover = [&] { t.form.PollTimerTick(); };
    t.adapter.SendReport({0xA1, 0x84, 0x02});
    ASSERT_TRUE(t.WaitBeeps(1));
    if (phase == Phase::kAfterTheBeep) t.form.PollTimerTick();
    // Whatever poll was skipped goes out with the next second.
    t.form.PollTimerTick();
    ASSERT_TRUE(t.ui.RunUntil([&] { return t.adapter.Received().back() == sim::Bytes{0xF5, 0x01}; }, 5s));
    EXPECT_EQ(t.adapter.Beeps(), sim::Bytes{0x01});
  }
}

// A device click handled just before a poll, in either order, while the
// link thread waits in a hand-over: FA is written all the same.
TEST(LinkedTray, ADeviceClickNextToAPollReachesTheWire) {
  for (const bool click_first : {true, false}) {
    SCOPED_TRACE(click_first ? "click, then the poll" : "the poll, then the click");
    LinkedTray t;
    ASSERT_TRUE(t.WaitOpen());
    t.adapter.ClearLogs();
    std::function<void()> click = [&] { t.form.SelectDevice(3); };
    std::function<void()> poll = [&] { t.form.PollTimerTick(); };
    t.pump.queue = click_first ? std::vector{click, poll} : std::vector{poll, click};
    t.adapter.SendReport({0xA3, 0x7F});  // its hand-over dispatches the two
    ASSERT_TRUE(t.ui.RunUntil([&] { return t.adapter.device() == 0x63; }, 5s));
    const auto received = t.adapter.Received();
    EXPECT_NE(std::find(received.begin(), received.end(), sim::Bytes{0xFA, 0x03}), received.end());
  }
}

// A device click and a key's beep placed while the other still waits for the
// link thread, in either order: neither pushes the other out.
TEST(LinkedTray, ABeepAndADeviceSelectionPlacedTogetherBothReachTheWire) {
  for (const bool click_first : {true, false}) {
    SCOPED_TRACE(click_first ? "the click waits when the key comes" : "the beep waits when the click comes");
    LinkedTray t;
    ASSERT_TRUE(t.WaitOpen());
    t.form.Settings.Keys[0] = {1, ModCtrl, 0x74};
    t.adapter.ClearLogs();
    auto click = [&] { t.form.SelectDevice(3); };
    if (click_first)
      t.pump.queue = {click};  // handled at the start of the key's hand-over
    else
      t.ui.after_handover = click;  // handled as the key's hand-over returns
    t.adapter.SendReport({0xA1, 0x84, 0x02});
    ASSERT_TRUE(t.ui.RunUntil([&] { return t.adapter.device() == 0x63 && t.adapter.Beeps().size() == 1; }, 5s))
        << "device " << int(t.adapter.device()) << ", " << t.adapter.Beeps().size() << " beeps";
  }
}

TEST(LinkedTray, TheCalibrationExampleEndToEnd) {
  LinkedTray t;
  ASSERT_TRUE(t.WaitOpen());
  t.form.CalibrateClick();
  t.calibration_screen.FormPaint();
  t.adapter.ClearLogs();

  t.adapter.SendTouch(20, 30);
  ASSERT_TRUE(t.WaitBeeps(1));
  t.adapter.SendRelease();
  t.adapter.SendTouch(230, 220);
  ASSERT_TRUE(t.WaitBeeps(2));
  EXPECT_DOUBLE_EQ(t.form.Settings.XRez, 700.0 / 210);
  EXPECT_EQ(t.form.Settings.YRez, 2.0);
  EXPECT_EQ(t.form.Settings.XError, 17);
  EXPECT_EQ(t.form.Settings.YError, 10);
  EXPECT_EQ(t.store.writes.size(), SavedValueCount());
  EXPECT_FALSE(t.calibration_screen.Adjusting);
  EXPECT_EQ(t.form.calibration().AdjustStep(), 0);
}

TEST(LinkedTray, TheLoaderCanTakeTheAdapterAndGiveItBack) {
  LinkedTray t;
  ASSERT_TRUE(t.WaitOpen());
  t.form.OnRequestMsg(0x4242);
  t.form.WMCopyData(0x4242, "03B000");
  // The link lets go once the next frame has come in (the poll's answer).
  t.form.PollTimerTick();
  ASSERT_TRUE(t.ui.RunUntil([&] { return !t.link.LinkOpen(); }, 5s));
  EXPECT_FALSE(t.adapter.open());
  t.form.WMCopyData(0x4242, "03B001");
  ASSERT_TRUE(t.WaitOpen());
  t.form.WMCopyData(0x4242, "03F002");
  ASSERT_TRUE(t.WaitBeeps(1));
  EXPECT_EQ(t.adapter.Beeps(), sim::Bytes{0x02});
}

}  // namespace
}  // namespace velmar::tray
