#include "loader/loader_window.h"

#include <cassert>
#include <cstdio>
#include <utility>

#include "link/hex.h"
#include "link/relay_text.h"

namespace velmar::loader {

namespace {

// The link thread finds and opens the adapter within a few of its 10 ms
// polls; after this long without it there is no adapter.
constexpr std::uint32_t kStartWaitLimitMs = 500;
// The unattended update has no user to plug the adapter in while it waits,
// nor to start it again: it gives a machine slow to start the driver (a car
// PC just booted) this long before it says there is no adapter.
constexpr std::uint32_t kUnattendedStartWaitLimitMs = 5000;
constexpr std::uint32_t kReleaseSleepMs = 2000;  // the tray service lets go of the adapter
constexpr std::uint32_t kStepMs = 10;
// Closing the adapter takes the link thread one write of what is waiting
// (its write time-out is 100 ms) and the close.
constexpr std::uint32_t kReleaseWaitLimitMs = 500;

constexpr char kNoDevice[] = "НЕТ УСТРОЙСТВА";
// FTD2XX.DLL, through which the adapter is reached, is not installed.
constexpr char kNoDriver[] = "НЕТ ДРАЙВЕРА FTD2XX.DLL";
// The status line as the window starts: blank, or the test image's mark.
constexpr char kNoStatus[] = "     ";
constexpr char kNoLinkAtStart[] = "НЕТ СВЯЗИ";
constexpr char kDone[] = "ЗАГРУЗКА ЗАВЕРШЕНА";
constexpr char kNoLinkAfterUpdate[] = "Нет связи";
constexpr char kCheckFailed[] = "Ошибка CRC";
constexpr char kTimeOut[] = "Time out";
constexpr char kErrorWrite[] = "Error Write";
constexpr char kTestImage[] = "ТЕСТОВЫЙ ОБРАЗ";
// While the blocks go out, the status line says what is written: the
// firmware, or the test image (the line had named it "ТЕСТОВЫЙ ОБРАЗ"; a
// longer text would not fit the window).
constexpr char kWriting[] = "ЗАПИСЬ ПРОШИВКИ";
constexpr char kWritingTestImage[] = "ЗАПИСЬ ОБРАЗА";
// Why no adapter was opened, worded as the tray service's tip words it.
constexpr char kReasonNotFound[] = "адаптер не найден";
constexpr char kReasonHeld[] = "адаптер занят другой программой";
// The adapter reports another version than the image's after the update.
constexpr char kWrongVersion[] = "Ошибка версии";

// The chip's latency timer is lowered for the update's round trips and put
// back on every way out of it.
class LatencyTimerLowered {
 public:
  explicit LatencyTimerLowered(LinkPort& link) : link_(link) { link_.LowerLatencyTimer(true); }
  ~LatencyTimerLowered() { link_.LowerLatencyTimer(false); }
  LatencyTimerLowered(const LatencyTimerLowered&) = delete;
  LatencyTimerLowered& operator=(const LatencyTimerLowered&) = delete;

 private:
  LinkPort& link_;
};

// Round(twice / 2), halves to the even neighbour.
std::int32_t HalfToEven(std::int64_t twice) {
  std::int64_t q = twice >= 0 ? twice / 2 : -((-twice + 1) / 2);  // floor
  if (twice - 2 * q == 1 && q % 2 != 0) ++q;
  return static_cast<std::int32_t>(q);
}

}  // namespace

Point CentreOn(Size screen, Size window) {
  return {HalfToEven(std::int64_t{screen.width} - window.width),
          HalfToEven(std::int64_t{screen.height} - window.height)};
}

LoaderWindow::LoaderWindow(const LoaderPorts& ports)
    : ImageVerMajor(ports.image_version.major),
      ImageVerMinor(ports.image_version.minor),
      TestImage(ports.image_version.test_image),
      ports_(ports) {}

// ---------------------------------------------------------------- controls

void LoaderWindow::SetCaption(Label& label, std::string_view text) {
  label.caption = std::string(text);
  ports_.view.SetCaption(label.id, text);
}

template <typename Control>
void LoaderWindow::SetVisible(Control& control, bool visible) {
  control.visible = visible;
  ports_.view.SetVisible(control.id, visible);
}

void LoaderWindow::SetStatus(std::string_view text, std::string_view reason) {
  // The reason first: the status line that follows is then told with it.
  if (NotOpenReason.caption != reason) {
    SetCaption(NotOpenReason, reason);
    SetVisible(NotOpenReason, !reason.empty());
  }
  SetCaption(StatusLine, text);
}

void LoaderWindow::SetEnabled(Button& button, bool enabled) {
  button.enabled = enabled;
  ports_.view.SetEnabled(button.id, enabled);
}

void LoaderWindow::SetProgress(std::int32_t max, std::int32_t position) {
  UpdateProgress.max = max;
  UpdateProgress.position = position;
  ports_.view.SetProgress(max, position);
}

void LoaderWindow::OfferUpdate() {
  if (!ImageReady || UpdateStarted() || Closed()) return;
  SetVisible(LoadButton, true);
  if (AutoUpdate && !ClickQueued) {
    ClickQueued = true;
    ports_.view.PostLoadClick();
  }
}

void LoaderWindow::Ended(Outcome outcome) {
  if (UpdateOutcome == Outcome::kCancelled) UpdateOutcome = outcome;
}

void LoaderWindow::CloseAfterFailure() {
  if (AutoUpdate) Close();
}

// ---------------------------------------------------------------- state moves

void LoaderWindow::BeginUpdate() {
  assert(phase_ == Phase::kOpen);
  phase_ = Phase::kUpdating;
}

void LoaderWindow::DeferClose() {
  assert(Updating());
  phase_ = Phase::kUpdatingCloseAsked;
}

bool LoaderWindow::EndUpdate() {
  assert(Updating());
  const bool close_asked = phase_ == Phase::kUpdatingCloseAsked;
  phase_ = Phase::kUpdateEnded;
  return close_asked;
}

void LoaderWindow::MarkClosed() {
  assert(phase_ == Phase::kOpen || phase_ == Phase::kUpdateEnded);
  phase_ = phase_ == Phase::kOpen ? Phase::kClosed : Phase::kClosedAfterUpdate;
}

void LoaderWindow::TakeAdapter() {
  // One link thread for the program's life: a later call (an update in
  // attached mode after a start on its own) uses the one already running.
  assert(hold_ != Hold::kLooking);
  ports_.link.Start();
  hold_ = Hold::kHeld;
}

void LoaderWindow::StartLooking() {
  assert(hold_ == Hold::kHeld);
  hold_ = Hold::kLooking;
}

bool LoaderWindow::StopLooking() {
  if (hold_ != Hold::kLooking) return false;
  hold_ = Hold::kHeld;
  return true;
}

bool LoaderWindow::LetGoOfAdapter() {
  if (hold_ == Hold::kFree) return false;
  hold_ = Hold::kFree;
  return true;
}

void LoaderWindow::EntryPlaced() {
  if (bootloader_ == Bootloader::kNotEntered) bootloader_ = Bootloader::kEntered;
}

void LoaderWindow::BootloaderAnswered() { bootloader_ = Bootloader::kRunning; }

void LoaderWindow::RestartSent() {
  if (bootloader_ == Bootloader::kRunning) bootloader_ = Bootloader::kEntered;
}

void LoaderWindow::ForgetTakeOver() {
  assert(bootloader_ != Bootloader::kRunning);
  bootloader_ = Bootloader::kNotEntered;
  took_over_ = false;
}

void LoaderWindow::StartProbe() { probing_ = true; }

void LoaderWindow::ProbeEnded(bool firmware_silent) {
  assert(probing_);
  took_over_ = firmware_silent;
}

void LoaderWindow::FirmwareHeard() {
  // The firmware reports its version only while it runs: an adapter that
  // did so after the take-over's query was not waiting in its bootloader.
  if (probing_) took_over_ = false;
}

void LoaderWindow::StopListeningToProbe() { probing_ = false; }

// ---------------------------------------------------------------- start, end

void LoaderWindow::FormCreate() {
  Point at = CentreOn(ports_.view.ScreenSize(), ports_.view.WindowSize());
  ports_.view.MoveWindow(at.left, at.top);
  ports_.relay.BroadcastRequest();
  ports_.answer_timer.SetEnabled(true);

  ImageLoad load = LoadImage(ports_.resources);
  if (!load.image) {
    // Without a complete image the window offers only Cancel: no update can
    // be started and the adapter is never put into its bootloader.
    SetEnabled(LoadButton, false);
    SetVisible(CancelButton, true);
    Ended(Outcome::kNoImage);
    ports_.view.ShowError(load.error);
    CloseAfterFailure();
    return;
  }
  ImageData = std::move(load.image->data);
  ImageLen = load.image->len;
  ImageChk1 = load.image->chk1;
  ImageChk2 = load.image->chk2;
  ImageReady = true;

  SetCaption(ImageVersionLabel, VersionText(ImageVerMajor, ImageVerMinor));
  // Before anything can be written: a test image is never mistaken for
  // the adapter's firmware.
  if (TestImage) SetStatus(kTestImage);
  SetVisible(LoadButton, false);
  SetVisible(CancelButton, true);
}

void LoaderWindow::Close() {
  if (Closed()) return;
  // Once the update runs, the window stays and shows it to its end; the
  // close follows then.
  if (Updating()) {
    DeferClose();
    return;
  }
  MarkClosed();
  ports_.answer_timer.SetEnabled(false);
  ports_.version_timer.SetEnabled(false);
  FormClose();
  ports_.view.CloseWindow();
}

void LoaderWindow::FormClose() { EndSession(); }

void LoaderWindow::CancelClick() { Close(); }

void LoaderWindow::CloseTimerTick() { Close(); }

void LoaderWindow::AnswerTimerTick() {
  // A tick already queued when an answer stopped the timer must not start
  // the loader on its own beside the tray service.
  if (!ports_.answer_timer.Enabled()) return;
  if (LookingForAdapter()) {
    if (Closed()) return;
    if (AdapterCame()) return;
    ports_.relay.BroadcastRequest();
    return;
  }
  TrayAttached = false;
  ports_.answer_timer.SetEnabled(false);
  // Without an image there is nothing to enter the bootloader for.
  if (ImageReady) StartSession();
}

void LoaderWindow::VersionTimerTick() {
  if (!ports_.version_timer.Enabled()) return;
  ports_.version_timer.SetEnabled(false);
  if (TrayAttached || UpdateStarted() || Closed() || Holding() || !ImageReady) return;
  // The tray service answered but relayed no version: the adapter answers
  // no version poll (one waiting in its bootloader after an update cut
  // short, or one plugged in late or slow to answer). Take it over; the
  // adapter itself then tells which it is. The tray service gets it back
  // after the update, or at once when the adapter cannot be reached.
  Relay(relay::kReleaseAdapter);
  ports_.clock.Sleep(kReleaseSleepMs);
  const Entered entered = EnterBootloader(Probe::kAskFirmwareFirst);
  const Entry entry = entered.entry;
  if (Closed()) return;
  if (entry == Entry::kReady) {
    ShowReady(entered.version);
    return;
  }
  // A firmware this loader sent into its bootloader is restarted before the
  // adapter is let go, though the bootloader did not answer in time.
  if (entry == Entry::kNoAnswer && EntrySent() && !TookOver()) {
    Reset();
    WaitWritten();
  }
  ReleaseAdapter();
  ForgetTakeOver();
  if (entry == Entry::kNoAnswer) {
    Ended(Outcome::kNoAnswer);
    SetStatus(kNoLinkAtStart);
  } else {
    NotOpened(entry);
  }
  Relay(relay::kReclaimAdapter);
  CloseAfterFailure();
}

LoaderWindow::Entered LoaderWindow::EnterBootloader(Probe probe) {
  TakeAdapter();
  SleepUntil([this] { return ports_.link.LinkOpen(); },
             AutoUpdate ? kUnattendedStartWaitLimitMs : kStartWaitLimitMs);
  if (!ports_.link.LinkOpen()) return {ports_.link.DriverMissing() ? Entry::kNoDriver : Entry::kNoDevice};
  // An adapter whose firmware answers runs it, whatever path led here: it
  // is given back as it was when no update is made. Only one that does not
  // answer and then answers its bootloader's version query was waiting in
  // its bootloader, and is left there.
  if (probe == Probe::kAskFirmwareFirst) {
    // A firmware that answers only after the query's wait still runs: its
    // report, whenever it comes, says so (Heard).
    StartProbe();
    ProbeEnded(RunOnce<FirmwareVersionQuery>().wait != Wait::kReply);
  }
  SendEntry();
  const std::optional<FirmwareVersion> version = ReadVers();
  if (!version) return {Entry::kNoAnswer};
  BootloaderAnswered();
  return {Entry::kReady, *version};
}

void LoaderWindow::ClearStartStatus() {
  if (UpdateStarted() || Closed()) return;
  const char* start = TestImage ? kTestImage : kNoStatus;
  if (StatusLine.caption != start || !NotOpenReason.caption.empty()) SetStatus(start);
}

const char* LoaderWindow::WhyNotOpened() const { return ports_.link.HeldElsewhere() ? kReasonHeld : kReasonNotFound; }

void LoaderWindow::NotOpened(Entry entry) {
  const bool no_driver = entry == Entry::kNoDriver;
  Ended(no_driver ? Outcome::kNoDriver : Outcome::kNoDevice);
  if (no_driver)
    SetStatus(kNoDriver);
  else
    SetStatus(kNoDevice, WhyNotOpened());
}

bool LoaderWindow::AdapterCame() {
  if (!ports_.link.LinkOpen()) {
    // Plugged in but held by another program, or gone again: the reason
    // line follows it.
    if (NotOpenReason.caption != WhyNotOpened()) SetStatus(kNoDevice, WhyNotOpened());
    return false;
  }
  StopLooking();
  ports_.answer_timer.SetEnabled(false);
  // The start goes on as if the adapter had been there from the first.
  StartSession();
  return true;
}

void LoaderWindow::ShowReady(FirmwareVersion adapter) {
  ClearStartStatus();
  SetCaption(AdapterVersionLabel, VersionText(adapter.major, adapter.minor));
  SetCaption(ImageVersionLabel, VersionText(ImageVerMajor, ImageVerMinor));
  OfferUpdate();
  SetVisible(CancelButton, true);
}

void LoaderWindow::StartSession() {
  const Entered entered = EnterBootloader();
  switch (const Entry entry = entered.entry) {
    case Entry::kNoDriver:
    case Entry::kNoDevice:
      NotOpened(entry);
      SetVisible(LoadButton, false);
      // The window waits for an adapter to be plugged in: the link thread
      // goes on looking for it, as the tray service's does. A tray service
      // may hold the adapter and not have heard the first request (it was
      // starting, or busy): it is asked again until it answers. Whichever
      // comes first makes the status line true again.
      if (entry == Entry::kNoDevice && !Updating() && !AutoUpdate && !Closed() && !UpdateStarted()) {
        StartLooking();
        ports_.answer_timer.SetEnabled(true);
        return;
      }
      ReleaseAdapter();
      // Inside an update it goes on and ends as the writes do.
      if (Updating()) return;
      CloseAfterFailure();
      return;
    case Entry::kReady:
      ShowReady(entered.version);
      return;
    case Entry::kNoAnswer:
      Ended(Outcome::kNoAnswer);
      SetStatus(kNoLinkAtStart);
      SetVisible(LoadButton, false);
      Close();
      return;
  }
}

void LoaderWindow::SleepUntil(const std::function<bool()>& done, std::uint32_t limit_ms) {
  for (std::uint32_t waited = 0; !done() && waited < limit_ms; waited += kStepMs) ports_.clock.Sleep(kStepMs);
}

void LoaderWindow::WaitWritten() {
  // The link writes it when the line is next idle; should the adapter go
  // away meanwhile, the wait ends and what follows finds no answer.
  SleepUntil([this] { return !ports_.link.TxRequest(); }, kEntryWaitLimitMs);
}

void LoaderWindow::SendEntry() {
  const Payload entry = EntrySequence::Build();
  if (!ports_.link.Send(entry.data(), entry.size())) return;
  EntryPlaced();
  WaitWritten();
}

void LoaderWindow::ReleaseAdapter() {
  if (!LetGoOfAdapter()) return;
  ports_.link.Release();
  SleepUntil([this] { return !ports_.link.LinkOpen(); }, kReleaseWaitLimitMs);
}

void LoaderWindow::EndSession() {
  // The adapter was put into its bootloader by this loader and no update was
  // started: give it back as it was. A version is written back only when the
  // adapter has just reported it. An adapter found waiting in its bootloader
  // is left there: its firmware may be half written. What came in meanwhile
  // (a late answer of the firmware) is looked at first.
  if (Holding()) {
    ReceivedFrame ignored;
    DropArrived(ignored);
  }
  if (CancelButton.visible && !TrayAttached && EntrySent() && Holding() && !TookOver()) {
    if (const std::optional<FirmwareVersion> version = ReadVers()) WriteVers(version->major, version->minor);
    Reset();
  }
  // The tray service hears of it only once the adapter is free.
  ReleaseAdapter();
  Relay(relay::kReclaimAdapter);
}

// ---------------------------------------------------------------- the update

void LoaderWindow::LoadClick() {
  if (!ImageReady || UpdateStarted() || Closed()) return;
  BeginUpdate();
  ports_.version_timer.SetEnabled(false);
  if (TrayAttached && !Holding()) {
    Relay(relay::kReleaseAdapter);
    ports_.clock.Sleep(kReleaseSleepMs);
    StartSession();
  }
  const bool done = WriteImage();
  // The adapter is closed before the tray service is told to take it back.
  ReleaseAdapter();
  const bool close_asked = EndUpdate();
  if (done) {
    Relay(relay::kReclaimAdapter);
    // The unattended update ends as soon as its outcome is known; otherwise
    // the close timer closes the window, a close asked for meanwhile included, once
    // the user has seen the outcome.
    if (AutoUpdate)
      Close();
    else
      ports_.close_timer.SetEnabled(true);
  } else {
    // Said after the failure itself: what the user can do about it.
    if (InBootloader()) ports_.view.ShowMessage(kLeftInBootloader);
    if (close_asked || AutoUpdate) Close();
  }
}

bool LoaderWindow::WriteImage() {
  // From now on the firmware's reports are the restarted firmware's.
  StopListeningToProbe();
  SetVisible(CancelButton, false);
  SetVisible(LoadButton, false);
  SetVisible(UpdateProgress, true);
  // The line says what is written, unless it tells of a failure already
  // (an update through a tray service whose release found no adapter).
  const std::string before = StatusLine.caption;
  if (before == (TestImage ? kTestImage : kNoStatus)) SetStatus(TestImage ? kWritingTestImage : kWriting);

  const LatencyTimerLowered lowered(ports_.link);
  const std::int32_t m = LastBlock(ImageLen);
  SetProgress(m, UpdateProgress.position);
  for (std::int32_t b = 0; b <= m; ++b) {
    if (const std::optional<std::int32_t> address = BlockAddress(b)) {
      if (!WriteMem(*address, kBlockSize)) {
        Ended(Outcome::kWriteFailed);
        // Nothing is being written any more: the line is as before the update.
        if (StatusLine.caption != before) SetStatus(before);
        ports_.view.ShowMessage(kErrorWrite);
        return false;
      }
    }
    SetProgress(m, b);
  }
  SetVisible(CancelButton, false);
  SetVisible(LoadButton, false);
  SetVisible(UpdateProgress, false);

  if (!ReadCheck(ImageLen, ImageChk1, ImageChk2)) {
    Ended(Outcome::kCheckFailed);
    SetStatus(kCheckFailed);
    return false;
  }
  WriteVers(ImageVerMajor, ImageVerMinor);
  const FirmwareVersion image_version{ImageVerMajor, ImageVerMinor};
  const std::optional<FirmwareVersion> written = ReadVers();
  if (!written) {
    Ended(Outcome::kNoAnswer);
    SetStatus(kNoLinkAfterUpdate);
    return false;
  }
  // The version read back is the confirmation that it was written.
  if (*written != image_version) {
    Ended(Outcome::kVersionNotConfirmed);
    SetStatus(kWrongVersion);
    return false;
  }
  Reset();
  WaitWritten();
  // Done only once the restarted firmware says it runs the image's version.
  const std::optional<FirmwareVersion> running = FirmwareVersionAfterRestart();
  if (running != image_version) {
    if (running) {
      Ended(Outcome::kVersionNotConfirmed);
      SetStatus(kWrongVersion);
    } else {
      Ended(Outcome::kNoAnswer);
      SetStatus(kNoLinkAfterUpdate);
    }
    return false;
  }
  // Confirmed: whatever went wrong on the way was overcome.
  UpdateOutcome = Outcome::kUpdated;
  SetStatus(kDone);
  SetCaption(AdapterVersionLabel, VersionText(ImageVerMajor, ImageVerMinor));
  SetVisible(ImageVersionTitle, false);
  SetVisible(ImageVersionLabel, false);
  return true;
}

std::optional<FirmwareVersion> LoaderWindow::FirmwareVersionAfterRestart() {
  return Run<FirmwareVersionQuery>().result;
}

// ---------------------------------------------------------------- relay

void LoaderWindow::Relay(std::string_view text) {
  RelayText = text;
  WM_CopyDataTX(relay::CountOf(RelayText));
}

std::int32_t LoaderWindow::WM_CopyDataTX(std::uint8_t count) {
  // Without a tray service's handle the text could reach no window.
  if (TrayWnd == 0) return 0;
  std::string_view text(RelayText);
  return ports_.relay.SendText(TrayWnd, text.substr(0, std::size_t{count} * 2));
}

void LoaderWindow::OnAppMessage(std::uint32_t message, WindowHandle wparam, bool& handled) {
  (void)handled;
  if (message != ports_.answer_msg) return;
  ports_.answer_timer.SetEnabled(false);
  // A tray service answered while the link looked for the adapter: it is
  // the one to hold it, so the link lets go (also of one it has just opened
  // and not yet used).
  if (StopLooking()) ReleaseAdapter();
  TrayWnd = wparam;
  Relay(relay::kAskVersion);
  // The version text should follow; the version timer notices when it does not.
  if (!TrayAttached && !Holding() && !UpdateStarted() && !Closed() && ImageReady) {
    ports_.version_timer.SetEnabled(false);
    ports_.version_timer.SetEnabled(true);
  }
}

void LoaderWindow::WMCopyData(WindowHandle sender, std::string_view text) {
  if (TrayWnd == 0 || sender != TrayWnd) return;
  RelayIn = std::string(text);
  const auto in = relay::Parse(RelayIn);
  if (!in || !in->Is(relay::kVersion)) return;
  const std::string major_text(in->Argument(0));
  const std::string minor_text(in->Argument(1));
  // Both arguments are converted, as "$" + the pair, before anything
  // changes; a bad one is reported and the text has no effect.
  auto major = HexValue(major_text);
  auto minor = HexValue(minor_text);
  if (!major || !minor) {
    ports_.view.PostError(InvalidInteger(!major ? major_text : minor_text));
    return;
  }
  ClearStartStatus();
  SetCaption(AdapterVersionLabel, VersionText(*major, *minor));
  TrayAttached = true;
  ports_.version_timer.SetEnabled(false);
  OfferUpdate();
}

// ---------------------------------------------------------------- commands

std::optional<ReceivedFrame> LoaderWindow::Delay(std::uint32_t timeout) {
  Clock& clock = ports_.clock;
  const std::uint32_t start = clock.TickCount();
  for (;;) {
    if (clock.TickCount() - start >= timeout) return std::nullopt;
    ports_.pump.DispatchWaiting();
    ReceivedFrame frame;
    if (ports_.link.TakeFrame(frame)) return frame;
    const std::uint32_t elapsed = clock.TickCount() - start;
    if (elapsed < timeout) ports_.pump.WaitForFrameOrMessage(timeout - elapsed);
  }
}

void LoaderWindow::PassOver(ReplyLedger::Verdict verdict, std::uint8_t lead) {
  char line[96];
  std::snprintf(line, sizeof line, "%s reply %02X passed over, %zu awaited",
                verdict == ReplyLedger::Verdict::kUnasked ? "an unasked" : "a late", lead, replies_.awaited());
  if (verdict == ReplyLedger::Verdict::kUnasked) ++unasked_replies_;
  else ++late_replies_;
  ports_.link.Note(line);
}

void LoaderWindow::Heard(std::uint8_t first) {
  if (first == protocol::kVersionReport) FirmwareHeard();
}

bool LoaderWindow::DropArrived(ReceivedFrame& answer) {
  bool answered = false;
  ReceivedFrame stale;
  while (ports_.link.TakeFrame(stale)) {
    Heard(stale[0]);
    // A report of the application firmware is no reply of the bootloader's.
    if (!protocol::IsBootloaderReply(stale[0])) continue;
    const ReplyLedger::Verdict verdict = replies_.Arrived(stale[0]);
    if (verdict == ReplyLedger::Verdict::kAnswer && !answered) {
      // An earlier attempt's reply, come after its wait: the command's answer.
      answer = stale;
      answered = true;
    } else if (verdict != ReplyLedger::Verdict::kAnswer) {
      PassOver(verdict, stale[0]);
    }
  }
  return answered;
}

void LoaderWindow::Settle(std::uint32_t limit) {
  Clock& clock = ports_.clock;
  const std::uint32_t start = clock.TickCount();
  for (std::uint32_t elapsed = 0; replies_.Owes() && elapsed < limit; elapsed = clock.TickCount() - start) {
    const std::optional<ReceivedFrame> frame = Delay(limit - elapsed);
    if (!frame) break;
    Heard((*frame)[0]);
    // The command's own late replies pay off their attempts' debt.
    if (protocol::IsBootloaderReply((*frame)[0])) PassOver(replies_.Arrived((*frame)[0]), (*frame)[0]);
  }
  replies_.ForgetCurrent();
}

LoaderWindow::Wait LoaderWindow::Command(const Payload& payload, std::uint32_t timeout, Replier replier,
                                         std::uint8_t lead, ReceivedFrame& reply) {
  // On a line opened anew since the last look, nothing owed from before comes.
  const LinkCounts before = ports_.link.Counts();
  if (before.opens != seen_.opens) replies_.Clear();
  seen_ = before;
  // What came in before this attempt was placed is no answer to it, but a
  // reply to one of the command's earlier attempts is the command's answer.
  if (DropArrived(reply)) return Wait::kReply;
  // The link's one send slot: a payload placed while the last one still
  // waits there takes its place. A reply sent unasked or twice can answer a
  // command before its payload went out; that payload is let out first.
  if (std::exchange(answered_unwritten_, false)) WaitWritten();
  if (!ports_.link.Send(payload.data(), payload.size())) return Wait::kNotSent;
  const bool bootloader = replier == Replier::kBootloader;
  if (bootloader) replies_.Placed(lead);
  // Frames that are not its reply are passed over within the command's own
  // time: a stream of touch reports neither ends the wait nor counts as a
  // reply, and a late reply of an earlier command pays off its debt.
  Clock& clock = ports_.clock;
  const std::uint32_t start = clock.TickCount();
  for (std::uint32_t elapsed = 0; elapsed < timeout; elapsed = clock.TickCount() - start) {
    const std::optional<ReceivedFrame> frame = Delay(timeout - elapsed);
    if (!frame) break;
    const std::uint8_t first = (*frame)[0];
    Heard(first);
    if (!bootloader) {
      if (first != lead) continue;
      reply = *frame;
      return Wait::kReply;
    }
    if (!protocol::IsBootloaderReply(first)) continue;
    const ReplyLedger::Verdict verdict = replies_.Arrived(first);
    if (verdict == ReplyLedger::Verdict::kAnswer) {
      reply = *frame;
      answered_unwritten_ = ports_.link.TxRequest();
      return Wait::kReply;
    }
    PassOver(verdict, first);
  }
  if (bootloader) {
    // A payload the driver lost, or a line that closed meanwhile, leaves
    // nothing to answer it; otherwise its reply may still come.
    const LinkCounts after = ports_.link.Counts();
    if (after.lost_payloads != before.lost_payloads || after.opens != before.opens || !ports_.link.LinkOpen()) {
      replies_.Lost();
    } else {
      char line[64];
      std::snprintf(line, sizeof line, "no reply %02X in time, %zu awaited", lead, replies_.awaited());
      ports_.link.Note(line);
    }
  }
  return Wait::kTimeOut;
}

template <typename C>
LoaderWindow::Answer<typename C::Result> LoaderWindow::Place(const Payload& payload, int attempts,
                                                             const std::function<void()>& on_time_out) {
  replies_.Begin();
  ReceivedFrame reply;
  Wait wait = Wait::kTimeOut;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    wait = Command(payload, C::kTimeoutMs, C::kReplier, ReplyLead<C>(), reply);
    if (wait != Wait::kTimeOut) break;
    if (on_time_out) on_time_out();
  }
  // The replies to the attempts after the one answered come right behind.
  if (wait == Wait::kReply && replies_.Owes()) Settle(C::kTimeoutMs);
  return {wait, wait == Wait::kReply ? C::Parse(reply) : typename C::Result{}};
}

template <typename C, typename... Args>
LoaderWindow::Answer<typename C::Result> LoaderWindow::Run(const Args&... args) {
  return Place<C>(C::Build(args...), C::kAttempts);
}

template <typename C, typename... Args>
LoaderWindow::Answer<typename C::Result> LoaderWindow::RunOnce(const Args&... args) {
  return Place<C>(C::Build(args...), 1);
}

std::optional<FirmwareVersion> LoaderWindow::ReadVers() { return Run<ReadVersCommand>().result; }

bool LoaderWindow::WriteMem(std::int32_t address, std::uint8_t count) {
  const std::vector<std::uint8_t> block = BlockBytes(ImageData, ImageLen, address, count);
  return Place<WriteMemCommand>(WriteMemCommand::Build(address, std::span<const std::uint8_t>(block)),
                                kWriteAttempts, [this] { ports_.view.ShowMessage(kTimeOut); })
      .result;
}

bool LoaderWindow::ReadCheck(std::int32_t length, std::uint8_t chk1, std::uint8_t chk2) {
  return Run<ReadCheckCommand>(length, chk1, chk2).result;
}

bool LoaderWindow::WriteVers(std::uint8_t major, std::uint8_t minor) {
  return Run<WriteVersCommand>(FirmwareVersion{major, minor}).result;
}

void LoaderWindow::Reset() {
  const Payload payload = ResetCommand::Build();
  if (ports_.link.Send(payload.data(), payload.size())) RestartSent();
}

}  // namespace velmar::loader
