#include "tray/main_velmar.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "link/hex.h"
#include "link/relay_text.h"
#include "tray/convert.h"

namespace velmar::tray {

namespace {

constexpr std::uint8_t kMsgTouch = 0xA0;
constexpr std::uint8_t kMsgKey = 0xA1;
constexpr std::uint8_t kMsgVersion = 0xAF;
constexpr std::uint8_t kCmdBeep = 0xF0;
constexpr std::uint8_t kCmdVersion = 0xF5;
constexpr std::uint8_t kCmdDevice = 0xFA;

constexpr std::int32_t kHoldWindow = 40;
constexpr std::uint32_t kKeyPauseMs = 300;

std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The hold timer's interval for a hold time in seconds; a time of 0 or below
// gives 0, which never fires.
std::uint32_t HoldInterval(std::int32_t seconds) {
  if (seconds <= 0) return 0;
  return static_cast<std::uint32_t>(
      std::min<std::int64_t>(std::int64_t{seconds} * 1000, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

TForm1::TForm1(const TrayPorts& ports, TForm4& form4) : ports_(ports), form4_(form4) {
  for (int row = 0; row < kKeyCount; ++row) {
    KeyCheckBox(row).caption = kKeyTable[row].caption;
    KeyEdit(row).enabled = false;  // as its clear check box
  }
  ComboBox1.items = {"Monitor 1", "Monitor 2"};
  ComboBox1.item_index = 0;
  ComboBox1.text = "Monitor 1";
  ComboBox1.hint = "Выбор активного монитора";
  for (std::size_t i = 0; i < kDeviceTable.size(); ++i) RadioButtons[i].caption = kDeviceTable[i].caption;
  Edit11.enabled = false;
  form4_.SetMonitorSource([this] { return ChosenMonitor(); });
}

TForm1::~TForm1() { form4_.SetMonitorSource({}); }

// ---------------------------------------------------------------- start, end

void TForm1::FormCreate() {
  Log.SetStart(ports_.clock.TickCount());
  // A second instance asks to end at once but finishes its creation.
  if (!ports_.app.AcquireSingleInstance()) ports_.app.Terminate();
  ports_.icon.SetImage(2);
  Label7.caption = kProgramVersion;
  ports_.link.Start();
  ports_.link.SetLinkEnabled(true);
  AdjustStep = 0;
  Settings.MCount = 0;
  // A value that cannot be read keeps its default and the others load, so
  // the window is filled either way and a later save loses nothing stored.
  if (auto error = LoadSetting(kSettingsKeyPath)) ports_.errors.ShowError(*error);
  FillControls();
}

void TForm1::FormDestroy() { ports_.link.Terminate(); }

// ---------------------------------------------------------------- the adapter

void TForm1::Send2(std::uint8_t b0, std::uint8_t b1) {
  const std::uint8_t payload[2] = {b0, b1};
  if (ports_.link.Send(payload, 2)) Log.Add(AdapterEvent::Kind::kCommand, ports_.clock.TickCount(), payload, 2);
}

void TForm1::NoteLinkState() {
  const bool open = ports_.link.LinkOpen() != 0;
  if (open == log_link_open_) return;
  log_link_open_ = open;
  Log.Add(open ? AdapterEvent::Kind::kLinkOpen : AdapterEvent::Kind::kLinkClosed, ports_.clock.TickCount());
}

std::optional<std::string> TForm1::Beep(std::string_view text) {
  std::optional<std::int32_t> n = StrToInt(text);
  if (!n) return "'" + std::string(text) + "' is not a valid integer value";
  Send2(kCmdBeep, static_cast<std::uint8_t>(*n & 0xFF));
  return std::nullopt;
}

void TForm1::ThreadMessage() {
  // Handlers of what is already waiting run before the frame is looked at.
  ports_.pump.DispatchWaiting();
  const RxFrameBuffer& f = ports_.link.RxFrame();
  NoteLinkState();
  AdapterEvent& event = Log.Add(AdapterEvent::Kind::kReport, ports_.clock.TickCount(), f.data(), ports_.link.RxFrameLength());
  frame_event_ = &event;
  struct Done {
    AdapterEvent*& event;
    ~Done() { event = nullptr; }
  } done{frame_event_};
  switch (f[0]) {
    case kMsgTouch:
      TouchMessage(f);
      break;
    case kMsgKey:
      KeyMessage(f);
      break;
    case 0xA3:
    case 0xA4:
    case 0xA8:
      if (LoaderAttached == 1) Relay(relay::Build(f[0], {f[1]}));
      break;
    case 0xA9:
    case 0xAA:
      if (LoaderAttached == 1) Relay(relay::Build(f[0], &f[1], 6));
      break;
    case kMsgVersion:
      VersionMessage(f);
      break;
    default:
      break;
  }
}

void TForm1::KeyMessage(const RxFrameBuffer& f) {
  if (LoaderAttached == 1) Relay(relay::Build(kMsgKey, {f[1], f[2]}));
  int row = FindKeyRow(f[1], f[2]);
  if (frame_event_) frame_event_->row = static_cast<std::int8_t>(row);
  const KeyBinding* binding = nullptr;
  if (row >= 0) {
    binding = &Settings.Keys[row];
  } else if (const LearnedKey* learned = Learned.Find(f[1], f[2])) {
    binding = &learned->binding;
  }
  if (binding == nullptr || binding->Enabled == 0) return;
  if (frame_event_) {
    frame_event_->pressed = true;
    frame_event_->modifiers = binding->Modifiers;
    frame_event_->key = binding->KeyCode;
  }
  // A copy: pressing takes 300 ms, during which nothing may change it, but
  // the binding is not held across the pause.
  const KeyBinding pressed = *binding;
  PressKey(pressed.Modifiers, pressed.KeyCode);
  if (row >= 0 && kKeyTable[row].beep) Beep("$01");
}

void TForm1::VersionMessage(const RxFrameBuffer& f) {
  Label14.caption = std::to_string(f[1]) + "." + std::to_string(f[2]);
  EmulatedDevice = f[3];
  std::string device = "устройство " + Hex2(f[3]);
  for (std::size_t i = 0; i < kDeviceTable.size(); ++i) {
    if (kDeviceTable[i].device_code != f[3]) continue;
    device = kDeviceTable[i].caption;
    SelectRadioButton(static_cast<int>(i) + 1);
  }
  ports_.icon.SetImage(0);
  poll_unanswered_ = false;
  SetTip("Velmar Interface: адаптер " + Label14.caption + ", " + device);
  if (LoaderAttached == 1) Relay(relay::Build(relay::kVersion, {f[1], f[2]}));
}

void TForm1::SelectRadioButton(int radio_button) {
  RadioButton& selected = RadioButtons[radio_button - 1];
  if (selected.checked) return;
  for (RadioButton& r : RadioButtons) r.checked = false;
  selected.checked = true;
  RadioButtonClick(radio_button);
}

void TForm1::RadioButtonClick(int radio_button) {
  const DeviceRow& device = kDeviceTable[radio_button - 1];
  if (EmulatedDevice == device.device_code) return;
  Send2(kCmdDevice, device.select_arg);
}

// ---------------------------------------------------------------- touch

void TForm1::TouchMessage(const RxFrameBuffer& f) {
  const bool release = f[1] == 0 && f[2] == 0;
  // While the calibration screen shows, a touch's first message is a point;
  // a release is never one (a head unit may send it twice).
  if (form4_.Adjusting != 0 && TouchDown == 0 && !release) {
    if (frame_event_) frame_event_->calibration = true;
    AdjustTouch();
    Beep("$01");
    TouchDown = -1;
    return;
  }
  if (release) {
    if (RightClicked == 0) ports_.input.MouseButton(MouseButtonEvent::kLeftUp);
    ports_.timer2.SetEnabled(false);
    RightClicked = 0;
    TouchDown = 0;
    return;
  }

  const std::int32_t rx = f[1];
  const std::int32_t ry = 255 - f[2];
  MonitorRect m = ChosenMonitor();
  std::int32_t x = Clamp32(std::int64_t{m.left} + ScaleOffsetTo32(rx, Settings.XRez, Settings.XError, Rounding::kHalfEven));
  std::int32_t y = Clamp32(std::int64_t{m.top} + ScaleOffsetTo32(ry, Settings.YRez, Settings.YError, Rounding::kHalfEven));
  ports_.input.MoveCursor(x, y);
  if (frame_event_) {
    frame_event_->moved = true;
    frame_event_->x = x;
    frame_event_->y = y;
  }

  // Less than 40 pixels from the anchor on each axis keeps the hold going.
  bool inside = std::int64_t{x} - kHoldWindow < HoldX && HoldX < std::int64_t{x} + kHoldWindow &&
                std::int64_t{y} - kHoldWindow < HoldY && HoldY < std::int64_t{y} + kHoldWindow;
  if (!inside) {
    ports_.timer2.SetEnabled(false);
    HoldX = x;
    HoldY = y;
  } else if (Settings.RB_Enable != 0) {
    ports_.timer2.SetEnabled(true);
  }

  if (TouchDown == 0) {
    ports_.input.MouseButton(MouseButtonEvent::kLeftDown);
    Beep("$01");
    HoldX = x;
    HoldY = y;
    TouchDown = -1;
  }
}

void TForm1::Timer2Timer() {
  ports_.timer2.SetEnabled(false);
  Beep("$02");
  ports_.input.MouseButton(MouseButtonEvent::kLeftUp);
  ports_.input.MouseButton(MouseButtonEvent::kRightDown);
  RightClicked = 1;
  ports_.input.MouseButton(MouseButtonEvent::kRightUp);
}

MonitorRect TForm1::ChosenMonitor() const {
  std::int32_t count = ports_.monitors.Count();
  if (count <= 0) return {};
  std::int32_t index = Settings.MCount;
  if (index < 0 || index >= count) index = 0;
  return ports_.monitors.Monitor(index);
}

// ---------------------------------------------------------------- calibration

void TForm1::AdjustTouch() {
  const RxFrameBuffer& f = ports_.link.RxFrame();
  std::int32_t raw_x = f[1];
  std::int32_t raw_y = 255 - f[2];
  if (AdjustStep == 0) {
    RawX1 = raw_x;
    RawY1 = raw_y;
    form4_.ClearNotice();
    form4_.EraseTarget(form4_.TargetX1, form4_.TargetY1);
    form4_.DrawXX(form4_.TargetX2, form4_.TargetY2, 5, 80, kRed);
    AdjustStep = 1;
    return;
  }
  if (AdjustStep != 1) return;

  form4_.EraseTarget(form4_.TargetX2, form4_.TargetY2);
  RawX2 = raw_x;
  RawY2 = raw_y;
  AdjustStep = 0;
  // Points this close (a finger that slipped, a double tap on the first
  // target) give a scale that throws the cursor off the monitor: the screen
  // says so and starts again at the first target, and the calibration in
  // force stays, unsaved. A negative span (a panel mounted the other way)
  // is as good as a positive one.
  if (std::abs(RawX2 - RawX1) < kMinCalibrationSpan || std::abs(RawY2 - RawY1) < kMinCalibrationSpan) {
    form4_.DrawXX(form4_.TargetX1, form4_.TargetY1, 5, 80, kRed);
    form4_.ShowNotice(kPointsTooClose);
    return;
  }
  form4_.Close();

  Settings.XRez = static_cast<double>(form4_.TargetX2 - form4_.TargetX1) /
                  static_cast<double>(RawX2 - RawX1);
  Settings.YRez = static_cast<double>(form4_.TargetY2 - form4_.TargetY1) /
                  static_cast<double>(RawY2 - RawY1);
  Settings.XError = ScaleOffsetTo32(RawX1, Settings.XRez, form4_.TargetX1, Rounding::kUp);
  Settings.YError = ScaleOffsetTo32(RawY1, Settings.YRez, form4_.TargetY1, Rounding::kUp);
  // The new calibration is in force whether or not the save succeeds; a
  // failure is reported later, outside the frame handling.
  if (auto error = SaveSetting(kSettingsKeyPath)) ports_.errors.PostError(*error);
}

// ---------------------------------------------------------------- timers

void TForm1::Timer1Timer() {
  NoteLinkState();
  if (ports_.link.LinkOpen() == 0) {
    ports_.icon.SetImage(2);
    poll_unanswered_ = false;
    TellNotOpen(ports_.link.State());
    return;
  }
  // A beep or a device selection still waits to be written: the poll would
  // replace it, so it skips this tick and goes out with the next.
  if (ports_.link.TxRequest() != 0) return;
  if (poll_unanswered_) SetTip(kTipSilent);
  ports_.icon.SetImage(1);
  Send2(kCmdVersion, 0x01);
  poll_unanswered_ = true;
}

void TForm1::SetTip(const std::string& text) {
  if (text == tip_) return;
  tip_ = text;
  ports_.icon.SetTip(text);
}

void TForm1::TellNotOpen(LinkState state) {
  switch (state) {
    case LinkState::kNoDriver:
      SetTip(kTipNoDriver);
      // Once a run: the user is told what to install, not reminded at every tick.
      if (!driver_balloon_shown_) ports_.icon.ShowBalloon(kBalloonTitle, kBalloonNoDriver);
      driver_balloon_shown_ = true;
      break;
    case LinkState::kBusy: SetTip(kTipBusy); break;
    case LinkState::kReleased: SetTip(kTipLent); break;
    default: SetTip(kTipNoAdapter); break;
  }
}

void TForm1::Timer3Timer() {
  // A loader that vanished with the adapter gives it back, as if it had
  // sent "03B001".
  if (LinkLentTo != 0 && !ports_.relay.PeerExists(LinkLentTo)) {
    LinkLentTo = 0;
    ports_.link.SetLinkEnabled(true);
  }
  if (!LinkShown && ports_.link.LinkOpen() != 0) {
    LinkShown = true;
    if (LoaderAttached == 1) Relay(relay::kLinkOpened);
  }
  if (LinkShown && ports_.link.LinkOpen() == 0) {
    LinkShown = false;
    if (LoaderAttached == 1) Relay(relay::kLinkClosed);
  }
}

// ---------------------------------------------------------------- relay

void TForm1::Relay(std::string_view text) {
  RelayText = text;
  WM_CopyDataTX(relay::CountOf(RelayText));
}

void TForm1::WM_CopyDataTX(std::uint8_t count) {
  // A text for a loader whose handle is 0 could reach no window.
  if (LoaderWnd == 0) return;
  std::string_view text(RelayText);
  // A loader that is gone or does not answer in time is no longer sent to
  // (until it asks again); its own texts are still heard.
  if (!ports_.relay.SendText(LoaderWnd, text.substr(0, std::size_t{count} * 2))) LoaderAttached = 0;
}

void TForm1::OnRequestMsg(WindowHandle loader) {
  LoaderWnd = loader;
  ports_.relay.PostAnswer(LoaderWnd);
  LoaderAttached = 1;
}

void TForm1::WMCopyData(WindowHandle sender, std::string_view text) {
  if (LoaderWnd == 0 || sender != LoaderWnd) return;
  RelayIn = std::string(text);
  const auto in = relay::Parse(RelayIn);
  if (!in) return;
  const std::string_view arg = in->Argument(0);
  if (in->Is(relay::kBeep)) {
    if (auto error = Beep("$" + std::string(arg))) ports_.errors.PostError(*error);
  }
  if (in->Is(relay::kLinkEnabled)) {
    if (arg == relay::kRelease) {
      ports_.link.SetLinkEnabled(false);
      LinkLentTo = sender;
    }
    if (arg == relay::kReclaim) {
      ports_.link.SetLinkEnabled(true);
      LinkLentTo = 0;
    }
  }
  // The version request never replaces a request still waiting; the next
  // poll's answer is relayed all the same.
  if (in->Is(relay::kVersionRequest)) {
    if (ports_.link.LinkOpen() != 0 && ports_.link.TxRequest() == 0) Send2(kCmdVersion, 0x01);
  }
}

// ---------------------------------------------------------------- keys

void TForm1::PressKey(std::uint8_t flags, std::uint8_t code) {
  InputPort& in = ports_.input;
  if ((flags & ModCtrl) == ModCtrl) in.KeyDown(kVkControl);
  if ((flags & ModShift) == ModShift) in.KeyDown(kVkShift);
  if ((flags & ModAlt) == ModAlt) in.KeyDown(kVkMenu);
  ports_.clock.Sleep(kKeyPauseMs);
  in.KeyDown(code);
  in.KeyUp(code);
  // Released in the order they were pressed.
  if ((flags & ModCtrl) == ModCtrl) in.KeyUp(kVkControl);
  if ((flags & ModShift) == ModShift) in.KeyUp(kVkShift);
  if ((flags & ModAlt) == ModAlt) in.KeyUp(kVkMenu);
}

void TForm1::FormKeyDown(std::uint16_t& key, ShiftState shift) {
  if (IsModifierKey(key)) return;
  if (KeyToStr(key).empty()) return;
  if (focused_edit_ == 0) return;
  const KeyBinding captured{1, ShiftStat(shift), static_cast<std::uint8_t>(key & 0xFF)};
  if (focused_edit_ == kLearnEdit) {
    if (!LearnPair || !Learned.Set(LearnPair->first, LearnPair->second, captured)) return;
    Edit11.text = CaptureText(captured.Modifiers, key);
  } else {
    const int row = KeyRowOfEdit(focused_edit_);
    KeyBinding& binding = Settings.Keys[row];
    binding.Modifiers = captured.Modifiers;
    binding.KeyCode = captured.KeyCode;
    KeyEdit(row).text = CaptureText(binding.Modifiers, key);
  }
  // A captured key is the binding's, not the window's: Tab, Enter or Esc
  // neither move the focus nor close anything.
  key = 0;
}

bool TForm1::SetFocusedEdit(int edit) {
  const int row = KeyRowOfEdit(edit);
  const bool enabled = edit == kLearnEdit ? Edit11.enabled : edit == 0 || (row >= 0 && KeyEdit(row).enabled);
  if (!enabled) return false;
  focused_edit_ = edit;
  return true;
}

// ---------------------------------------------------------------- the page "Адаптер"

void TForm1::SelectEvent(std::int32_t index) {
  const bool valid = index >= 0 && static_cast<std::size_t>(index) < Log.size();
  selected_seq_ = valid ? Log.Newest(static_cast<std::size_t>(index)).seq : 0;
}

bool TForm1::CanLearn() const {
  const std::int32_t index = SelectedEvent();
  if (index < 0) return false;
  const AdapterEvent& e = Log.Newest(static_cast<std::size_t>(index));
  return e.kind == AdapterEvent::Kind::kReport && e.len >= 3 && e.bytes[0] == kMsgKey &&
         FindKeyRow(e.bytes[1], e.bytes[2]) < 0;
}

void TForm1::Button7Click() {
  if (!CanLearn()) return;
  const AdapterEvent& e = Log.Newest(static_cast<std::size_t>(SelectedEvent()));
  LearnPair = std::make_pair(e.bytes[1], e.bytes[2]);
  const LearnedKey* known = Learned.Find(e.bytes[1], e.bytes[2]);
  Edit11.text = known ? BindingText(known->binding) : " ";
  Edit11.enabled = true;
  focused_edit_ = kLearnEdit;
}

void TForm1::SetLearnedEnabled(std::size_t index, bool enabled) {
  if (index >= Learned.list().size()) return;
  LearnedKey k = Learned.list()[index];
  k.binding.Enabled = enabled ? 1 : 0;
  Learned.Set(k.group, k.code, k.binding);
}

void TForm1::RemoveLearned(std::size_t index) {
  if (index >= Learned.list().size()) return;
  const LearnedKey k = Learned.list()[index];
  Learned.Remove(k.group, k.code);
  if (LearnPair && *LearnPair == std::make_pair(k.group, k.code)) {
    LearnPair.reset();
    Edit11.text.clear();
    Edit11.enabled = false;
    if (focused_edit_ == kLearnEdit) focused_edit_ = 0;
  }
}

void TForm1::SetEditEnabled(int row, bool enabled) {
  KeyEdit(row).enabled = enabled;
  // A disabled edit loses the focus, so its binding cannot be captured.
  if (!enabled && focused_edit_ == kKeyTable[row].edit) focused_edit_ = 0;
}

// ---------------------------------------------------------------- controls

void TForm1::SetCheckBoxChecked(int check_box, bool checked) {
  CheckBox& box = CheckBoxes[check_box - 1];
  if (box.checked == checked) return;
  box.checked = checked;
  CheckBoxClick(check_box);
}

void TForm1::CheckBoxClick(int check_box) {
  if (check_box == kTouchCheckBox) {
    CheckBox7Click();
    return;
  }
  for (int row = 0; row < kKeyCount; ++row)
    if (kKeyTable[row].check_box == check_box) KeyCheckBoxClick(row);
}

void TForm1::KeyCheckBoxClick(int row) {
  bool ticked = KeyCheckBox(row).checked;
  SetEditEnabled(row, ticked);
  Settings.Keys[row].Enabled = ticked ? 1 : 0;
}

void TForm1::CheckBox7Click() {
  bool ticked = CheckBox7().checked;
  Settings.RB_Enable = ticked ? 1 : 0;
  Label8.enabled = ticked;
  Label11.enabled = ticked;
  Label12.enabled = ticked;
  ScrollBar1.enabled = ticked;
}

void TForm1::SetScrollBar1Position(std::int32_t position) {
  std::int32_t held = std::clamp(position, ScrollBar1.min, ScrollBar1.max);
  if (held == ScrollBar1.position) return;
  ScrollBar1.position = held;
  ScrollBar1Change();
}

void TForm1::ScrollBar1Change() {
  Label11.caption = std::to_string(ScrollBar1.position);
  Settings.RBTime = ScrollBar1.position;
  ports_.timer2.SetInterval(HoldInterval(ScrollBar1.position));
}

void TForm1::SelectComboBox1(std::int32_t index) {
  ComboBox1.Select(index);
  ComboBox1Change();
}

void TForm1::ComboBox1Change() {
  // No entry selected: the monitor in force stays.
  if (ComboBox1.item_index >= 0) Settings.MCount = ComboBox1.item_index;
}

// ---------------------------------------------------------------- filling

void TForm1::FillControls() {
  FillMonitorSelector();
  FillKeyPages();
  // From the scroll bar's design state, so that a stored hold time outside
  // 1..5 is treated the same at start-up and on Cancel.
  ScrollBar1.position = 1;
  Label11.caption = "1";
  FillTouchPage();
  FillEdits();
}

void TForm1::FillMonitorSelector() {
  std::int32_t count = ports_.monitors.Count();
  if (count < 2) {
    ComboBox1.enabled = false;
    Settings.MCount = 0;
  } else {
    ComboBox1.enabled = true;
    // An index that names no monitor falls back to the first.
    if (Settings.MCount < 0 || Settings.MCount >= count) Settings.MCount = 0;
  }
  ComboBox1.Select(Settings.MCount);
}

void TForm1::FillKeyPages() {
  for (int row = 0; row < kKeyCount; ++row)
    SetCheckBoxChecked(kKeyTable[row].check_box, Settings.Keys[row].Enabled != 0);
}

void TForm1::FillTouchPage() {
  SetCheckBoxChecked(kTouchCheckBox, Settings.RB_Enable != 0);
  bool ticked = CheckBox7().checked;
  Label8.enabled = ticked;
  Label11.enabled = ticked;
  Label12.enabled = ticked;
  ports_.timer2.SetInterval(HoldInterval(Settings.RBTime));
  SetScrollBar1Position(Settings.RBTime);
  ScrollBar1.enabled = ticked;
}

void TForm1::FillEdits() {
  for (int row = 0; row < kKeyCount; ++row) KeyEdit(row).text = BindingText(Settings.Keys[row]);
  for (int row = 0; row < kKeyCount; ++row) SetEditEnabled(row, KeyCheckBox(row).checked);
  if (LearnPair) {
    const LearnedKey* k = Learned.Find(LearnPair->first, LearnPair->second);
    Edit11.text = k ? BindingText(k->binding) : " ";
  }
}

// ---------------------------------------------------------------- buttons

void TForm1::Button1Click() {
  for (int row = 0; row < kKeyCount; ++row) Settings.Keys[row].Enabled = KeyCheckBox(row).checked ? 1 : 0;
  if (auto error = SaveSetting(kSettingsKeyPath)) ports_.errors.ShowError(*error);
}

void TForm1::Button2Click() {
  // After a failed load the window shows what is in force: the values read,
  // or, when the key could not be opened, the settings as they were.
  if (auto error = LoadSetting(kSettingsKeyPath)) ports_.errors.ShowError(*error);
  // The touch page is refilled too, so that the window shows and holds
  // exactly what a fresh start with these settings would.
  FillControls();
}

void TForm1::Button3Click() {
  // Each showing of the screen starts at its first target, however the
  // last one ended; "OK" on a screen that shows only brings it to the front.
  if (!form4_.Visible()) AdjustStep = 0;
  form4_.Show();
}

void TForm1::Button4Click() {
  if (auto error = SaveSetting(kSettingsKeyPath)) {
    ports_.errors.ShowError(*error);
    return;
  }
  ports_.app.HideMainWindow();
}

// ---------------------------------------------------------------- settings

std::optional<std::string> TForm1::LoadSetting(const std::string& key_path) {
  std::optional<std::string> error = LoadSettings(ports_.store, key_path, Settings);
  std::optional<std::string> learned = LoadLearnedKeys(ports_.store, Learned);
  return error ? error : learned;
}

std::optional<std::string> TForm1::SaveSetting(const std::string& key_path) {
  if (auto error = SaveSettings(ports_.store, key_path, Settings)) return error;
  return SaveLearnedKeys(ports_.store, Learned);
}

}  // namespace velmar::tray
