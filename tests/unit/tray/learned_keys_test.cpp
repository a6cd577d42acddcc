// Keys beyond the key table: their stored form, their load and save beside
// the settings' values, the page "Адаптер" that lists the adapter's events and
// binds a key from one of them, and the keystroke a learned key presses.
#include "tray/learned_keys.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/fakes/tray.h"

namespace velmar::tray {
namespace {

using testing::MemoryStore;
using testing::SavedValueCount;
using testing::TrayFixture;

TEST(LearnedKeys, StoredForms) {
  EXPECT_EQ(LearnedValueName(0x40, 0x9A), "40 9A");
  EXPECT_EQ(LearnedValueText({1, ModCtrl, 0x20}), "1,1,32");
  EXPECT_EQ(ParseLearnedValueName("40 9A"), std::make_pair(std::uint8_t{0x40}, std::uint8_t{0x9A}));
  EXPECT_EQ(ParseLearnedValueText("0,7,176"), (KeyBinding{0, 7, 0xB0}));
  for (const char* bad : {"409A", "40 9a", "40  9A", "4 09A", "40 9A ", "GG 00", ""})
    EXPECT_FALSE(ParseLearnedValueName(bad)) << bad;
  for (const char* bad : {"", "1,1", "1,1,32,", "2,0,32", "1,256,32", "1,1,-1", "1, 1,32", "a,b,c", "1,1,32x"})
    EXPECT_FALSE(ParseLearnedValueText(bad)) << bad;
}

TEST(LearnedKeys, ATablePairIsNeverLearned) {
  LearnedKeys keys;
  EXPECT_FALSE(keys.Set(0x84, 0x02, {1, 0, 0x41}));  // MAP
  EXPECT_TRUE(keys.Set(0x40, 0x9A, {1, 0, 0x41}));
  EXPECT_TRUE(keys.Set(0x10, 0x01, {1, 0, 0x42}));
  ASSERT_EQ(keys.list().size(), 2u);
  EXPECT_EQ(keys.list()[0].group, 0x10) << "kept in the order of their pairs";
}

// One bad value among good ones: reported once, and every good one loads.
TEST(LearnedKeys, ABadValueIsReportedAndTheOthersStillLoad) {
  struct Case {
    const char* what;
    std::string name, text;
  };
  const Case cases[] = {
      {"bad name", "40-9A", "1,0,65"},
      {"bad data", "40 9B", "1,0"},
      {"a pair of the key table", "84 02", "1,0,65"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStore store;
    auto& sub = store.keys[kLearnedKeysPath];
    sub["01 01"] = {SettingsStore::Kind::kText, "1,1,32"};
    sub[c.name] = {SettingsStore::Kind::kText, c.text};
    sub["FF FF"] = {SettingsStore::Kind::kText, "0,0,176"};
    LearnedKeys keys;
    EXPECT_EQ(LoadLearnedKeys(store, keys), "Invalid key binding '" + c.name + "'");
    ASSERT_EQ(keys.list().size(), 2u);
    EXPECT_EQ(*keys.Find(0x01, 0x01), (LearnedKey{0x01, 0x01, {1, 1, 0x20}}));
    EXPECT_EQ(*keys.Find(0xFF, 0xFF), (LearnedKey{0xFF, 0xFF, {0, 0, 0xB0}}));

    // Saving writes the good ones back, removes none of them and leaves the
    // bad value where it was.
    const auto before = sub;
    EXPECT_EQ(SaveLearnedKeys(store, keys), std::nullopt);
    EXPECT_EQ(store.keys[kLearnedKeysPath], before);
  }
}

TEST(LearnedKeys, SavingRemovesWhatWasUnboundAndAnUnopenableKeyChangesNothing) {
  MemoryStore store;
  LearnedKeys keys;
  keys.Set(0x40, 0x9A, {1, 1, 0x20});
  keys.Set(0x40, 0x9B, {1, 0, 0x41});
  ASSERT_EQ(SaveLearnedKeys(store, keys), std::nullopt);
  keys.Remove(0x40, 0x9B);
  ASSERT_EQ(SaveLearnedKeys(store, keys), std::nullopt);
  auto& sub = store.keys[kLearnedKeysPath];
  EXPECT_EQ(sub.size(), 1u);
  EXPECT_EQ(sub["40 9A"].text, "1,1,32");

  store.unopenable.insert(kLearnedKeysPath);
  LearnedKeys in_memory = keys;
  in_memory.Set(0x11, 0x22, {1, 0, 0x41});
  const LearnedKeys kept = in_memory;
  EXPECT_EQ(LoadLearnedKeys(store, in_memory), std::string("Failed to create key ") + kLearnedKeysPath);
  EXPECT_EQ(in_memory, kept);
  EXPECT_EQ(SaveLearnedKeys(store, in_memory), std::string("Failed to create key ") + kLearnedKeysPath);
}

// A learned key presses its keystroke as a table key does, after the relay
// to an attached loader, and without a beep.
TEST(LearnedKeys, ALearnedPairPressesItsKeystrokeWithoutABeep) {
  TrayFixture t;
  t.form.Learned.Set(0x40, 0x9A, {1, ModCtrl, 0x20});
  t.form.Learned.Set(0x40, 0x9B, {0, 0, 0x41});
  t.AttachLoader();
  t.ClearLogs();
  t.Frame({0xA1, 0x40, 0x9A});
  const std::vector<std::string> expected = {"dispatch",    "relay 04A1409A", "key down 11", "sleep 300",
                                             "key down 20", "key up 20",      "key up 11"};
  EXPECT_EQ(t.log, expected);
  EXPECT_TRUE(t.link.sent.empty()) << "no beep";
  t.ClearLogs();
  t.Frame({0xA1, 0x40, 0x9B});  // learned, not enabled
  EXPECT_TRUE(t.input.events.empty());
}

TEST(LearnedKeys, SaveAndCancelCarryThemBesideTheSettings) {
  TrayFixture t;
  t.form.FormCreate();
  t.form.Learned.Set(0x40, 0x9A, {1, ModCtrl, 0x20});
  t.form.CloseClick();  // "Закрыть"
  EXPECT_EQ(t.store.keys[kLearnedKeysPath]["40 9A"].text, "1,1,32");
  EXPECT_EQ(t.store.values.size(), SavedValueCount()) << "never among the settings key's values";
  EXPECT_EQ(t.store.writes.size(), SavedValueCount(t.form.Learned));
  t.form.Learned.Set(0x40, 0x9B, {1, 0, 0x41});
  t.form.CancelClick();  // "Отменить"
  EXPECT_EQ(t.form.Learned.list().size(), 1u);
}

// The page "Адаптер": pick a key event that the table does not know, press
// "Назначить", press the keystroke.
TEST(AdapterPage, AKeyOutsideTheTableIsBoundFromItsEvent) {
  TrayFixture t;
  t.form.FormCreate();
  t.Frame({0xA1, 0x40, 0x9A});
  t.Frame({0xA1, 0x84, 0x02});  // MAP: has its own page
  t.form.SelectEvent(0);
  EXPECT_FALSE(t.form.CanLearn());
  t.form.AssignKeyClick();
  EXPECT_FALSE(t.form.LearnEdit.enabled);
  t.form.SelectEvent(1);
  ASSERT_TRUE(t.form.CanLearn());
  t.Frame({0xA3, 0x01});  // a newer event: the pick stays on A1 40 9A
  EXPECT_EQ(t.form.SelectedEvent(), 2);
  t.form.AssignKeyClick();
  EXPECT_EQ(t.form.FocusedEdit(), TrayWindow::kLearnEdit);
  std::uint16_t key = 0x20;
  t.form.FormKeyDown(key, {.ctrl = true});
  EXPECT_EQ(key, 0);
  EXPECT_EQ(t.form.LearnEdit.text, "CTRL+Space");
  ASSERT_NE(t.form.Learned.Find(0x40, 0x9A), nullptr);
  EXPECT_EQ(t.form.Learned.Find(0x40, 0x9A)->binding, (KeyBinding{1, ModCtrl, 0x20}));

  t.form.SetLearnedEnabled(0, false);
  EXPECT_FALSE(t.form.Learned.list()[0].binding.Enabled);
  t.form.RemoveLearned(0);
  EXPECT_TRUE(t.form.Learned.list().empty());
  EXPECT_EQ(t.form.FocusedEdit(), 0);
}

TEST(AdapterPage, ListsEventsNewestFirstWithTheirMeaning) {
  TrayFixture t;
  t.form.FormCreate();
  t.link.link_open = true;
  t.clock.now = 1234;
  t.Touch(100, 205);  // raw 100,50
  t.Frame({0xA1, 0x40, 0x9A});
  t.Frame({0xAF, 0x03, 0x02, 0x62});
  t.Frame({0xA3, 0x7F});
  t.Frame({0xA5, 0x5B});  // its checksum is 00, like the zeros after it
  t.Release();
  const std::vector<std::string> expected = {
      "0:00:01.234  ← A0 00 00  отпускание",
      "0:00:01.234  ← A5 5B  не обрабатывается",
      "0:00:01.234  ← A3 7F  не обрабатывается",
      "0:00:01.234  ← AF 03 02 62  версия 3.2, CD DISC",
      "0:00:01.234  ← A1 40 9A  кнопка 40 9A",
      "0:00:01.234  → F0 01  сигнал",
      "0:00:01.234  ← A0 64 CD  касание 100,50 → 0,0",
      "0:00:01.234  адаптер открыт",
  };
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < t.form.Log().size(); ++i) shown.push_back(t.form.Log().Text(t.form.Log().Newest(i)));
  EXPECT_EQ(shown, expected);
  // The list's two columns: the time, and the event without its bytes.
  EXPECT_EQ(t.form.Log().TimeText(t.form.Log().Newest(4)), "0:00:01.234");
  EXPECT_EQ(AdapterLog::EventText(t.form.Log().Newest(4)), "← кнопка 40 9A");
  EXPECT_EQ(AdapterLog::EventText(t.form.Log().Newest(5)), "→ сигнал");
  EXPECT_EQ(AdapterLog::EventText(t.form.Log().Newest(7)), "адаптер открыт");
}

TEST(AdapterPage, KeysPressedAndCommandsSentSayWhat) {
  TrayFixture t;
  t.form.FormCreate();
  t.form.Settings.Keys[0] = {1, ModCtrl, 0x74};  // MAP: Ctrl+F5
  t.Frame({0xA1, 0x84, 0x02});
  t.form.SelectDevice(3);
  t.form.HoldTimerTick();
  t.form.CalibrateClick();
  t.Touch(20, 225);
  const std::vector<std::string> expected = {"→ F0 01  сигнал",
                                             "← A0 14 E1  касание 20,30, точка юстировки",
                                             "→ F0 02  сигнал, правый щелчок",
                                             "→ FA 03  выбор CD CH1",
                                             "→ F0 01  сигнал",
                                             "← A1 84 02  кнопка MAP → CTRL+F5"};
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < std::min(t.form.Log().size(), expected.size()); ++i)
    shown.push_back(AdapterLog::DetailText(t.form.Log().Newest(i)));
  EXPECT_EQ(shown, expected);
}

// A report's bytes are shown whole up to eight; a longer one shows its first
// eight and says that more follow.
TEST(AdapterPage, EightBytesShowWholeAndMoreAreMarkedCut) {
  struct Case {
    std::vector<std::uint8_t> payload;
    const char* bytes;
    bool cut;
  };
  const Case cases[] = {
      {{0xA9, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, "← A9 11 22 33 44 55 66 77  ", false},
      {{0xA9, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, "← A9 11 22 33 44 55 66 77 ...  ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    TrayFixture t;
    t.form.FormCreate();
    t.Frame(c.payload);
    const std::string text = t.form.Log().Text(t.form.Log().Newest(0));
    EXPECT_NE(text.find(c.bytes), std::string::npos) << text;
    EXPECT_EQ(text.find("...") != std::string::npos, c.cut) << text;
  }
}

TEST(AdapterPage, TheListKeepsTheLast100) {
  TrayFixture t;
  t.form.FormCreate();
  for (int i = 0; i < 10000; ++i) t.Frame({0xA3, static_cast<std::uint8_t>(i)});
  EXPECT_EQ(t.form.Log().size(), AdapterLog::kCapacity);
  EXPECT_EQ(t.form.Log().Newest(0).bytes[1], static_cast<std::uint8_t>(9999));
  EXPECT_EQ(t.form.Log().Newest(99).bytes[1], static_cast<std::uint8_t>(9900));
  t.form.SelectEvent(99);
  t.Frame({0xA3, 0x00});
  EXPECT_EQ(t.form.SelectedEvent(), std::nullopt) << "the picked event has left the list";
}

}  // namespace
}  // namespace velmar::tray
