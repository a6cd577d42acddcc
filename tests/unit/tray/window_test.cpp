// The settings window: its fill from the settings, key capture, the key
// check boxes, Save, Cancel and Close.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fakes/tray.h"

namespace velmar::tray {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SavedValueCount;
using testing::TrayFixture;

TEST(SettingsWindow, FirstStartWithNothingStored) {
  TrayFixture t;
  t.form.FormCreate();
  for (int row = 0; row < kKeyCount; ++row) {
    EXPECT_FALSE(t.form.KeyCheckBox(row).checked) << row;
    EXPECT_FALSE(t.form.KeyEdit(row).enabled) << row;
    EXPECT_EQ(t.form.KeyEdit(row).text, " ") << row;
  }
  EXPECT_FALSE(t.form.MonitorSelector.enabled);
  EXPECT_EQ(t.form.MonitorSelector.text, "Monitor 1");
  EXPECT_EQ(t.form.ProgramVersionLabel.caption, "4.03");
  EXPECT_EQ(t.form.AdapterVersionLabel.caption, "X.X");
  EXPECT_TRUE(t.store.writes.empty());
}

TEST(SettingsWindow, StoredBindingsFillTheirRowsInTheStoredForm) {
  TrayFixture t;
  t.store.SetText("DEST_Enable", "1");
  t.store.SetText("destKey", "116");
  t.store.SetText("destStat", "1");
  t.store.SetText("RSKey", "65");
  t.store.SetText("RS_Enable", "1");
  t.form.FormCreate();
  EXPECT_TRUE(t.form.CheckBoxes[1].checked);
  EXPECT_TRUE(t.form.Edits[1].enabled);
  EXPECT_EQ(t.form.Edits[1].text, "CTRL+ F5");
  EXPECT_TRUE(t.form.CheckBoxes[10].checked);  // "<< Seec"
  EXPECT_TRUE(t.form.Edits[9].enabled);
  EXPECT_EQ(t.form.Edits[9].text, " A");
  EXPECT_FALSE(t.form.Edits[0].enabled);
}

struct CaptureCase {
  const char* name;
  std::uint16_t key;
  ShiftState shift;
  std::uint8_t modifiers, code;  // the binding stored
  const char* text;              // shown right after the capture
  const char* stored_text;       // shown for the stored binding
};

TEST(KeyCapture, TheFocusedEditTakesTheCombinationAsTheRealKey) {
  const CaptureCase cases[] = {
      {"Ctrl+Shift+F5", 0x74, {.ctrl = true, .shift = true}, 3, 0x74, "CTRL+SHIFT+F5", "CTRL+SHIFT+ F5"},
      {"Alt+Ctrl+A", 0x41, {.ctrl = true, .alt = true}, 5, 0x41, "CTRL+ALT+A", "CTRL+ALT+ A"},
      {"Esc", 0x1B, {}, 0, 0x1B, "Esc", " Esc"},
      {"OEM 0xBA", 0xBA, {}, 0, 0xBA, ";", " ;"},
      {"Media Next", 0xB0, {.shift = true}, 2, 0xB0, "SHIFT+Media Next", "SHIFT+ Media Next"},
      {"F12", 0x7B, {}, 0, 0x7B, "F12", " F12"},
      {"F13", 0x7C, {.alt = true}, 4, 0x7C, "ALT+F13", "ALT+ F13"},
      {"F24", 0x87, {}, 0, 0x87, "F24", " F24"},
      {"Space", 0x20, {.ctrl = true}, 1, 0x20, "CTRL+Space", "CTRL+ Space"},
      {"Tab", 0x09, {}, 0, 0x09, "Tab", " Tab"},
      {"Enter", 0x0D, {}, 0, 0x0D, "Enter", " Enter"},
      {"Num 5", 0x65, {}, 0, 0x65, "Num 5", " Num 5"},
      {"Num /", 0x6F, {}, 0, 0x6F, "Num /", " Num /"},
      {"Volume Up", 0xAF, {}, 0, 0xAF, "Volume Up", " Volume Up"},
  };
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrayFixture t;
    t.form.SetCheckBoxChecked(1, true);
    ASSERT_TRUE(t.form.SetFocusedEdit(1));
    std::uint16_t key = c.key;
    t.form.FormKeyDown(key, c.shift);
    EXPECT_EQ(key, 0) << "a captured key goes no further";
    EXPECT_EQ(t.form.Settings.Keys[0], (KeyBinding{1, c.modifiers, c.code}));
    EXPECT_EQ(t.form.Edits[0].text, c.text);
    EXPECT_EQ(BindingText(t.form.Settings.Keys[0]), c.stored_text);
    // In force at once: the next MAP event presses it.
    t.Frame({0xA1, 0x84, 0x02});
    EXPECT_EQ(std::count(t.input.events.begin(), t.input.events.end(), "key down " + Hex2(c.code)), 1);
  }
}

TEST(KeyCapture, KeysWithoutANameOrWithoutAFocusedEditChangeNothing) {
  const std::uint16_t unnamed[] = {0x10, 0x11, 0x12, 0xA0, 0xA3, 0xA5, 0x5B, 0x5C, 0x00, 0x88, 0xFF, 0x1B0};
  for (std::uint16_t code : unnamed) {
    SCOPED_TRACE(code);
    TrayFixture t;
    t.form.SetCheckBoxChecked(1, true);
    t.form.Edits[0].text = "old";
    t.form.SetFocusedEdit(1);
    std::uint16_t key = code;
    t.form.FormKeyDown(key, {.ctrl = true});
    EXPECT_EQ(t.form.Settings.Keys[0], (KeyBinding{1, 0, 0}));
    EXPECT_EQ(t.form.Edits[0].text, "old");
  }
  TrayFixture t;
  t.form.SetCheckBoxChecked(1, true);
  std::uint16_t key = 0xBA;
  t.form.FormKeyDown(key, {});
  EXPECT_EQ(key, 0xBA) << "with no key edit focused the window's controls get the key as it came";
  for (const KeyBinding& k : t.form.Settings.Keys) EXPECT_EQ(k.KeyCode, 0);
}

TEST(KeyCapture, OnlyATickedRowCanBeReassigned) {
  TrayFixture t;
  EXPECT_FALSE(t.form.SetFocusedEdit(3));  // disabled: cannot take the focus
  EXPECT_EQ(t.form.FocusedEdit(), 0);
  t.form.ClickCheckBox(3);
  EXPECT_TRUE(t.form.SetFocusedEdit(3));
  // Clearing the box disables the edit and takes the focus from it.
  t.form.ClickCheckBox(3);
  EXPECT_EQ(t.form.FocusedEdit(), 0);
  std::uint16_t key = 0x41;
  t.form.FormKeyDown(key, {});
  EXPECT_EQ(t.form.Settings.Keys[2].KeyCode, 0);
}

TEST(KeyCheckBoxes, TickingAppliesAtOnceWithoutSaving) {
  TrayFixture t;
  t.form.Settings.Keys[0] = {0, 0, 0x41};
  t.form.ClickCheckBox(1);
  EXPECT_TRUE(t.form.Edits[0].enabled);
  EXPECT_TRUE(t.form.Settings.Keys[0].Enabled);
  t.Frame({0xA1, 0x84, 0x02});
  EXPECT_THAT(t.input.events, ElementsAre("key down 41", "key up 41"));
  EXPECT_TRUE(t.store.writes.empty());
  // Each of the ten boxes drives its own row.
  for (int row = 0; row < kKeyCount; ++row) {
    TrayFixture u;
    u.form.FormCreate();
    u.form.ClickCheckBox(kKeyTable[row].check_box);
    for (int other = 0; other < kKeyCount; ++other) {
      EXPECT_EQ(u.form.Settings.Keys[other].Enabled, other == row) << row;
      EXPECT_EQ(u.form.KeyEdit(other).enabled, other == row) << row;
    }
  }
}

TEST(SaveButtons, WriteEverySettingFromEitherPage) {
  TrayFixture t;
  t.form.FormCreate();
  t.form.ClickCheckBox(1);   // MAP, first key page
  t.form.ClickCheckBox(8);   // "Track >", CD page
  t.form.SetHoldTimePosition(4);
  t.form.SaveClick();
  EXPECT_EQ(t.store.writes.size(), SavedValueCount());
  EXPECT_EQ(t.store.Text("MAP_Enable"), "1");
  EXPECT_EQ(t.store.Text("FF_Enable"), "1");
  EXPECT_EQ(t.store.Text("DEST_Enable"), "0");
  EXPECT_EQ(t.store.Text("RBTime"), "4");
  EXPECT_THAT(t.errors.shown, IsEmpty());
}

TEST(SaveButtons, AFailureIsShown) {
  TrayFixture t;
  t.store.openable = false;
  t.form.SaveClick();
  EXPECT_THAT(t.errors.shown, ElementsAre("Failed to create key Software\\Kelvane\\Velmar Adapter"));
}

TEST(CloseButton, SavesThenHidesAndStaysOpenOnAFailure) {
  TrayFixture t;
  t.store.fail_writes = {"MAP_Enable"};
  t.form.CloseClick();
  EXPECT_THAT(t.errors.shown, ElementsAre("Failed to set data for 'MAP_Enable'"));
  EXPECT_FALSE(t.app.hidden);
  t.store.fail_writes.clear();
  t.form.CloseClick();
  EXPECT_TRUE(t.app.hidden);
  EXPECT_EQ(t.store.writes.size(), SavedValueCount());
}

TEST(CancelButtons, PutTheStoredBindingsBackInForce) {
  TrayFixture t;
  t.store.SetText("DEST_Enable", "1");
  t.store.SetText("destKey", "65");
  t.store.SetText("destStat", "4");
  t.form.FormCreate();
  t.form.SetFocusedEdit(2);
  std::uint16_t key = 0x74;
  t.form.FormKeyDown(key, {.ctrl = true});
  t.form.ClickCheckBox(1);
  EXPECT_EQ(t.form.Edits[1].text, "CTRL+F5");
  t.form.CancelClick();
  EXPECT_EQ(t.form.Settings.Keys[1], (KeyBinding{1, ModAlt, 0x41}));
  EXPECT_EQ(t.form.Edits[1].text, "ALT+ A");
  EXPECT_FALSE(t.form.CheckBoxes[0].checked);
  EXPECT_FALSE(t.form.Edits[0].enabled);
  EXPECT_FALSE(t.form.Settings.Keys[0].Enabled);
  EXPECT_TRUE(t.store.writes.empty());
}

TEST(CancelButtons, TheTouchPageShowsTheReloadedValues) {
  TrayFixture t;
  t.monitors.monitors = {{0, 0, 800, 480}, {800, 0, 800, 480}};
  t.store.SetText("MCount", "1");
  t.store.SetText("RB_Enable", "1");
  t.store.SetText("RBTime", "3");
  t.store.SetText("XRez", "2");
  t.form.FormCreate();
  // Unsaved changes on the touch page, then Cancel on a key page.
  t.form.SelectMonitor(0);
  t.form.ClickCheckBox(7);
  t.form.SetHoldTimePosition(5);
  t.form.Settings.XRez = 9;
  t.form.CancelClick();
  EXPECT_EQ(t.form.Settings.MCount, 1);
  EXPECT_EQ(t.form.MonitorSelector.item_index, 1);
  EXPECT_TRUE(t.form.Settings.RB_Enable);
  EXPECT_TRUE(t.form.TouchCheckBox().checked);
  EXPECT_TRUE(t.form.HoldTimeBar.enabled);
  EXPECT_EQ(t.form.Settings.RBTime, 3);
  EXPECT_EQ(t.form.HoldTimeBar.position, 3);
  EXPECT_EQ(t.form.HoldTimeValue.caption, "3");
  EXPECT_EQ(t.hold_timer.Interval(), 3000u);
  EXPECT_EQ(t.form.Settings.XRez, 2.0);
}

TEST(CancelButtons, TheTouchPageEndsAsAFreshStartWouldFillIt) {
  // Stored hold time, then where the user had moved the scroll bar.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"7", 5}, {"7", 2}, {"0", 3}, {"-3", 1}, {"1", 4}, {"3", 3}, {"3", 5},
  };
  for (auto [stored, moved] : cases) {
    SCOPED_TRACE(std::string(stored) + " after " + std::to_string(moved));
    TrayFixture fresh;
    fresh.store.SetText("RBTime", stored);
    fresh.form.FormCreate();

    TrayFixture t;
    t.store.SetText("RBTime", stored);
    t.form.FormCreate();
    t.form.SetHoldTimePosition(moved);
    t.form.CancelClick();
    EXPECT_EQ(t.form.HoldTimeBar.position, fresh.form.HoldTimeBar.position);
    EXPECT_EQ(t.form.HoldTimeValue.caption, fresh.form.HoldTimeValue.caption);
    EXPECT_EQ(t.form.Settings.RBTime, fresh.form.Settings.RBTime);
    EXPECT_EQ(t.hold_timer.Interval(), fresh.hold_timer.Interval());
  }
}

TEST(CancelButtons, AKeyThatCannotBeOpenedIsShownAndChangesNothing) {
  TrayFixture t;
  t.store.SetText("MAP_Enable", "1");
  t.store.SetText("RBTime", "3");
  t.form.FormCreate();
  t.form.ClickCheckBox(2);  // DEST ticked, not saved
  t.store.openable = false;
  const TraySettings before = t.form.Settings;
  const auto boxes = t.form.CheckBoxes;
  t.form.CancelClick();
  EXPECT_THAT(t.errors.shown, ElementsAre("Failed to create key Software\\Kelvane\\Velmar Adapter"));
  testing::MemoryStore a, b;
  SaveSettings(a, kSettingsKeyPath, before);
  SaveSettings(b, kSettingsKeyPath, t.form.Settings);
  for (const std::string& name : SettingNames()) EXPECT_EQ(a.Text(name), b.Text(name)) << name;
  for (int n = 0; n < 11; ++n) EXPECT_EQ(t.form.CheckBoxes[n].checked, boxes[n].checked) << n + 1;
  EXPECT_EQ(t.form.HoldTimeBar.position, 3);
}

}  // namespace
}  // namespace velmar::tray
