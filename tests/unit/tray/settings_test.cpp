#include "tray/settings.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/fakes/tray.h"

namespace velmar::tray {
namespace {

using testing::MemoryStore;
using testing::SavedValueCount;

const std::array<std::string, kSettingCount> kStoredOrder = {
    "MAP_Enable", "DEST_Enable", "MENU_Enable", "MAINTENANCE_Enable", "CALENDAR_Enable",
    "LANGUAGE_Enable", "FF_Enable", "RR_Enable", "FS_Enable", "RS_Enable",
    "mapKey", "destKey", "menuKey", "maintKey", "calendKey", "langKey", "FFKey", "RRKey",
    "FSKey", "RSKey",
    "mapStat", "destStat", "menuStat", "maintStat", "calendStat", "langStat", "FFStat",
    "RRStat", "FSStat", "RSStat",
    "XError", "YError", "XRez", "YRez", "MCount", "RB_Enable", "RBTime", "RGB_Ena",
};

TEST(SettingsStore, EmptyKeyGivesTheDefaultsAndReadsEveryValueInOrder) {
  MemoryStore store;
  TraySettings s;
  s.RBTime = 9;
  s.XRez = 5;
  ASSERT_EQ(LoadSettings(store, kSettingsKeyPath, s), std::nullopt);
  EXPECT_EQ(store.opened_path, "Software\\Kelvane\\Velmar Adapter");
  EXPECT_EQ(std::vector<std::string>(kStoredOrder.begin(), kStoredOrder.end()), store.reads);
  EXPECT_FALSE(store.is_open);
  for (const KeyBinding& k : s.Keys) EXPECT_EQ(k, KeyBinding{});
  EXPECT_EQ(s.XRez, 0);
  EXPECT_EQ(s.YRez, 0);
  EXPECT_EQ(s.XError, 0);
  EXPECT_EQ(s.MCount, 0);
  EXPECT_FALSE(s.RB_Enable);
  EXPECT_EQ(s.RBTime, 1);
  EXPECT_TRUE(store.writes.empty());
}

TEST(SettingsStore, SaveWritesAllValuesInOrderByKind) {
  MemoryStore store;
  store.separator = ",";
  TraySettings s;
  s.Keys[0] = {1, 3, 0x74};
  s.Keys[9] = {1, 7, 0xFF};
  s.XError = -17;
  s.YError = 10;
  s.XRez = 700.0 / 210;
  s.YRez = -2;
  s.MCount = 1;
  s.RB_Enable = true;
  s.RBTime = 5;
  s.RGB_Ena = true;
  ASSERT_EQ(SaveSettings(store, kSettingsKeyPath, s), std::nullopt);
  EXPECT_EQ(std::vector<std::string>(kStoredOrder.begin(), kStoredOrder.end()), store.writes);
  EXPECT_EQ(store.Text("MAP_Enable"), "1");
  EXPECT_EQ(store.Text("DEST_Enable"), "0");
  EXPECT_EQ(store.Text("mapKey"), "116");
  EXPECT_EQ(store.Text("mapStat"), "3");
  EXPECT_EQ(store.Text("RSKey"), "255");
  EXPECT_EQ(store.Text("RSStat"), "7");
  EXPECT_EQ(store.Text("XError"), "-17");
  EXPECT_EQ(store.Text("XRez"), "3,33333333333333");
  EXPECT_EQ(store.Text("YRez"), "-2");
  EXPECT_EQ(store.Text("MCount"), "1");
  EXPECT_EQ(store.Text("RBTime"), "5");
  EXPECT_EQ(store.Text("RGB_Ena"), "1");
  EXPECT_FALSE(store.is_open);
}

struct StoredTextCase {
  const char* name;
  const char* stored;
  std::function<std::int64_t(const TraySettings&)> field;
  std::int64_t loaded;
  const char* saved_back;
};

TEST(SettingsStore, StoredTextsLoadByKindAndSaveBackNormalised) {
  const StoredTextCase cases[] = {
      {"MAP_Enable", "2", [](auto& s) { return s.Keys[0].Enabled; }, 1, "1"},
      {"MAP_Enable", "-1", [](auto& s) { return s.Keys[0].Enabled; }, 1, "1"},
      {"MAP_Enable", "yes", [](auto& s) { return s.Keys[0].Enabled; }, 0, "0"},
      {"mapKey", "300", [](auto& s) { return s.Keys[0].KeyCode; }, 44, "44"},
      {"mapKey", "-1", [](auto& s) { return s.Keys[0].KeyCode; }, 255, "255"},
      {"mapKey", "$74", [](auto& s) { return s.Keys[0].KeyCode; }, 0x74, "116"},
      {"RSStat", "8", [](auto& s) { return s.Keys[9].Modifiers; }, 8, "8"},
      {"XError", "-17", [](auto& s) { return s.XError; }, -17, "-17"},
      {"XError", "1,5", [](auto& s) { return s.XError; }, 0, "0"},
      {"RBTime", "junk", [](auto& s) { return s.RBTime; }, 1, "1"},
      {"RBTime", "0", [](auto& s) { return s.RBTime; }, 0, "0"},
      {"RBTime", "-3", [](auto& s) { return s.RBTime; }, -3, "-3"},
      {"MCount", "1", [](auto& s) { return s.MCount; }, 1, "1"},
      {"MCount", "99999999999", [](auto& s) { return s.MCount; }, 0, "0"},
      {"RGB_Ena", "1", [](auto& s) { return s.RGB_Ena; }, 1, "1"},
  };
  for (const StoredTextCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.stored);
    MemoryStore store;
    store.SetText(c.name, c.stored);
    TraySettings s;
    ASSERT_EQ(LoadSettings(store, kSettingsKeyPath, s), std::nullopt);
    EXPECT_EQ(c.field(s), c.loaded);
    ASSERT_EQ(SaveSettings(store, kSettingsKeyPath, s), std::nullopt);
    EXPECT_EQ(store.Text(c.name), c.saved_back);
  }
}

TEST(SettingsStore, ScalesReadWithEitherSeparatorAndSaveWithTheRegionalOne) {
  struct Case {
    const char* separator;
    const char* stored;
    std::optional<double> loaded;
    const char* saved;
  };
  const Case cases[] = {
      {",", "3,33333333333333", 3.3333, "3,3333"},
      {".", "3,33333333333333", 3.3333, "3.3333"},
      {",", "3.33333333333333", 3.3333, "3,3333"},
      {".", "3.33333333333333", 3.3333, "3.3333"},
      {",", "-1E2", -100, "-100"},
      {",", "", std::nullopt, "0"},
      {".", "3,3.3", std::nullopt, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.separator) + " " + c.stored);
    MemoryStore store;
    store.separator = c.separator;
    store.SetText("XRez", c.stored);
    TraySettings s;
    s.XRez = 9;
    std::optional<std::string> error = LoadSettings(store, kSettingsKeyPath, s);
    if (c.loaded) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_DOUBLE_EQ(s.XRez, *c.loaded);
    } else {
      EXPECT_EQ(error, "'" + std::string(c.stored) + "' is not a valid floating point value");
      EXPECT_EQ(s.XRez, 0) << "the default";
    }
    ASSERT_EQ(SaveSettings(store, kSettingsKeyPath, s), std::nullopt);
    EXPECT_EQ(store.Text("XRez"), c.saved);
  }
}

// One value that cannot be read, of each kind, first, in the middle and
// last: the message once, that value at its default, every other value as
// stored; the next save writes every other value back unchanged.
TEST(SettingsStore, OneBadValueCostsOnlyItself) {
  struct Case {
    const char* failing;
    bool other_type;  // else a scale text that is no number
    const char* message;
    const char* saved_back;  // the failing value, written as its default
  };
  const Case cases[] = {
      {"MAP_Enable", true, "Invalid data type for 'MAP_Enable'", "0"},
      {"langKey", true, "Invalid data type for 'langKey'", "0"},
      {"RSStat", true, "Invalid data type for 'RSStat'", "0"},
      {"XError", true, "Invalid data type for 'XError'", "0"},
      {"XRez", false, "'2;5' is not a valid floating point value", "0"},
      {"YRez", true, "Invalid data type for 'YRez'", "0"},
      {"RBTime", true, "Invalid data type for 'RBTime'", "1"},
      {"RGB_Ena", true, "Invalid data type for 'RGB_Ena'", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    MemoryStore store;
    store.separator = ",";
    // Every value stored unlike its default.
    for (const std::string& name : kStoredOrder) {
      const bool flag = name.find("_Ena") != std::string::npos;
      const bool scale = name == "XRez" || name == "YRez";
      store.SetText(name, flag ? "1" : scale ? "2,5" : name == "XError" ? "-3" : "4");
    }
    const std::map<std::string, SettingsStore::Value> stored = store.values;
    if (c.other_type)
      store.SetOtherType(c.failing);
    else
      store.SetText(c.failing, "2;5");
    TraySettings s;
    EXPECT_EQ(LoadSettings(store, kSettingsKeyPath, s), c.message);
    EXPECT_FALSE(store.is_open);
    EXPECT_EQ(store.reads.size(), SavedValueCount());
    ASSERT_EQ(SaveSettings(store, kSettingsKeyPath, s), std::nullopt);
    for (const std::string& name : kStoredOrder) {
      if (name == c.failing)
        EXPECT_EQ(store.Text(name), c.saved_back);
      else
        EXPECT_EQ(store.Text(name), stored.at(name).text) << name;
    }
  }
}

// A store that writes the key at its close (the Linux INI file) and fails
// there fails the save; a failed write before it is the one reported.
TEST(SettingsStore, ASaveFailedAtTheKeysCloseIsReported) {
  MemoryStore store;
  store.closable = false;
  TraySettings s;
  EXPECT_EQ(SaveSettings(store, kSettingsKeyPath, s), "Failed to set data for key " + std::string(kSettingsKeyPath));
  store.fail_writes = {"XRez"};
  EXPECT_EQ(SaveSettings(store, kSettingsKeyPath, s), "Failed to set data for 'XRez'");
}

TEST(SettingsStore, SaveErrorStopsAtThatValue) {
  MemoryStore store;
  store.SetText("YRez", "old");
  store.fail_writes = {"XRez"};
  TraySettings s;
  s.XError = 5;
  s.YRez = 2;
  EXPECT_EQ(SaveSettings(store, kSettingsKeyPath, s), "Failed to set data for 'XRez'");
  EXPECT_EQ(store.writes.back(), "YError");
  EXPECT_EQ(store.Text("XError"), "5");
  EXPECT_EQ(store.Text("YRez"), "old");
  EXPECT_FALSE(store.is_open);
}

TEST(SettingsStore, AKeyThatCannotBeOpenedOrCreated) {
  MemoryStore store;
  store.openable = false;
  TraySettings s;
  s.RBTime = 4;
  s.XRez = 3;
  // Reading: the message, and the settings in force stay as they are.
  EXPECT_EQ(LoadSettings(store, kSettingsKeyPath, s),
            "Failed to create key Software\\Kelvane\\Velmar Adapter");
  EXPECT_EQ(s.RBTime, 4);
  EXPECT_EQ(s.XRez, 3);
  EXPECT_TRUE(store.reads.empty());
  // Writing: the save fails before any value.
  EXPECT_EQ(SaveSettings(store, kSettingsKeyPath, s),
            "Failed to create key Software\\Kelvane\\Velmar Adapter");
  EXPECT_TRUE(store.writes.empty());
}

TEST(SettingsStore, ARoundTripKeepsFourDecimalsOfAScale) {
  MemoryStore store;
  store.separator = ",";
  TraySettings s;
  s.XRez = 700.0 / 210;
  s.YRez = 2;
  ASSERT_EQ(SaveSettings(store, kSettingsKeyPath, s), std::nullopt);
  TraySettings back;
  ASSERT_EQ(LoadSettings(store, kSettingsKeyPath, back), std::nullopt);
  EXPECT_EQ(back.XRez, 33333 / 10000.0);
  EXPECT_EQ(back.YRez, 2.0);
}

}  // namespace
}  // namespace velmar::tray
