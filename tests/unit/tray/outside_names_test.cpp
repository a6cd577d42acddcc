// What a user, a script or a peer program meets of the tray service, held to
// its exact value: a name inside the code may change, these never do. The
// stored settings' names and order are held by settings_test.cpp.
#include <gtest/gtest.h>

#include <string_view>

#include "tray/calibration_screen.h"
#include "tray/learned_keys.h"
#include "tests/unit/outside_names.h"
#include "tray/tray_window.h"
#include "win32/velmar/window_ids.h"

namespace velmar::tray {
namespace {

TEST(OutsideNames, TextsStayAsTheyAre) {
  const velmar::testing::OutsideName<std::string_view> kTexts[] = {
      {"program version", kProgramVersion, "4.03"},
      {"learned keys key", kLearnedKeysPath, "Software\\Kelvane\\Velmar Adapter\\Keys"},
      {"single-instance mutex", win32::kSingleInstanceMutex, "Velmar Interface"},
      {"tip: no adapter", kTipNoAdapter, "Velmar Interface: адаптер не найден"},
      {"tip: no driver", kTipNoDriver, "Velmar Interface: драйвер FTD2XX.DLL не установлен"},
      {"tip: busy", kTipBusy, "Velmar Interface: адаптер занят другой программой"},
      {"tip: lent", kTipLent, "Velmar Interface: адаптер у загрузчика прошивки"},
      {"tip: silent", kTipSilent, "Velmar Interface: адаптер не отвечает"},
      {"balloon title", kBalloonTitle, "Velmar Interface"},
      {"balloon: no driver", kBalloonNoDriver,
       "Нет драйвера FTD2XX.DLL: установите FTDI D2XX и перезапустите Velmar.\u00A0\u00A0\u00A0"},
      {"no monitor to calibrate", kNoMonitorToCalibrate, "Монитор не найден: юстировка тач скрина невозможна."},
      {"points too close", kPointsTooClose, "Точки слишком близко. Коснитесь снова первой метки."},
  };
  velmar::testing::ExpectOutsideNames(kTexts);

  const struct {
    const char* role;
    std::wstring_view code, outside;
  } kWindowTexts[] = {
      {"settings window class", win32::kTrayWindowClass, L"TForm1"},
      {"settings window title", win32::kTrayWindowTitle, L"Настройка Velmar interface"},
      {"calibration screen class", win32::kCalibrationScreenClass, L"TForm4"},
      {"calibration screen title", win32::kCalibrationScreenTitle, L"Юстировка дисплея"},
      {"page class", win32::kPageClass, L"TTabSheet"},
      {"panel class", win32::kPanelClass, L"TPanel"},
      {"tray icon tip", win32::kTrayIconTip, L"Velmar Interface"},
  };
  for (const auto& t : kWindowTexts) EXPECT_TRUE(t.code == t.outside) << t.role;
}

TEST(OutsideNames, ControlIdsStayAsTheyAre) {
  using namespace win32;
  const velmar::testing::OutsideName<int> kIds[] = {
      {"touch check box", kIdCheckBox + kTouchCheckBox, 1107},
      {"learn edit", kIdEdit + TrayWindow::kLearnEdit, 1211},
      {"save keys", kIdSaveKeys, 1301},
      {"cancel keys", kIdCancelKeys, 1302},
      {"calibrate", kIdCalibrate, 1303},
      {"close", kIdClose, 1304},
      {"cancel CD keys", kIdCancelCdKeys, 1305},
      {"save CD keys", kIdSaveCdKeys, 1306},
      {"assign key", kIdAssignKey, 1307},
      {"remove learned key", kIdRemoveLearned, 1308},
      {"program version", kIdProgramVersion, 1407},
      {"hold time label", kIdHoldTimeLabel, 1408},
      {"hold time value", kIdHoldTimeValue, 1411},
      {"hold time unit", kIdHoldTimeUnit, 1412},
      {"adapter version", kIdAdapterVersion, 1414},
      {"event detail", kIdEventDetail, 1415},
      {"first device", kIdRadioButton + 1, 1501},
      {"monitor selector", kIdMonitorSelector, 1601},
      {"hold time bar", kIdHoldTimeBar, 1701},
      {"device group", kIdDeviceGroup, 1801},
      {"pages", kIdPages, 1901},
      {"about panel", kIdAboutPanel, 1902},
      {"event list", kIdEventList, 1951},
      {"learned list", kIdLearnedList, 1952},
      {"first page", kIdPage + 1, 2001},
      {"menu: settings", kIdMenuSettings, 3001},
      {"menu: exit", kIdMenuExit, 3003},
  };
  velmar::testing::ExpectOutsideNames(kIds);

  // Each key: its check box's caption and id, its edit's id, and its name on
  // velmarctl's command line, in key-table order.
  const struct {
    std::string_view caption;
    int check_box, edit;
    std::string_view command_line;
  } kKeys[] = {
      {"MAP", 1101, 1201, "MAP"},          {"DEST", 1102, 1202, "DEST"},
      {"MENU", 1103, 1203, "MENU"},        {"MAINT", 1104, 1204, "MAINT"},
      {"CALENDAR", 1105, 1205, "CALENDAR"}, {"LANGUAGE", 1106, 1206, "LANGUAGE"},
      {"Track >", 1108, 1207, "TRACK+"},   {"< Track", 1109, 1208, "TRACK-"},
      {"Seec >>", 1110, 1209, "SEEK+"},    {"<< Seec", 1111, 1210, "SEEK-"},
  };
  ASSERT_EQ(std::size(kKeys), kKeyTable.size());
  for (std::size_t row = 0; row < kKeyTable.size(); ++row) {
    const KeyRow& code = kKeyTable[row];
    const auto& outside = kKeys[row];
    EXPECT_EQ(code.caption, outside.caption) << row;
    EXPECT_EQ(kIdCheckBox + code.check_box, outside.check_box) << outside.caption;
    EXPECT_EQ(kIdEdit + code.edit, outside.edit) << outside.caption;
    EXPECT_EQ(code.short_name, outside.command_line) << outside.caption;
  }

  // The devices' captions, which are also their radio buttons' texts.
  const std::string_view kDevices[] = {"CD CH", "CD DISC", "CD CH1", "MD DISC", "MD CH"};
  ASSERT_EQ(std::size(kDevices), kDeviceTable.size());
  for (std::size_t i = 0; i < kDeviceTable.size(); ++i) EXPECT_EQ(kDeviceTable[i].caption, kDevices[i]);
}

}  // namespace
}  // namespace velmar::tray
