// What other programs and scripts find the tray service's windows by: the
// window classes and titles, the single-instance mutex, and the controls'
// ids. These never change, whatever the code calls them. No platform header,
// so that a test on any platform can hold them to their values.
#pragma once

namespace velmar::win32 {

inline constexpr wchar_t kTrayWindowClass[] = L"TForm1";
inline constexpr wchar_t kTrayWindowTitle[] = L"Настройка Velmar interface";
inline constexpr wchar_t kCalibrationScreenClass[] = L"TForm4";
inline constexpr wchar_t kCalibrationScreenTitle[] = L"Юстировка дисплея";
inline constexpr wchar_t kPageClass[] = L"TTabSheet";
inline constexpr wchar_t kPanelClass[] = L"TPanel";
inline constexpr char kSingleInstanceMutex[] = "Velmar Interface";
inline constexpr wchar_t kTrayIconTip[] = L"Velmar Interface";

// Control ids: a control's number within its kind added to the kind's base,
// so that the touch page's check box is 1107 and the adapter's version 1414.
enum ControlId : int {
  kIdCheckBox = 1100,  // + KeyRow::check_box, or tray::kTouchCheckBox
  kIdEdit = 1200,      // + KeyRow::edit, or tray::TrayWindow::kLearnEdit
  kIdButton = 1300,
  kIdSaveKeys = kIdButton + 1,       // "Сохранить" on "Назначение кнопок"
  kIdCancelKeys = kIdButton + 2,     // "Отменить" there
  kIdCalibrate = kIdButton + 3,      // "OK" on "Настройка Touch Screen"
  kIdClose = kIdButton + 4,          // "Закрыть"
  kIdCancelCdKeys = kIdButton + 5,   // "Отменить" on "Назначение кнопок CD"
  kIdSaveCdKeys = kIdButton + 6,     // "Сохранить" there
  kIdAssignKey = kIdButton + 7,      // "Назначить" on "Адаптер"
  kIdRemoveLearned = kIdButton + 8,  // "Удалить" there
  kIdLabel = 1400,  // + the number in the window's label table
  kIdProgramVersion = kIdLabel + 7,
  kIdHoldTimeLabel = kIdLabel + 8,
  kIdHoldTimeValue = kIdLabel + 11,
  kIdHoldTimeUnit = kIdLabel + 12,
  kIdAdapterVersion = kIdLabel + 14,
  kIdEventDetail = kIdLabel + 15,  // the line under the adapter's events
  kIdRadioButton = 1500,  // + the device's row in tray::kDeviceTable, from 1
  kIdMonitorSelector = 1601,
  kIdHoldTimeBar = 1701,
  kIdDeviceGroup = 1801,
  kIdPages = 1901,
  kIdAboutPanel = 1902,
  kIdEventList = 1951,     // the page "Адаптер": the adapter's events
  kIdLearnedList = 1952,   // and the learned keys
  kIdPage = 2000,          // + page number 1..6
  kIdMenuSettings = 3001,  // "Настройка"
  kIdMenuExit = 3003,      // "Выход"
};

}  // namespace velmar::win32
