// TrayWindow: the tray service's main window. It holds the live settings, turns
// the adapter's reports into keystrokes, cursor moves, clicks and beeps,
// relays selected reports to an attached firmware loader, and carries the
// rules of the settings window's controls. Everything runs on the
// user-interface thread; the platform is reached only through the ports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/clock.h"
#include "tray/adapter_log.h"
#include "tray/calibration.h"
#include "tray/calibration_screen.h"
#include "tray/controls.h"
#include "tray/devices.h"
#include "tray/key_input.h"
#include "tray/keys.h"
#include "tray/learned_keys.h"
#include "tray/loader_relay.h"
#include "tray/ports.h"
#include "tray/settings.h"
#include "tray/touch.h"

namespace velmar::tray {

inline constexpr char kProgramVersion[] = "4.03";

// What the tray icon's tip says, by the state of the adapter; an adapter
// that answers gives its version and emulated device instead.
inline constexpr char kTipNoAdapter[] = "Velmar Interface: адаптер не найден";
inline constexpr char kTipNoDriver[] = "Velmar Interface: драйвер FTD2XX.DLL не установлен";
inline constexpr char kTipBusy[] = "Velmar Interface: адаптер занят другой программой";
inline constexpr char kTipLent[] = "Velmar Interface: адаптер у загрузчика прошивки";
inline constexpr char kTipSilent[] = "Velmar Interface: адаптер не отвечает";
// The balloon shown once a run when the driver is missing. Wine sizes a
// balloon to its widest line and draws that line about a letter short of
// it, whatever its length: the text, the widest, ends in three no-break
// spaces (U+00A0, which no wrap or trim takes away), and only they are cut.
// "OK" on the touch page with no monitor known: nothing is shown or stored.
inline constexpr char kNoMonitorToCalibrate[] = "Монитор не найден: юстировка тач скрина невозможна.";
inline constexpr char kBalloonTitle[] = "Velmar Interface";
inline constexpr char kBalloonNoDriver[] =
    "Нет драйвера FTD2XX.DLL: установите FTDI D2XX и перезапустите Velmar.\u00A0\u00A0\u00A0";

struct TrayPorts {
  LinkPort& link;
  InputPort& input;
  MonitorsPort& monitors;
  SettingsStore& store;
  TimerPort& hold_timer;  // hold-to-right-click; its ticks go to HoldTimerTick
  Clock& clock;           // the 300 ms pause of a keystroke; the times of the adapter's events
  MessagePump& pump;
  RelayPort& relay;
  TrayIconPort& icon;
  ErrorReport& errors;
  AppPort& app;
};

// The periods of the timers that the bindings run for TrayWindow: their ticks go
// to PollTimerTick and LoaderLinkTimerTick. The hold timer's is the hold time
// (TrayPorts::hold_timer).
inline constexpr std::uint32_t kPollIntervalMs = 1000;
inline constexpr std::uint32_t kLoaderLinkIntervalMs = 500;

// The main window's model. Its public part is what a window, a timer or a
// peer program meets: the settings in force, the controls' state, and the
// handlers of their events; the state behind them is kept by the parts
// below (touch.h, calibration.h, loader_relay.h, key_input.h).
class TrayWindow {
 public:
  TrayWindow(const TrayPorts& ports, CalibrationScreen& calibration_screen);
  // The calibration screen asks this window for the chosen monitor; the
  // window lets go of it when it ends and is never copied.
  ~TrayWindow();
  TrayWindow(const TrayWindow&) = delete;
  TrayWindow& operator=(const TrayWindow&) = delete;

  // --- settings in force (moved to and from the store only by Load/SaveSetting)
  TraySettings Settings;
  // Keys beyond the key table, bound from the adapter's reports; stored with
  // the settings, beside them.
  LearnedKeys Learned;

  // --- controls
  // Page "Назначение кнопок" and "Назначение кнопок CD": a check box and an
  // edit per key, reached by key-table row; the touch page's check box is
  // among the check boxes (kTouchCheckBox).
  std::array<CheckBox, kCheckBoxCount> CheckBoxes{};  // CheckBoxes[n - 1] is check box number n
  std::array<Edit, kKeyCount> Edits{};  // Edits[row] is key row row's
  // Page "Настройка Touch Screen".
  ComboBox MonitorSelector;
  ScrollBar HoldTimeBar;
  Label HoldTimeLabel{"Время удержания"};
  Label HoldTimeValue{"1"};
  Label HoldTimeUnit{"сек"};
  // Page "О программе".
  Label ProgramVersionLabel;
  Label AdapterVersionLabel{"X.X"};
  // Page "Выбор устройства".
  std::array<RadioButton, kDeviceTable.size()> DeviceButtons{};  // in device-table order
  // Page "Адаптер": the learn edit, enabled from the first "Назначить".
  Edit LearnEdit;
  static constexpr int kLearnEdit = kLearnEditNumber;

  CheckBox& KeyCheckBox(int row) { return CheckBoxes[kKeyTable[row].check_box - 1]; }
  Edit& KeyEdit(int row) { return Edits[row]; }
  CheckBox& TouchCheckBox() { return CheckBoxes[kTouchCheckBox - 1]; }

  // --- start and end
  void FormCreate();
  void FormDestroy();

  // --- the adapter's frames (the link thread waits while this runs)
  void ThreadMessage();

  // --- timers
  void PollTimerTick();        // every kPollIntervalMs: icon colour and version poll
  void HoldTimerTick();        // the hold time has elapsed: right click
  void LoaderLinkTimerTick();  // every kLoaderLinkIntervalMs: link up and down to a loader

  // --- relay
  void OnRequestMsg(WindowHandle loader);
  void WMCopyData(WindowHandle sender, std::string_view text);
  // The loader `loader` has gone (its connection closed): false when it was
  // not the attached one.
  bool LoaderGone(WindowHandle loader) { return loader_.Detach(loader); }

  // --- the page "Адаптер": the last events, and what the user picked there
  const AdapterLog& Log() const { return log_; }
  // The user picks the i-th event of the list, newest first (none: the pick
  // is cleared). The pick stays on that event as newer ones come in.
  void SelectEvent(std::optional<std::size_t> index);
  // Where the picked event stands now, newest first; none when nothing is
  // picked or the picked event has left the log.
  std::optional<std::size_t> SelectedEvent() const { return log_.IndexOf(selected_seq_); }
  // Whether "Назначить" can bind the picked event: a key whose pair is not
  // in the key table.
  bool CanLearn() const;
  // "Назначить": the learn edit takes the focus, and the next key pressed
  // there becomes the pair's binding, enabled.
  void AssignKeyClick();
  // The binding list: a binding's check box, and "Удалить".
  void SetLearnedEnabled(std::size_t index, bool enabled);
  void RemoveLearned(std::size_t index);

  // --- keys
  void FormKeyDown(std::uint16_t& key, ShiftState shift) { keys_.FormKeyDown(key, shift); }
  // The edit (a key's KeyRow::edit, or kLearnEdit) that has the input focus, 0 for none. A
  // disabled edit cannot take it: returns false and the focus stays where it
  // was.
  bool SetFocusedEdit(int edit) { return keys_.SetFocusedEdit(edit); }
  int FocusedEdit() const { return keys_.FocusedEdit(); }

  // --- control events. Setting a check box or a radio button from the
  // program runs its click handler exactly when its state changes, as a
  // click would; the user's clicks come in through the same calls.
  void SetCheckBoxChecked(int check_box, bool checked);
  void ClickCheckBox(int check_box) { SetCheckBoxChecked(check_box, !CheckBoxes[check_box - 1].checked); }
  // The user picks device `number` (its row in kDeviceTable, from 1).
  void SelectDevice(int number);
  // The scroll bar holds the position within its range and runs
  // HoldTimeChange when the held position differs from the shown one.
  void SetHoldTimePosition(std::int32_t position);
  // The user picks an entry of MonitorSelector (−1: none).
  void SelectMonitor(std::int32_t index);

  void TouchCheckBoxClick();
  void HoldTimeChange();
  void MonitorSelectorChange();

  void SaveClick();       // "Сохранить", on either key page
  void CancelClick();     // "Отменить", on either key page
  void CalibrateClick();  // "OK": the calibration screen, when CanCalibrate
  void CloseClick();      // "Закрыть"

  // --- calibration: the next point taken is the first again
  void RestartCalibration() { calibration_.Restart(); }
  // A monitor is known for the calibration screen to cover.
  bool CanCalibrate() const;

  // --- settings store: the settings table's values, then the learned keys;
  // the first message of either
  std::optional<std::string> LoadSetting(const std::string& key_path);
  std::optional<std::string> SaveSetting(const std::string& key_path);

  // The monitor the touches and the calibration screen go to: MCount, or
  // the first monitor while MCount names none there (MCount stays). Its
  // rectangle is empty when no monitor is known.
  std::int32_t ChosenMonitorIndex() const;
  MonitorRect ChosenMonitor() const;

  // --- what the parts hold, for a status line and for tests
  // The device code of the last version report (0 before one).
  std::uint8_t EmulatedDevice() const { return emulated_device_; }
  const Touch& touch() const { return touch_; }
  const Calibration& calibration() const { return calibration_; }
  const LoaderRelay& loader() const { return loader_; }

 private:
  void Send2(std::uint8_t b0, std::uint8_t b1);
  // F0 n: a beep on the head unit (protocol::kBeepClick, kBeepRightClick, or
  // a loader's).
  void Beep(std::uint8_t n);
  // Records a change of the link's state on the page "Адаптер".
  void NoteLinkState();
  // The icon's tip, given to the icon when it changes.
  void SetTip(const std::string& text);
  // The tip for an adapter that is not open, and the driver's balloon.
  void TellNotOpen(LinkState state);
  void TouchMessage(const RxFrameBuffer& frame);
  void KeyMessage(const RxFrameBuffer& frame);
  void VersionMessage(const RxFrameBuffer& frame);
  void AdjustTouch();
  void KeyCheckBoxClick(int row);
  void DeviceButtonClick(int number);
  void CheckBoxClick(int check_box);
  void SetEditEnabled(int row, bool enabled);
  // The window's controls from the settings, in start-up order.
  void FillControls();
  void FillMonitorSelector();
  void FillTouchPage();
  void FillKeyPages();
  void FillEdits();

  TrayPorts ports_;
  CalibrationScreen& calibration_screen_;
  AdapterLog log_;
  Touch touch_;
  Calibration calibration_;
  LoaderRelay loader_;
  KeyInput keys_;
  std::uint8_t emulated_device_ = 0;
  std::uint64_t selected_seq_ = 0;
  AdapterEvent* frame_event_ = nullptr;  // the frame being handled, while it is
  bool log_link_open_ = false;
  std::string tip_;
  bool poll_unanswered_ = false;  // a version poll went out and no report came since
  bool driver_balloon_shown_ = false;
};

}  // namespace velmar::tray
