// Touch reports to cursor moves and clicks, the hold-to-right-click timer and
// the touch page's controls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fakes/tray.h"

namespace velmar::tray {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TrayFixture;
using testing::Y;

TEST(TouchMapping, UncalibratedTouchesGoToTheChosenMonitorsCorner) {
  TrayFixture t;
  t.monitors.monitors = {{0, 0, 1024, 768}, {1024, -100, 800, 480}};
  t.form.Settings.MCount = 1;
  t.Touch(200, Y(100));
  EXPECT_THAT(t.input.events, ElementsAre("cursor 1024,-100", "left down"));
}

TEST(TouchMapping, ScaleAndOffsetRoundHalvesToEven) {
  struct Case {
    double xrez, yrez;
    std::int32_t xerror, yerror;
    std::uint8_t rx, ry;
    const char* cursor;
  };
  const Case cases[] = {
      {0.5, 0.5, 0, 0, 1, 3, "cursor 0,2"},    // 0.5 → 0, 1.5 → 2
      {0.5, 0.5, 0, 0, 5, 7, "cursor 2,4"},    // 2.5 → 2, 3.5 → 4
      {0.5, 1.0, 1, 0, 1, 0, "cursor 0,0"},    // −0.5 → 0
      {0.5, 1.0, 2, 0, 1, 0, "cursor -2,0"},   // −1.5 → −2
      // 5 × 0.1 and 25 × 0.1 are halves in double but lie just above them
      // in extended precision, so they round up.
      {0.1, 0.1, 0, 0, 5, 25, "cursor 1,3"},
      {700.0 / 210, 2.0, 17, 10, 20, 30, "cursor 50,50"},
      {700.0 / 210, 2.0, 17, 10, 230, 220, "cursor 750,430"},
      {-2.0, -1.0, -600, -300, 10, 20, "cursor 580,280"},  // a panel that runs backwards
      {1e8, 1e8, 0, 0, 255, 255, "cursor 2147483647,2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursor);
    TrayFixture t;
    t.form.Settings.XRez = c.xrez;
    t.form.Settings.YRez = c.yrez;
    t.form.Settings.XError = c.xerror;
    t.form.Settings.YError = c.yerror;
    t.Touch(c.rx, Y(c.ry));
    ASSERT_FALSE(t.input.events.empty());
    EXPECT_EQ(t.input.events[0], c.cursor);
  }
}

TEST(TouchMapping, MonitorOffsetIsAddedAndThePointIsNotClamped) {
  TrayFixture t;
  t.monitors.monitors = {{0, 0, 800, 480}, {-800, 0, 800, 480}};
  t.form.Settings.MCount = 1;
  t.form.Settings.XRez = 10;
  t.form.Settings.YRez = 10;
  t.Touch(250, Y(250));
  EXPECT_EQ(t.input.events[0], "cursor 1700,2500");
}

TEST(TouchMapping, AMonitorIndexThatNamesNoMonitorUsesTheFirst) {
  for (std::int32_t index : {2, 7, -1}) {
    SCOPED_TRACE(index);
    TrayFixture t;
    t.monitors.monitors = {{100, 200, 800, 480}, {900, 200, 800, 480}};
    t.form.Settings.MCount = index;
    t.Touch(10, Y(10));
    EXPECT_EQ(t.input.events[0], "cursor 100,200");
  }
}

TEST(Touch, PressDragRelease) {
  TrayFixture t;
  t.form.Settings.XRez = 1;
  t.form.Settings.YRez = 1;
  t.Touch(100, Y(100));
  t.Touch(150, Y(100));
  t.Touch(200, Y(120));
  t.Release();
  EXPECT_THAT(t.log, ElementsAre("dispatch", "cursor 100,100", "left down", "send F0 01",  //
                                 "dispatch", "cursor 150,100",                            //
                                 "dispatch", "cursor 200,120",                            //
                                 "dispatch", "left up"));
  EXPECT_FALSE(t.form.touch().Down());
}

TEST(Touch, ReleaseWithoutAPressStillLetsTheButtonGo) {
  TrayFixture t;
  t.Release();
  t.Release();
  EXPECT_THAT(t.input.events, ElementsAre("left up", "left up"));
  EXPECT_THAT(t.link.sent, IsEmpty());
}

TEST(Touch, RawXZeroWithByteTwoZeroIsARelease) {
  TrayFixture t;
  t.Touch(0, 0x00);
  EXPECT_THAT(t.input.events, ElementsAre("left up"));
}

// Hold window: a touch pressed at (100, 100), then one move.
struct HoldCase {
  int dx, dy;
  bool keeps_countdown;
};

TEST(HoldWindow, LessThanFortyPixelsOnEachAxisKeepsTheCountdown) {
  const HoldCase cases[] = {
      {0, 0, true},     {39, 39, true},  {-39, -39, true}, {39, -39, true},
      {40, 0, false},   {0, 40, false},  {-40, 0, false},  {0, -40, false},
      {40, 40, false},  {100, 3, false},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    TrayFixture t;
    t.form.Settings.XRez = 1;
    t.form.Settings.YRez = 1;
    t.form.Settings.RB_Enable = true;
    t.hold_timer.SetInterval(1000);
    t.Touch(100, Y(100));
    EXPECT_FALSE(t.hold_timer.Enabled());  // the anchor moves; no countdown yet
    t.Touch(100, Y(100));
    EXPECT_TRUE(t.hold_timer.Enabled());
    t.hold_timer.Advance(500);
    t.Touch(static_cast<std::uint8_t>(100 + c.dx), Y(100 + c.dy));
    EXPECT_EQ(t.hold_timer.Enabled(), c.keeps_countdown);
    EXPECT_EQ(t.form.touch().HoldX(), c.keeps_countdown ? 100 : 100 + c.dx);
    EXPECT_EQ(t.form.touch().HoldY(), c.keeps_countdown ? 100 : 100 + c.dy);
    // A kept countdown is not restarted: it fires 500 ms later.
    t.hold_timer.Advance(500);
    EXPECT_EQ(t.form.touch().RightClicked(), c.keeps_countdown);
  }
}

TEST(HoldToRightClick, HeldStillGivesARightClickEveryHoldTime) {
  TrayFixture t;
  t.form.Settings.XRez = 1;
  t.form.Settings.YRez = 1;
  t.form.Settings.RB_Enable = true;
  t.hold_timer.SetInterval(1000);
  t.Touch(100, Y(100));
  t.Touch(101, Y(100));
  t.ClearLogs();
  t.hold_timer.Advance(999);
  EXPECT_THAT(t.log, IsEmpty());
  t.hold_timer.Advance(1);
  EXPECT_THAT(t.log, ElementsAre("hold timer fires", "send F0 02", "left up", "right down", "right up"));
  EXPECT_FALSE(t.hold_timer.Enabled());
  EXPECT_TRUE(t.form.touch().Down());

  // The next message within the window starts a further countdown.
  t.ClearLogs();
  t.Touch(102, Y(101));
  t.hold_timer.Advance(1000);
  EXPECT_THAT(t.input.events, ElementsAre("cursor 102,101", "left up", "right down", "right up"));

  // The release after a right click sends no left-button-up.
  t.ClearLogs();
  t.Release();
  EXPECT_THAT(t.input.events, IsEmpty());
  EXPECT_FALSE(t.form.touch().RightClicked());
  EXPECT_FALSE(t.hold_timer.Enabled());
}

TEST(HoldToRightClick, ATouchNearThePreviousAnchorCountsFromItsFirstMessage) {
  TrayFixture t;
  t.form.Settings.XRez = 1;
  t.form.Settings.YRez = 1;
  t.form.Settings.RB_Enable = true;
  t.Touch(100, Y(100));
  t.Release();
  t.Touch(120, Y(130));
  EXPECT_TRUE(t.hold_timer.Enabled());
  EXPECT_EQ(t.form.touch().HoldX(), 120);  // the press still moves the anchor
}

TEST(HoldToRightClick, SwitchedOffTouchesNeverStartTheTimer) {
  TrayFixture t;
  t.form.Settings.XRez = 1;
  t.form.Settings.YRez = 1;
  t.form.Settings.RB_Enable = false;
  t.Touch(100, Y(100));
  t.Touch(100, Y(100));
  EXPECT_FALSE(t.hold_timer.Enabled());
  t.hold_timer.SetEnabled(true);
  t.Release();
  EXPECT_FALSE(t.hold_timer.Enabled());
}

TEST(HoldToRightClick, SwitchingOffLetsAPendingClickComeOnce) {
  TrayFixture t;
  t.form.SetCheckBoxChecked(7, true);
  t.hold_timer.SetInterval(1000);
  t.Touch(100, Y(100));
  t.Touch(100, Y(100));
  t.form.SetCheckBoxChecked(7, false);
  t.hold_timer.Advance(1000);
  EXPECT_TRUE(t.form.touch().RightClicked());
  t.Touch(100, Y(100));
  t.hold_timer.Advance(5000);
  EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "hold timer fires"), 1);
}

// ---------------------------------------------------------------- touch page

TEST(TouchPage, TouchCheckBoxSwitchesTheHoldControls) {
  TrayFixture t;
  t.form.SetCheckBoxChecked(7, true);
  EXPECT_TRUE(t.form.Settings.RB_Enable);
  t.form.SetCheckBoxChecked(7, false);
  EXPECT_FALSE(t.form.Settings.RB_Enable);
  for (bool enabled : {t.form.HoldTimeLabel.enabled, t.form.HoldTimeValue.enabled, t.form.HoldTimeUnit.enabled,
                       t.form.HoldTimeBar.enabled})
    EXPECT_FALSE(enabled);
  t.form.ClickCheckBox(7);
  for (bool enabled : {t.form.HoldTimeLabel.enabled, t.form.HoldTimeValue.enabled, t.form.HoldTimeUnit.enabled,
                       t.form.HoldTimeBar.enabled})
    EXPECT_TRUE(enabled);
  EXPECT_TRUE(t.store.writes.empty());
}

TEST(TouchPage, ScrollBarSetsTheHoldTime) {
  TrayFixture t;
  t.form.SetHoldTimePosition(3);
  EXPECT_EQ(t.form.HoldTimeValue.caption, "3");
  EXPECT_EQ(t.form.Settings.RBTime, 3);
  EXPECT_EQ(t.hold_timer.Interval(), 3000u);
  t.form.SetHoldTimePosition(9);
  EXPECT_EQ(t.form.HoldTimeBar.position, 5);
  EXPECT_EQ(t.hold_timer.Interval(), 5000u);
  EXPECT_TRUE(t.store.writes.empty());
}

TEST(TouchPage, ComboBoxChoosesTheMonitor) {
  TrayFixture t;
  t.form.SelectMonitor(1);
  EXPECT_EQ(t.form.Settings.MCount, 1);
  // No entry selected: the monitor in force stays.
  t.form.SelectMonitor(-1);
  EXPECT_EQ(t.form.Settings.MCount, 1);
  EXPECT_EQ(t.form.MonitorSelector.text, "");
  t.form.SelectMonitor(0);
  EXPECT_EQ(t.form.Settings.MCount, 0);
}

// The chosen monitor is missing at the start (a screen that powers up
// late): the first stands in for it, and neither a save nor a calibration
// forgets the choice; once it is there, the touches go to it.
TEST(TouchPage, AChosenMonitorMissingAtTheStartStaysChosen) {
  TrayFixture t;
  t.monitors.monitors = {{0, 0, 800, 480}};
  t.store.SetText("MCount", "1");
  t.store.SetText("XRez", "1");
  t.store.SetText("YRez", "1");
  t.form.FormCreate();
  EXPECT_EQ(t.form.Settings.MCount, 1);
  EXPECT_EQ(t.form.ChosenMonitorIndex(), 0);
  EXPECT_EQ(t.form.MonitorSelector.item_index, 0);
  t.form.SaveClick();
  EXPECT_EQ(t.store.Text("MCount"), "1") << "Сохранить";
  t.form.CalibrateClick();
  t.calibration_screen.FormPaint();
  t.Touch(20, Y(30));
  t.Release();
  t.Touch(230, Y(220));
  t.Release();
  EXPECT_EQ(t.store.Text("XRez"), "3.33333333333333") << "the calibration on the first monitor";
  EXPECT_EQ(t.store.Text("MCount"), "1") << "the calibration's save";
  t.form.CancelClick();
  EXPECT_EQ(t.form.Settings.MCount, 1) << "Отменить";
  t.monitors.monitors.push_back({800, 0, 1024, 768});
  EXPECT_EQ(t.form.ChosenMonitorIndex(), 1);
  t.input.events.clear();
  t.Touch(20, Y(30));
  EXPECT_THAT(t.input.events, ElementsAre("cursor 850,50", "left down"));
}

struct StartupCase {
  const char* name;
  int monitors;
  const char* mcount;  // stored text, nullptr: missing
  const char* rb_enable;
  const char* rbtime;
  bool combo_enabled;
  std::int32_t mcount_loaded;  // kept as stored, whatever monitors there are
  std::int32_t item_index;     // the monitor the touches go to meanwhile
  std::int32_t position;
  const char* hold_time;
  std::int32_t rbtime_loaded;
  std::uint32_t interval;
  bool hold_controls_enabled;
};

TEST(TouchPage, StartUpFill) {
  const StartupCase cases[] = {
      {"nothing stored", 1, nullptr, nullptr, nullptr, false, 0, 0, 1, "1", 1, 1000, false},
      {"one monitor: the second stays chosen", 1, "1", "1", "3", false, 1, 0, 3, "3", 3, 3000, true},
      {"no monitor: the choice stays", 0, "1", "0", "1", false, 1, 0, 1, "1", 1, 1000, false},
      {"two monitors keep 1", 2, "1", "1", "2", true, 1, 1, 2, "2", 2, 2000, true},
      {"an index past the list", 2, "5", "0", "1", true, 5, 0, 1, "1", 1, 1000, false},
      {"a negative index", 3, "-1", "0", "1", true, -1, 0, 1, "1", 1, 1000, false},
      {"a third monitor has no entry", 3, "2", "0", "1", true, 2, -1, 1, "1", 1, 1000, false},
      {"hold time above 5", 1, nullptr, "1", "7", false, 0, 0, 5, "5", 5, 5000, true},
      {"hold time 0 never fires", 1, nullptr, "1", "0", false, 0, 0, 1, "1", 0, 0, true},
      {"a negative hold time never fires", 1, nullptr, "1", "-3", false, 0, 0, 1, "1", -3, 0, true},
      {"flag stored as 2", 1, nullptr, "2", "4", false, 0, 0, 4, "4", 4, 4000, true},
  };
  for (const StartupCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrayFixture t;
    t.monitors.monitors.resize(static_cast<std::size_t>(c.monitors), {0, 0, 800, 480});
    if (c.mcount) t.store.SetText("MCount", c.mcount);
    if (c.rb_enable) t.store.SetText("RB_Enable", c.rb_enable);
    if (c.rbtime) t.store.SetText("RBTime", c.rbtime);
    t.form.FormCreate();
    EXPECT_EQ(t.form.MonitorSelector.enabled, c.combo_enabled);
    EXPECT_EQ(t.form.Settings.MCount, c.mcount_loaded);
    EXPECT_EQ(t.form.MonitorSelector.item_index, c.item_index);
    EXPECT_EQ(t.form.HoldTimeBar.position, c.position);
    EXPECT_EQ(t.form.HoldTimeValue.caption, c.hold_time);
    EXPECT_EQ(t.form.Settings.RBTime, c.rbtime_loaded);
    EXPECT_EQ(t.hold_timer.Interval(), c.interval);
    EXPECT_EQ(t.form.TouchCheckBox().checked, c.hold_controls_enabled);
    for (bool enabled : {t.form.HoldTimeLabel.enabled, t.form.HoldTimeValue.enabled, t.form.HoldTimeUnit.enabled,
                         t.form.HoldTimeBar.enabled})
      EXPECT_EQ(enabled, c.hold_controls_enabled);
    EXPECT_FALSE(t.hold_timer.Enabled());
    // What start-up settled on is what the next save writes: the monitor
    // chosen, not the one standing in for it.
    t.form.SaveClick();
    EXPECT_EQ(t.store.Text("MCount"), std::to_string(c.mcount_loaded));
    EXPECT_EQ(t.store.Text("RBTime"), std::to_string(c.rbtime_loaded));
  }
}

TEST(TouchPage, AStoredZeroHoldTimeGivesNoRightClick) {
  TrayFixture t;
  t.store.SetText("RB_Enable", "1");
  t.store.SetText("RBTime", "0");
  t.store.SetText("XRez", "1");
  t.store.SetText("YRez", "1");
  t.form.FormCreate();
  t.Touch(100, Y(100));
  t.Touch(100, Y(100));
  t.hold_timer.Advance(100000);
  EXPECT_FALSE(t.form.touch().RightClicked());
}

}  // namespace
}  // namespace velmar::tray
