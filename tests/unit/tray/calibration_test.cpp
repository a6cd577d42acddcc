// The calibration screen and the two-point calibration.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fakes/tray.h"

namespace velmar::tray {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SavedValueCount;
using testing::TrayFixture;
using testing::Y;

TEST(DrawXX, ACrossOfHalfTheSizeInARingOfSizeOverFourPointSeven) {
  TrayFixture t;
  t.calibration_screen.DrawXX(50, 60, 5, 80, kRed);
  EXPECT_THAT(t.canvas.ops,
              ElementsAre("pen color red", "pen width 5", "move 50,20", "line 50,100", "move 10,60",
                          "line 90,60", "brush color red", "brush hollow", "ellipse 33,43 67,77"));
}

TEST(DrawXX, HalvesOfTheSizeRoundToEven) {
  TrayFixture t;
  t.calibration_screen.DrawXX(0, 0, 1, 5, kWhite);  // d = 2.5 → 2, r = 1.06 → 1
  EXPECT_EQ(t.canvas.ops[2], "move 0,-2");
  EXPECT_EQ(t.canvas.ops.back(), "ellipse -1,-1 1,1");
}

TEST(CalibrationScreen, OutlivesTheMainWindowWithoutReachingBackIntoIt) {
  testing::FakePorts p;
  testing::FakeLink link{p.log};
  std::optional<TrayWindow> form;
  form.emplace(p.With(link), p.calibration_screen);
  form.reset();
  // No window to ask for the monitor any more: the screen paints as over none.
  p.calibration_screen.FormPaint();
  EXPECT_EQ(p.canvas.ops.back(), "rectangle 5,5 -5,-5");
}

TEST(CalibrationScreen, ShowCoversTheChosenMonitorAndPaintDrawsFrameAndFirstTarget) {
  TrayFixture t;
  t.monitors.monitors = {{0, 0, 1024, 768}, {1024, 0, 800, 480}};
  t.form.Settings.MCount = 1;
  t.form.CalibrateClick();
  EXPECT_EQ(t.screen.bounds, (MonitorRect{1024, 0, 800, 480}));
  EXPECT_TRUE(t.calibration_screen.Adjusting);
  EXPECT_EQ(t.screen.shows, 1);
  t.calibration_screen.FormPaint();
  EXPECT_EQ(t.calibration_screen.TargetX1, 50);
  EXPECT_EQ(t.calibration_screen.TargetY1, 50);
  EXPECT_EQ(t.calibration_screen.TargetX2, 750);
  EXPECT_EQ(t.calibration_screen.TargetY2, 430);
  EXPECT_EQ(t.canvas.ops.front(), "pen color red");
  EXPECT_EQ(t.canvas.ops[2], "move 50,10");
  EXPECT_EQ(t.canvas.ops.back(), "rectangle 5,5 795,475");
  EXPECT_EQ(t.canvas.ops.size(), 10u);

  // "OK" again only brings the screen to the front.
  t.form.CalibrateClick();
  EXPECT_EQ(t.screen.shows, 1);
  EXPECT_EQ(t.screen.to_front, 1);
}

// Shows the screen, paints it and hands over the two points of a calibration
// with a release between them.
void Calibrate(TrayFixture& t, int x1, int y1, int x2, int y2) {
  t.form.CalibrateClick();
  t.calibration_screen.FormPaint();
  t.canvas.ops.clear();
  t.Touch(static_cast<std::uint8_t>(x1), Y(y1));
  t.Release();
  t.Touch(static_cast<std::uint8_t>(x2), Y(y2));
}

// Where the cursor goes for a new touch at raw (x, y), after the touch
// before it was released.
std::string CursorAfterTouch(TrayFixture& t, int x, int y) {
  t.Release();
  t.ClearLogs();
  t.Touch(static_cast<std::uint8_t>(x), Y(y));
  return t.input.events.empty() ? "" : t.input.events[0];
}

TEST(Calibration, TheEightHundredByFourEightyExample) {
  TrayFixture t;
  t.form.Settings.Keys[2] = {1, ModAlt, 0x41};  // an unsaved assignment
  Calibrate(t, 20, 30, 230, 220);
  EXPECT_DOUBLE_EQ(t.form.Settings.XRez, 700.0 / 210);
  EXPECT_EQ(t.form.Settings.YRez, 2.0);
  EXPECT_EQ(t.form.Settings.XError, 17);
  EXPECT_EQ(t.form.Settings.YError, 10);
  EXPECT_EQ(t.form.calibration().AdjustStep(), 0);
  EXPECT_FALSE(t.calibration_screen.Adjusting);
  EXPECT_EQ(t.screen.hides, 1);
  EXPECT_EQ(t.store.writes.size(), SavedValueCount());
  EXPECT_EQ(t.store.Text("XRez"), "3.33333333333333");
  EXPECT_EQ(t.store.Text("menuKey"), "65");  // saved with everything else
  // Each point beeps; neither moves the cursor. The release between them
  // lets the button go as usual.
  EXPECT_THAT(t.link.sent, ElementsAre("F0 01", "F0 01"));
  EXPECT_THAT(t.input.events, ElementsAre("left up"));
  EXPECT_THAT(t.canvas.ops, ElementsAre(
      // first point: the first target vanishes, the frame is drawn again
      // over where it met it, the second target appears
      "pen color white", "pen width 5", "move 50,10", "line 50,90", "move 10,50", "line 90,50",
      "brush color white", "brush hollow", "ellipse 33,33 67,67",
      "pen color red", "pen width 5", "brush hollow", "rectangle 5,5 795,475",
      "pen color red", "pen width 5", "move 750,390", "line 750,470", "move 710,430",
      "line 790,430", "brush color red", "brush hollow", "ellipse 733,413 767,447",
      // second point: the second target vanishes, whose arms' ends (790 and
      // 470, with their round caps) lie on the frame's inner edge
      "pen color white", "pen width 5", "move 750,390", "line 750,470", "move 710,430",
      "line 790,430", "brush color white", "brush hollow", "ellipse 733,413 767,447",
      "pen color red", "pen width 5", "brush hollow", "rectangle 5,5 795,475"));

  // The rest of the touch already uses the new calibration; its release
  // sends a left-button-up.
  t.ClearLogs();
  t.Touch(20, Y(30));
  t.Release();
  t.Touch(230, Y(220));
  EXPECT_THAT(t.input.events, ElementsAre("cursor 50,50", "left up", "cursor 750,430", "left down"));
}

// No monitor known: "OK" shows no screen and says why; the touches stay
// touches and nothing is stored. The monitor going while the screen shows
// (a repaint then lays the targets over none) ends it without a fit.
TEST(Calibration, WithoutAMonitorNothingIsShownOrStored) {
  TrayFixture t;
  t.monitors.monitors.clear();
  t.form.CalibrateClick();
  EXPECT_EQ(t.screen.shows, 0);
  EXPECT_FALSE(t.calibration_screen.Adjusting);
  EXPECT_THAT(t.errors.shown, ElementsAre(kNoMonitorToCalibrate));
  t.Touch(20, Y(30));
  t.Release();
  t.Touch(230, Y(220));
  EXPECT_THAT(t.input.events, ElementsAre("cursor 0,0", "left down", "left up", "cursor 0,0", "left down"));
  EXPECT_TRUE(t.store.writes.empty());
  EXPECT_EQ(t.form.Settings.XRez, 0.0);

  TrayFixture gone;
  gone.form.CalibrateClick();
  gone.calibration_screen.FormPaint();
  gone.Touch(20, Y(30));
  gone.Release();
  gone.monitors.monitors.clear();
  gone.calibration_screen.FormPaint();
  gone.Touch(230, Y(220));
  EXPECT_FALSE(gone.calibration_screen.Adjusting);
  EXPECT_EQ(gone.screen.hides, 1);
  EXPECT_TRUE(gone.store.writes.empty());
  EXPECT_EQ(gone.form.Settings.XRez, 0.0);
  EXPECT_THAT(gone.errors.posted, ElementsAre(kNoMonitorToCalibrate));
}

TEST(Calibration, OffsetsAreTheCeilingInExtendedPrecision) {
  struct Case {
    int x1, y1, x2, y2;
    double xrez, yrez;
    std::int32_t xerror, yerror;
  };
  const Case cases[] = {
      {20, 30, 230, 220, 700.0 / 210, 2.0, 17, 10},
      {10, 20, 80, 115, 10.0, 4.0, 50, 30},  // whole numbers gain nothing
      // 6 × XRez − 50 and 5 × YRez − 50 are whole numbers in double but just
      // above (X) and just below (Y) one in extended precision.
      {6, 5, 81, 105, 700.0 / 75, 380.0 / 100, 7, -31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " " + std::to_string(c.x2) +
                 "," + std::to_string(c.y2));
    TrayFixture t;
    Calibrate(t, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(t.form.Settings.XRez, c.xrez);
    EXPECT_EQ(t.form.Settings.YRez, c.yrez);
    EXPECT_EQ(t.form.Settings.XError, c.xerror);
    EXPECT_EQ(t.form.Settings.YError, c.yerror);
  }
}

TEST(Calibration, OnTheSecondMonitorTheMappingAddsItsCorner) {
  TrayFixture t;
  t.monitors.monitors = {{0, 0, 1024, 768}, {1024, 0, 800, 480}};
  t.form.Settings.MCount = 1;
  Calibrate(t, 20, 30, 230, 220);
  EXPECT_EQ(t.form.Settings.XError, 17);
  EXPECT_EQ(CursorAfterTouch(t, 20, 30), "cursor 1074,50");
}

TEST(Calibration, AHeldTouchDoesNotAdvanceIt) {
  TrayFixture t;
  t.form.CalibrateClick();
  t.calibration_screen.FormPaint();
  t.Touch(20, Y(30));
  t.Touch(25, Y(35));
  t.Touch(200, Y(200));
  EXPECT_EQ(t.form.calibration().AdjustStep(), 1);
  EXPECT_TRUE(t.calibration_screen.Adjusting);
  EXPECT_TRUE(t.store.writes.empty());
}

// What a user of a touch calibrator expects beyond the two touches: a
// release is never a point, every showing starts at the first target, and
// two points too close together are refused on the screen, nothing saved.
TEST(Calibration, WhatIsNotACalibrationIsRefused) {
  struct Case {
    const char* name;
    std::function<void(TrayFixture&)> play;  // from a screen shown and painted
    bool saved;                             // a calibration was computed and stored
    bool refused;                           // the screen says the points were too close
  };
  const auto touch = [](TrayFixture& t, int x, int y) {
    t.Touch(static_cast<std::uint8_t>(x), Y(y));
    t.Release();
  };
  const Case cases[] = {
      {"a release before the first touch",
       [&](TrayFixture& t) {
         t.Release();
         touch(t, 20, 30);
         touch(t, 230, 220);
       },
       true, false},
      {"a head unit that sends its release twice",
       [&](TrayFixture& t) {
         touch(t, 20, 30);
         t.Release();
         touch(t, 230, 220);
       },
       true, false},
      {"a screen closed after the first point and shown again",
       [&](TrayFixture& t) {
         touch(t, 100, 100);
         t.calibration_screen.Close();
         t.form.CalibrateClick();
         t.calibration_screen.FormPaint();
         touch(t, 20, 30);
         touch(t, 230, 220);
       },
       true, false},
      {"a double tap on the first target", [&](TrayFixture& t) { touch(t, 20, 30); touch(t, 22, 31); }, false, true},
      {"too close on X only", [&](TrayFixture& t) { touch(t, 20, 30); touch(t, 83, 220); }, false, true},
      {"too close on Y only", [&](TrayFixture& t) { touch(t, 20, 30); touch(t, 230, 93); }, false, true},
      {"the same raw X", [&](TrayFixture& t) { touch(t, 20, 30); touch(t, 20, 220); }, false, true},
      {"a quarter of the range apart on each axis", [&](TrayFixture& t) { touch(t, 20, 30); touch(t, 84, 94); },
       true, false},
      {"a panel mounted the other way (negative scales)",
       [&](TrayFixture& t) { touch(t, 230, 220); touch(t, 20, 30); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrayFixture t;
    t.form.Settings.XRez = 1.5;
    t.form.Settings.XError = 3;
    t.form.CalibrateClick();
    t.calibration_screen.FormPaint();
    t.canvas.ops.clear();
    c.play(t);
    EXPECT_EQ(t.form.calibration().AdjustStep(), 0);
    EXPECT_EQ(t.store.writes.size(), c.saved ? SavedValueCount() : 0u);
    EXPECT_EQ(t.form.Settings.XRez != 1.5, c.saved);
    EXPECT_EQ(t.calibration_screen.Adjusting, !c.saved) << "the screen stays only for a refusal";
    EXPECT_EQ(t.calibration_screen.Notice, c.refused ? kPointsTooClose : "");
    const std::string line = std::string("text red 400,240 ") + kPointsTooClose;
    EXPECT_EQ(std::count(t.canvas.ops.begin(), t.canvas.ops.end(), line), c.refused ? 1 : 0);
    if (c.refused) {
      // The second target goes, the frame is drawn again over it, the
      // first target comes back, then the line, and the frame again.
      const std::vector<std::string> tail(t.canvas.ops.end() - 27, t.canvas.ops.end());
      EXPECT_EQ(tail[0], "pen color white");
      EXPECT_EQ(tail[2], "move 750,390");
      EXPECT_EQ(tail[12], "rectangle 5,5 795,475");
      EXPECT_EQ(tail[13], "pen color red");
      EXPECT_EQ(tail[15], "move 50,10");
      EXPECT_EQ(tail[22], line);
      EXPECT_EQ(tail[26], "rectangle 5,5 795,475");
    }
  }
}

TEST(Calibration, ANegativeScaleIsStoredAndMapsThePanelTheOtherWay) {
  TrayFixture t;
  Calibrate(t, 230, 220, 20, 30);
  EXPECT_DOUBLE_EQ(t.form.Settings.XRez, -700.0 / 210);
  EXPECT_EQ(t.form.Settings.YRez, -2.0);
  EXPECT_EQ(t.store.writes.size(), SavedValueCount());
  // The ceiling moves the point up to a pixel towards the top-left.
  EXPECT_EQ(CursorAfterTouch(t, 230, 220), "cursor 49,50");
}

TEST(Calibration, AfterARefusalTheNextPairCalibratesAndTheLineGoes) {
  TrayFixture t;
  Calibrate(t, 20, 30, 30, 40);
  ASSERT_EQ(t.calibration_screen.Notice, kPointsTooClose);
  t.Release();
  t.canvas.ops.clear();
  // A repaint meanwhile shows the line again with the first target, and the
  // frame over the line's box where it reaches the frame.
  t.calibration_screen.FormPaint();
  const std::vector<std::string> frame = {"pen color red", "pen width 5", "brush hollow", "rectangle 5,5 795,475"};
  ASSERT_GE(t.canvas.ops.size(), 5u);
  EXPECT_EQ(t.canvas.ops[t.canvas.ops.size() - 5], std::string("text red 400,240 ") + kPointsTooClose);
  EXPECT_EQ(std::vector<std::string>(t.canvas.ops.end() - 4, t.canvas.ops.end()), frame);
  t.canvas.ops.clear();
  t.Touch(20, Y(30));
  EXPECT_EQ(t.canvas.ops.front(), std::string("text white 400,240 ") + kPointsTooClose) << "the line is erased";
  EXPECT_EQ(t.calibration_screen.Notice, "");
  t.Release();
  t.Touch(230, Y(220));
  EXPECT_EQ(t.form.Settings.XError, 17);
  EXPECT_EQ(t.form.Settings.YError, 10);
  EXPECT_EQ(t.store.writes.size(), SavedValueCount());
  EXPECT_FALSE(t.calibration_screen.Adjusting);
  // Shown again, the screen starts without the line.
  t.form.CalibrateClick();
  t.canvas.ops.clear();
  t.calibration_screen.FormPaint();
  EXPECT_EQ(t.canvas.ops.size(), 10u);
}

TEST(Calibration, AFailedSaveIsPostedAndTheFrameHandlingCompletes) {
  TrayFixture t;
  t.store.fail_writes = {"XRez"};
  Calibrate(t, 20, 30, 230, 220);
  EXPECT_THAT(t.errors.posted, ElementsAre("Failed to set data for 'XRez'"));
  EXPECT_THAT(t.errors.shown, IsEmpty());
  // The new calibration is in force, the step is back to 0, the point was
  // acknowledged and the touch is marked down as after any point.
  EXPECT_EQ(t.form.Settings.XError, 17);
  EXPECT_EQ(t.form.calibration().AdjustStep(), 0);
  EXPECT_FALSE(t.calibration_screen.Adjusting);
  EXPECT_THAT(t.link.sent, ElementsAre("F0 01", "F0 01"));
  EXPECT_TRUE(t.form.touch().Down());
  EXPECT_FALSE(t.store.is_open);
  // Later frames are handled as usual.
  t.ClearLogs();
  t.Release();
  t.Touch(20, Y(30));
  t.Frame({0xAF, 0x02, 0x0C, 0x62});
  EXPECT_THAT(t.input.events, ElementsAre("left up", "cursor 50,50", "left down"));
  EXPECT_EQ(t.form.AdapterVersionLabel.caption, "2.12");
}

// A restart between the points (a new calibration asked for while the
// screen shows) takes the next point as the first: the fit is the one of
// the two points after it.
TEST(Calibration, ARestartTakesTheNextPointAsTheFirst) {
  TrayFixture t;
  t.form.CalibrateClick();
  t.calibration_screen.FormPaint();
  t.Touch(20, Y(30));
  t.Release();
  t.form.RestartCalibration();
  t.form.CalibrateClick();  // already showing: only brought to the front
  t.Touch(30, Y(40));
  t.Release();
  t.Touch(230, Y(220));
  TrayFixture fresh;
  Calibrate(fresh, 30, 40, 230, 220);
  EXPECT_EQ(t.form.Settings.XError, fresh.form.Settings.XError);
  EXPECT_EQ(t.form.Settings.YError, fresh.form.Settings.YError);
  EXPECT_EQ(t.form.Settings.XRez, fresh.form.Settings.XRez);
  EXPECT_EQ(t.form.Settings.YRez, fresh.form.Settings.YRez);
  EXPECT_FALSE(t.calibration_screen.Adjusting);
}

TEST(Calibration, ARepaintRedrawsTheFirstTargetWhateverTheStep) {
  TrayFixture t;
  t.form.CalibrateClick();
  t.calibration_screen.FormPaint();
  t.Touch(20, Y(30));
  t.canvas.ops.clear();
  t.calibration_screen.FormPaint();
  EXPECT_EQ(t.canvas.ops[2], "move 50,10");
  EXPECT_EQ(t.canvas.ops.size(), 10u);
}

}  // namespace
}  // namespace velmar::tray
