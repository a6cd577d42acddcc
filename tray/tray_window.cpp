#include "tray/tray_window.h"

#include <algorithm>
#include <limits>

#include "link/hex.h"
#include "link/protocol.h"
#include "link/relay_text.h"
#include "tray/convert.h"

namespace velmar::tray {

namespace {

std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

TrayWindow::TrayWindow(const TrayPorts& ports, CalibrationScreen& calibration_screen)
    : ports_(ports),
      calibration_screen_(calibration_screen),
      touch_(ports.input, ports.hold_timer),
      calibration_(calibration_screen),
      loader_(ports.relay, ports.link),
      keys_(ports.input, ports.clock, Settings, Learned, Edits, LearnEdit) {
  for (int row = 0; row < kKeyCount; ++row) {
    KeyCheckBox(row).caption = kKeyTable[row].caption;
    KeyEdit(row).enabled = false;  // as its clear check box
  }
  MonitorSelector.items = {"Monitor 1", "Monitor 2"};
  MonitorSelector.item_index = 0;
  MonitorSelector.text = "Monitor 1";
  MonitorSelector.hint = "Выбор активного монитора";
  for (std::size_t i = 0; i < kDeviceTable.size(); ++i) DeviceButtons[i].caption = kDeviceTable[i].caption;
  LearnEdit.enabled = false;
  calibration_screen_.SetMonitorSource([this] { return ChosenMonitor(); });
}

TrayWindow::~TrayWindow() { calibration_screen_.SetMonitorSource({}); }

// ---------------------------------------------------------------- start, end

void TrayWindow::FormCreate() {
  log_.SetStart(ports_.clock.TickCount());
  // A second instance asks to end at once but finishes its creation.
  if (!ports_.app.AcquireSingleInstance()) ports_.app.Terminate();
  ports_.icon.SetImage(2);
  ProgramVersionLabel.caption = kProgramVersion;
  ports_.link.Start();
  ports_.link.SetLinkEnabled(true);
  calibration_.Restart();
  Settings.MCount = 0;
  // A value that cannot be read keeps its default and the others load, so
  // the window is filled either way and a later save loses nothing stored.
  if (auto error = LoadSetting(kSettingsKeyPath)) ports_.errors.ShowError(*error);
  FillControls();
}

void TrayWindow::FormDestroy() { ports_.link.Terminate(); }

// ---------------------------------------------------------------- the adapter

void TrayWindow::Send2(std::uint8_t b0, std::uint8_t b1) {
  const std::uint8_t payload[2] = {b0, b1};
  if (ports_.link.Send(payload, 2)) log_.Add(AdapterEvent::Kind::kCommand, ports_.clock.TickCount(), payload, 2);
}

void TrayWindow::NoteLinkState() {
  const bool open = ports_.link.LinkOpen();
  if (open == log_link_open_) return;
  log_link_open_ = open;
  log_.Add(open ? AdapterEvent::Kind::kLinkOpen : AdapterEvent::Kind::kLinkClosed, ports_.clock.TickCount());
}

void TrayWindow::Beep(std::uint8_t n) { Send2(protocol::kBeep, n); }

void TrayWindow::ThreadMessage() {
  // Handlers of what is already waiting run before the frame is looked at.
  ports_.pump.DispatchWaiting();
  const RxFrameBuffer& f = ports_.link.RxFrame();
  NoteLinkState();
  AdapterEvent& event = log_.Add(AdapterEvent::Kind::kReport, ports_.clock.TickCount(), f.data(), ports_.link.RxFrameLength());
  frame_event_ = &event;
  struct Done {
    AdapterEvent*& event;
    ~Done() { event = nullptr; }
  } done{frame_event_};
  // An attached loader is passed the reports it follows (protocol.h's
  // kRelayedReports): a key before it is acted on, the version once the
  // window shows it.
  switch (f[0]) {
    case protocol::kTouchReport:
      TouchMessage(f);
      break;
    case protocol::kKeyReport:
      loader_.PassReport(f);
      KeyMessage(f);
      break;
    case protocol::kVersionReport:
      VersionMessage(f);
      loader_.PassReport(f);
      break;
    default:
      loader_.PassReport(f);
      break;
  }
}

void TrayWindow::KeyMessage(const RxFrameBuffer& f) {
  const std::optional<int> row = FindKeyRow(f[1], f[2]);
  if (frame_event_) frame_event_->row = row;
  const KeyBinding* binding = keys_.BindingOf(row, f[1], f[2]);
  if (binding == nullptr || !binding->Enabled) return;
  if (frame_event_) {
    frame_event_->pressed = true;
    frame_event_->modifiers = binding->Modifiers;
    frame_event_->key = binding->KeyCode;
  }
  // A copy: pressing takes 300 ms, during which nothing may change it, but
  // the binding is not held across the pause.
  const KeyBinding pressed = *binding;
  keys_.PressKey(pressed.Modifiers, pressed.KeyCode);
  if (row && kKeyTable[*row].beep) Beep(protocol::kBeepClick);
}

void TrayWindow::VersionMessage(const RxFrameBuffer& f) {
  AdapterVersionLabel.caption = std::to_string(f[1]) + "." + std::to_string(f[2]);
  emulated_device_ = f[3];
  std::string device = "устройство " + Hex2(f[3]);
  for (std::size_t i = 0; i < kDeviceTable.size(); ++i) {
    if (kDeviceTable[i].device_code != f[3]) continue;
    device = kDeviceTable[i].caption;
    SelectDevice(static_cast<int>(i) + 1);
  }
  ports_.icon.SetImage(0);
  poll_unanswered_ = false;
  SetTip("Velmar Interface: адаптер " + AdapterVersionLabel.caption + ", " + device);
}

void TrayWindow::SelectDevice(int number) {
  RadioButton& selected = DeviceButtons[number - 1];
  if (selected.checked) return;
  for (RadioButton& r : DeviceButtons) r.checked = false;
  selected.checked = true;
  DeviceButtonClick(number);
}

void TrayWindow::DeviceButtonClick(int number) {
  const DeviceRow& device = kDeviceTable[number - 1];
  if (emulated_device_ == device.device_code) return;
  Send2(protocol::kSelectDevice, device.select_arg);
}

// ---------------------------------------------------------------- touch

void TrayWindow::TouchMessage(const RxFrameBuffer& f) {
  const bool release = f[1] == 0 && f[2] == 0;
  // While the calibration screen shows, a touch's first message is a point;
  // a release is never one (a head unit may send it twice).
  if (calibration_screen_.Adjusting && !touch_.Down() && !release) {
    if (frame_event_) frame_event_->calibration = true;
    AdjustTouch();
    Beep(protocol::kBeepClick);
    touch_.TakenAsPoint();
    return;
  }
  if (release) {
    touch_.Release();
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
  if (touch_.MovedTo(x, y, Settings.RB_Enable)) Beep(protocol::kBeepClick);
}

void TrayWindow::HoldTimerTick() {
  touch_.HoldElapsed();
  Beep(protocol::kBeepRightClick);
  touch_.RightClick();
}

std::int32_t TrayWindow::ChosenMonitorIndex() const {
  const std::int32_t count = ports_.monitors.Count();
  return Settings.MCount >= 0 && Settings.MCount < count ? Settings.MCount : 0;
}

MonitorRect TrayWindow::ChosenMonitor() const {
  if (ports_.monitors.Count() <= 0) return {};
  return ports_.monitors.Monitor(ChosenMonitorIndex());
}

// ---------------------------------------------------------------- calibration

void TrayWindow::AdjustTouch() {
  const RxFrameBuffer& f = ports_.link.RxFrame();
  const std::optional<TouchFit> fit = calibration_.TakePoint(f[1], 255 - f[2]);
  if (!fit) {
    // Closed without a fit: the monitor went while the screen showed.
    if (!calibration_screen_.Visible()) ports_.errors.PostError(kNoMonitorToCalibrate);
    return;
  }
  Settings.XRez = fit->XRez;
  Settings.YRez = fit->YRez;
  Settings.XError = fit->XError;
  Settings.YError = fit->YError;
  // The new calibration is in force whether or not the save succeeds; a
  // failure is reported later, outside the frame handling.
  if (auto error = SaveSetting(kSettingsKeyPath)) ports_.errors.PostError(*error);
}

// ---------------------------------------------------------------- timers

void TrayWindow::PollTimerTick() {
  NoteLinkState();
  if (!ports_.link.LinkOpen()) {
    ports_.icon.SetImage(2);
    poll_unanswered_ = false;
    TellNotOpen(ports_.link.State());
    return;
  }
  // A beep or a device selection still waits to be written: the poll would
  // replace it, so it skips this tick and goes out with the next.
  if (ports_.link.TxRequest()) return;
  if (poll_unanswered_) SetTip(kTipSilent);
  ports_.icon.SetImage(1);
  Send2(protocol::kVersionRequest, protocol::kVersionRequestArg);
  poll_unanswered_ = true;
}

void TrayWindow::SetTip(const std::string& text) {
  if (text == tip_) return;
  tip_ = text;
  ports_.icon.SetTip(text);
}

void TrayWindow::TellNotOpen(LinkState state) {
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

void TrayWindow::LoaderLinkTimerTick() { loader_.WatchLink(); }

// ---------------------------------------------------------------- relay

void TrayWindow::OnRequestMsg(WindowHandle loader) { loader_.Attach(loader); }

void TrayWindow::WMCopyData(WindowHandle sender, std::string_view text) {
  const auto in = loader_.Receive(sender, text);
  if (!in) return;
  const std::string_view arg = in->Argument(0);
  // A loader's beep is the only one given as text: its argument read as
  // the integer text "$" and the digits, its low 8 bits the beep's byte.
  if (in->Is(relay::kBeep)) {
    const std::string digits = "$" + std::string(arg);
    if (const std::optional<std::int32_t> n = StrToInt(digits))
      Beep(static_cast<std::uint8_t>(*n & 0xFF));
    else
      ports_.errors.PostError("'" + digits + "' is not a valid integer value");
  }
  if (in->Is(relay::kLinkEnabled)) {
    if (arg == relay::kRelease) loader_.Lend(sender);
    if (arg == relay::kReclaim) loader_.Reclaim();
  }
  // The version request never replaces a request still waiting; the next
  // poll's answer is relayed all the same.
  if (in->Is(relay::kVersionRequest)) {
    if (ports_.link.LinkOpen() && !ports_.link.TxRequest())
      Send2(protocol::kVersionRequest, protocol::kVersionRequestArg);
  }
}

// ---------------------------------------------------------------- the page "Адаптер"

void TrayWindow::SelectEvent(std::optional<std::size_t> index) {
  selected_seq_ = index && *index < log_.size() ? log_.Newest(*index).seq : 0;
}

bool TrayWindow::CanLearn() const {
  const std::optional<std::size_t> index = SelectedEvent();
  if (!index) return false;
  const AdapterEvent& e = log_.Newest(*index);
  return e.kind == AdapterEvent::Kind::kReport && e.len >= 3 && e.bytes[0] == protocol::kKeyReport &&
         !FindKeyRow(e.bytes[1], e.bytes[2]);
}

void TrayWindow::AssignKeyClick() {
  if (!CanLearn()) return;
  const AdapterEvent& e = log_.Newest(*SelectedEvent());
  keys_.Learn({e.bytes[1], e.bytes[2]});
}

void TrayWindow::SetLearnedEnabled(std::size_t index, bool enabled) {
  if (index >= Learned.list().size()) return;
  LearnedKey k = Learned.list()[index];
  k.binding.Enabled = enabled;
  Learned.Set(k.group, k.code, k.binding);
}

void TrayWindow::RemoveLearned(std::size_t index) {
  if (index >= Learned.list().size()) return;
  const LearnedKey k = Learned.list()[index];
  Learned.Remove(k.group, k.code);
  keys_.Removed({k.group, k.code});
}

void TrayWindow::SetEditEnabled(int row, bool enabled) {
  KeyEdit(row).enabled = enabled;
  // A disabled edit loses the focus, so its binding cannot be captured.
  if (!enabled) keys_.EditDisabled(kKeyTable[row].edit);
}

// ---------------------------------------------------------------- controls

void TrayWindow::SetCheckBoxChecked(int check_box, bool checked) {
  CheckBox& box = CheckBoxes[check_box - 1];
  if (box.checked == checked) return;
  box.checked = checked;
  CheckBoxClick(check_box);
}

void TrayWindow::CheckBoxClick(int check_box) {
  if (check_box == kTouchCheckBox) {
    TouchCheckBoxClick();
    return;
  }
  for (int row = 0; row < kKeyCount; ++row)
    if (kKeyTable[row].check_box == check_box) KeyCheckBoxClick(row);
}

void TrayWindow::KeyCheckBoxClick(int row) {
  bool ticked = KeyCheckBox(row).checked;
  SetEditEnabled(row, ticked);
  Settings.Keys[row].Enabled = ticked;
}

void TrayWindow::TouchCheckBoxClick() {
  bool ticked = TouchCheckBox().checked;
  Settings.RB_Enable = ticked;
  HoldTimeLabel.enabled = ticked;
  HoldTimeValue.enabled = ticked;
  HoldTimeUnit.enabled = ticked;
  HoldTimeBar.enabled = ticked;
}

void TrayWindow::SetHoldTimePosition(std::int32_t position) {
  std::int32_t held = std::clamp(position, HoldTimeBar.min, HoldTimeBar.max);
  if (held == HoldTimeBar.position) return;
  HoldTimeBar.position = held;
  HoldTimeChange();
}

void TrayWindow::HoldTimeChange() {
  HoldTimeValue.caption = std::to_string(HoldTimeBar.position);
  Settings.RBTime = HoldTimeBar.position;
  touch_.SetHoldTime(HoldTimeBar.position);
}

void TrayWindow::SelectMonitor(std::int32_t index) {
  MonitorSelector.Select(index);
  MonitorSelectorChange();
}

void TrayWindow::MonitorSelectorChange() {
  // No entry selected: the monitor in force stays.
  if (MonitorSelector.item_index >= 0) Settings.MCount = MonitorSelector.item_index;
}

// ---------------------------------------------------------------- filling

void TrayWindow::FillControls() {
  FillMonitorSelector();
  FillKeyPages();
  // From the scroll bar's design state, so that a stored hold time outside
  // 1..5 is treated the same at start-up and on Cancel.
  HoldTimeBar.position = 1;
  HoldTimeValue.caption = "1";
  FillTouchPage();
  FillEdits();
}

void TrayWindow::FillMonitorSelector() {
  // The selector shows the monitor the touches go to. A chosen monitor that
  // is not there (one that powers up late) stays chosen: until it comes,
  // the first monitor stands in for it, and a save or a calibration stores
  // the choice, not the stand-in. Only a pick in the selector changes it.
  MonitorSelector.enabled = ports_.monitors.Count() >= 2;
  MonitorSelector.Select(ChosenMonitorIndex());
}

void TrayWindow::FillKeyPages() {
  for (int row = 0; row < kKeyCount; ++row)
    SetCheckBoxChecked(kKeyTable[row].check_box, Settings.Keys[row].Enabled);
}

void TrayWindow::FillTouchPage() {
  SetCheckBoxChecked(kTouchCheckBox, Settings.RB_Enable);
  bool ticked = TouchCheckBox().checked;
  HoldTimeLabel.enabled = ticked;
  HoldTimeValue.enabled = ticked;
  HoldTimeUnit.enabled = ticked;
  touch_.SetHoldTime(Settings.RBTime);
  SetHoldTimePosition(Settings.RBTime);
  HoldTimeBar.enabled = ticked;
}

void TrayWindow::FillEdits() {
  for (int row = 0; row < kKeyCount; ++row) KeyEdit(row).text = BindingText(Settings.Keys[row]);
  for (int row = 0; row < kKeyCount; ++row) SetEditEnabled(row, KeyCheckBox(row).checked);
  keys_.ShowLearned();
}

// ---------------------------------------------------------------- buttons

void TrayWindow::SaveClick() {
  for (int row = 0; row < kKeyCount; ++row) Settings.Keys[row].Enabled = KeyCheckBox(row).checked;
  if (auto error = SaveSetting(kSettingsKeyPath)) ports_.errors.ShowError(*error);
}

void TrayWindow::CancelClick() {
  // After a failed load the window shows what is in force: the values read,
  // or, when the key could not be opened, the settings as they were.
  if (auto error = LoadSetting(kSettingsKeyPath)) ports_.errors.ShowError(*error);
  // The touch page is refilled too, so that the window shows and holds
  // exactly what a fresh start with these settings would.
  FillControls();
}

bool TrayWindow::CanCalibrate() const { return ports_.monitors.Count() > 0; }

void TrayWindow::CalibrateClick() {
  // Without a monitor the screen covers nothing and two points would give
  // a 0 x 0 monitor's scale: refused, nothing shown or stored.
  if (!CanCalibrate()) {
    ports_.errors.ShowError(kNoMonitorToCalibrate);
    return;
  }
  // Each showing of the screen starts at its first target, however the
  // last one ended; "OK" on a screen that shows only brings it to the front.
  if (!calibration_screen_.Visible()) calibration_.Restart();
  calibration_screen_.Show();
}

void TrayWindow::CloseClick() {
  if (auto error = SaveSetting(kSettingsKeyPath)) {
    ports_.errors.ShowError(*error);
    return;
  }
  ports_.app.HideMainWindow();
}

// ---------------------------------------------------------------- settings

std::optional<std::string> TrayWindow::LoadSetting(const std::string& key_path) {
  return LoadSettingsAndKeys(ports_.store, key_path, Settings, Learned);
}

std::optional<std::string> TrayWindow::SaveSetting(const std::string& key_path) {
  return SaveSettingsAndKeys(ports_.store, key_path, Settings, Learned);
}

}  // namespace velmar::tray
