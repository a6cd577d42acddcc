// TForm1: the tray service's main window. It holds the live settings, turns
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
#include "tray/controls.h"
#include "tray/keys.h"
#include "tray/learned_keys.h"
#include "tray/ports.h"
#include "tray/set_scr.h"
#include "tray/settings.h"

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
inline constexpr char kBalloonTitle[] = "Velmar Interface";
inline constexpr char kBalloonNoDriver[] =
    "Нет драйвера FTD2XX.DLL: установите FTDI D2XX и перезапустите Velmar.\u00A0\u00A0\u00A0";

struct TrayPorts {
  LinkPort& link;
  InputPort& input;
  MonitorsPort& monitors;
  SettingsStore& store;
  TimerPort& timer2;  // hold-to-right-click; its ticks go to Timer2Timer
  Clock& clock;       // the 300 ms pause of a keystroke; the times of the adapter's events
  MessagePump& pump;
  RelayPort& relay;
  TrayIconPort& icon;
  ErrorReport& errors;
  AppPort& app;
};

// The five emulated devices: the code the adapter reports and the FA argument.
struct DeviceRow {
  const char* caption;
  std::uint8_t device_code;
  std::uint8_t select_arg;
};
inline constexpr auto kDeviceTable = std::to_array<DeviceRow>({
    {"CD CH", 0x43, 0x01},
    {"CD DISC", 0x62, 0x02},
    {"CD CH1", 0x63, 0x03},
    {"MD DISC", 0x64, 0x04},
    {"MD CH", 0x65, 0x05},
});

// The periods of the timers that the bindings run for TForm1: their ticks go
// to Timer1Timer and Timer3Timer. Timer2's is the hold time (TrayPorts::timer2).
inline constexpr std::uint32_t kTimer1IntervalMs = 1000;
inline constexpr std::uint32_t kTimer3IntervalMs = 500;

class TForm1 {
 public:
  TForm1(const TrayPorts& ports, TForm4& form4);
  // The calibration screen asks this window for the chosen monitor; the
  // window lets go of it when it ends and is never copied.
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // --- settings in force (moved to and from the store only by Load/SaveSetting)
  TraySettings Settings;
  // Keys beyond the key table, bound from the adapter's reports; stored with
  // the settings, beside them.
  LearnedKeys Learned;

  // --- the page "Адаптер": the last events, and what the user picked there
  AdapterLog Log;

  // --- touch state, never saved
  std::int32_t TouchDown = 0;  // −1 from a touch's first message to its release
  std::int32_t HoldX = 0;
  std::int32_t HoldY = 0;
  std::uint8_t RightClicked = 0;

  // --- calibration state
  std::uint8_t AdjustStep = 0;  // 0: next point is the first; 1: the second
  // The two points must lie at least a quarter of the panel's raw range
  // apart on each axis.
  static constexpr std::int32_t kMinCalibrationSpan = 64;
  std::int32_t RawX1 = 0, RawY1 = 0, RawX2 = 0, RawY2 = 0;

  // --- adapter and loader
  std::uint8_t EmulatedDevice = 0;  // device code of the last version report
  bool LinkShown = false;           // link state last reported to a loader
  WindowHandle LoaderWnd = 0;
  std::uint8_t LoaderAttached = 0;
  // The loader that has the adapter ("03B000" until "03B001"); 0 for none.
  WindowHandle LinkLentTo = 0;
  std::string RelayText;
  std::string RelayIn;

  // --- controls
  // Page "Назначение кнопок" and "Назначение кнопок CD": CheckBox1..6 and
  // CheckBox8..11 with Edit1..10, reached by key-table row.
  std::array<CheckBox, kCheckBoxCount> CheckBoxes{};  // CheckBoxes[n - 1] is CheckBoxn
  std::array<Edit, kKeyCount> Edits{};  // Edits[row] is key row row's (Edit1..10)
  // Page "Настройка Touch Screen".
  ComboBox ComboBox1;
  ScrollBar ScrollBar1;
  Label Label8{"Время удержания"};
  Label Label11{"1"};
  Label Label12{"сек"};
  // Page "О программе".
  Label Label7;
  Label Label14{"X.X"};
  // Page "Выбор устройства".
  std::array<RadioButton, kDeviceTable.size()> RadioButtons{};  // RadioButtons[n - 1] is RadioButtonn

  CheckBox& KeyCheckBox(int row) { return CheckBoxes[kKeyTable[row].check_box - 1]; }
  Edit& KeyEdit(int row) { return Edits[row]; }
  CheckBox& CheckBox7() { return CheckBoxes[kTouchCheckBox - 1]; }

  // --- start and end
  void FormCreate();
  void FormDestroy();

  // --- the adapter's frames (the link thread waits while this runs)
  void ThreadMessage();
  // Queues the beep F0 n, n the low 8 bits of the integer text ("$01").
  // A text that is no integer queues nothing and gives the message.
  std::optional<std::string> Beep(std::string_view text);

  // --- timers
  void Timer1Timer();  // every kTimer1IntervalMs: icon colour and version poll
  void Timer2Timer();  // the hold time has elapsed: right click
  void Timer3Timer();  // every kTimer3IntervalMs: link up and down to a loader

  // --- relay
  void OnRequestMsg(WindowHandle loader);
  void WMCopyData(WindowHandle sender, std::string_view text);
  void WM_CopyDataTX(std::uint8_t count);

  // --- the page "Адаптер"
  // The user picks the i-th event of the list, newest first (−1: none). The
  // pick stays on that event as newer ones come in.
  void SelectEvent(std::int32_t index);
  // Where the picked event stands now, newest first; −1 for none.
  std::int32_t SelectedEvent() const { return Log.IndexOf(selected_seq_); }
  // Whether "Назначить" can bind the picked event: a key whose pair is not
  // in the key table.
  bool CanLearn() const;
  // "Назначить": the learn edit takes the focus, and the next key pressed
  // there becomes the pair's binding, enabled.
  void Button7Click();
  // The binding list: a binding's check box, and "Удалить".
  void SetLearnedEnabled(std::size_t index, bool enabled);
  void RemoveLearned(std::size_t index);
  // What the learn edit shows, and the pair it binds; enabled from the
  // first "Назначить".
  Edit Edit11;
  std::optional<std::pair<std::uint8_t, std::uint8_t>> LearnPair;
  static constexpr int kLearnEdit = kLearnEditNumber;

  // --- keys
  void PressKey(std::uint8_t flags, std::uint8_t code);
  void FormKeyDown(std::uint16_t& key, ShiftState shift);
  // The edit (a key's KeyRow::edit, or kLearnEdit) that has the input focus, 0 for none. A
  // disabled edit cannot take it: returns false and the focus stays where it
  // was.
  bool SetFocusedEdit(int edit);
  int FocusedEdit() const { return focused_edit_; }

  // --- control events. Setting a check box or a radio button from the
  // program runs its click handler exactly when its state changes, as a
  // click would; the user's clicks come in through the same calls.
  void SetCheckBoxChecked(int check_box, bool checked);
  void ClickCheckBox(int check_box) { SetCheckBoxChecked(check_box, !CheckBoxes[check_box - 1].checked); }
  void SelectRadioButton(int radio_button);
  // The scroll bar holds the position within its range and runs
  // ScrollBar1Change when the held position differs from the shown one.
  void SetScrollBar1Position(std::int32_t position);
  // The user picks an entry of ComboBox1 (−1: none).
  void SelectComboBox1(std::int32_t index);

  void CheckBox1Click() { KeyCheckBoxClick(0); }
  void CheckBox2Click() { KeyCheckBoxClick(1); }
  void CheckBox3Click() { KeyCheckBoxClick(2); }
  void CheckBox4Click() { KeyCheckBoxClick(3); }
  void CheckBox5Click() { KeyCheckBoxClick(4); }
  void CheckBox6Click() { KeyCheckBoxClick(5); }
  void CheckBox7Click();
  void CheckBox8Click() { KeyCheckBoxClick(6); }
  void CheckBox9Click() { KeyCheckBoxClick(7); }
  void CheckBox10Click() { KeyCheckBoxClick(8); }
  void CheckBox11Click() { KeyCheckBoxClick(9); }
  void ScrollBar1Change();
  void ComboBox1Change();
  void RadioButton1Click() { RadioButtonClick(1); }
  void RadioButton2Click() { RadioButtonClick(2); }
  void RadioButton3Click() { RadioButtonClick(3); }
  void RadioButton4Click() { RadioButtonClick(4); }
  void RadioButton5Click() { RadioButtonClick(5); }

  void Button1Click();  // "Сохранить" (Button1 and Button6)
  void Button2Click();  // "Отменить" (Button2 and Button5)
  void Button3Click();  // "OK": the calibration screen
  void Button4Click();  // "Закрыть"

  // --- calibration
  void AdjustTouch();

  // --- settings store: the 38 values, then the learned keys; the first
  // message of either
  std::optional<std::string> LoadSetting(const std::string& key_path);
  std::optional<std::string> SaveSetting(const std::string& key_path);

  // The rectangle of monitor MCount; monitor 0 when MCount names no monitor.
  MonitorRect ChosenMonitor() const;

 private:
  void Send2(std::uint8_t b0, std::uint8_t b1);
  // Records a change of the link's state on the page "Адаптер".
  void NoteLinkState();
  // The icon's tip, given to the icon when it changes.
  void SetTip(const std::string& text);
  // The tip for an adapter that is not open, and the driver's balloon.
  void TellNotOpen(LinkState state);
  // RelayText ← text, sent with the count it encodes.
  void Relay(std::string_view text);
  void TouchMessage(const RxFrameBuffer& frame);
  void KeyMessage(const RxFrameBuffer& frame);
  void VersionMessage(const RxFrameBuffer& frame);
  void KeyCheckBoxClick(int row);
  void RadioButtonClick(int radio_button);
  void CheckBoxClick(int check_box);
  void SetEditEnabled(int row, bool enabled);
  // The window's controls from the settings, in start-up order.
  void FillControls();
  void FillMonitorSelector();
  void FillTouchPage();
  void FillKeyPages();
  void FillEdits();

  TrayPorts ports_;
  TForm4& form4_;
  int focused_edit_ = 0;
  std::uint64_t selected_seq_ = 0;
  AdapterEvent* frame_event_ = nullptr;  // the frame being handled, while it is
  bool log_link_open_ = false;
  std::string tip_;
  bool poll_unanswered_ = false;  // a version poll went out and no report came since
  bool driver_balloon_shown_ = false;
};

}  // namespace velmar::tray
