// LoaderWindow: the firmware loader's window. It talks to the adapter's bootloader
// only through the commands of commands.h. It finds a running tray service or opens the
// adapter itself, enters the adapter's bootloader, shows the adapter's
// firmware version beside the carried image's, and on the user's click
// writes the image in 64-byte blocks, has the bootloader check it, stores
// the new version and restarts the adapter. Everything runs on the
// user-interface thread; the platform is reached only through the ports.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/clock.h"
#include "link/frame.h"
#include "loader/commands.h"
#include "loader/controls.h"
#include "loader/image.h"
#include "loader/outcome.h"
#include "loader/ports.h"
#include "loader/reply_ledger.h"
#include "loader/update_plan.h"

namespace velmar::loader {

inline constexpr char kApplicationTitle[] = "Velmar Interface loader";
// After an update that failed with the adapter in its bootloader: its
// firmware does not run until an update completes. In short lines, as the
// /? box's; the log joins them with spaces.
inline constexpr char kLeftInBootloader[] =
    "Адаптер остался в режиме обновления\n"
    "прошивки и не работает. Запустите\n"
    "обновление снова: оно завершится\n"
    "и вернёт адаптер в работу.";
inline constexpr char kWindowCaption[] = "Velmar Interface loader V2.0";
// No tray service answered: the start on its own. After a start that found
// no adapter, the request goes out again at each tick, for a tray service
// that holds the adapter and answers late or starts after the loader.
inline constexpr std::uint32_t kAnswerWaitMs = 500;
inline constexpr std::uint32_t kCloseDelayMs = 2000;  // close after an update
// After a tray service answered: how long its version text may take before
// the loader takes the adapter over (an adapter waiting in its bootloader
// answers no version poll, so none ever comes).
inline constexpr std::uint32_t kVersionWaitMs = 3000;

// Attempts at each block before the update gives up.
inline constexpr int kWriteAttempts = 4;
// The longest the entry sequence may take to be written before the loader
// goes on without it (the link takes it within milliseconds while the adapter
// is open).
inline constexpr std::uint32_t kEntryWaitLimitMs = 1000;

// Where a window of this outer size sits centred on a screen of this size:
// each coordinate Round(screen / 2 − window / 2), halves to the even neighbour.
struct Point {
  std::int32_t left = 0;
  std::int32_t top = 0;
};
Point CentreOn(Size screen, Size window);

struct LoaderPorts {
  ResourcePort& resources;
  LinkPort& link;
  MessagePump& pump;
  TimerPort& answer_timer;  // kAnswerWaitMs; its ticks go to AnswerTimerTick
  TimerPort& close_timer;  // kCloseDelayMs; its ticks go to CloseTimerTick
  TimerPort& version_timer;  // kVersionWaitMs; its ticks go to VersionTimerTick
  RelayPort& relay;
  ViewPort& view;
  Clock& clock;       // ticks for the reply waits; the blocking sleeps
  std::uint32_t answer_msg;  // the registered number of "WM_Velmar_Answer"
  ImageVersion image_version;  // given by the build together with the image
};

class LoaderWindow {
 public:
  explicit LoaderWindow(const LoaderPorts& ports);
  LoaderWindow(const LoaderWindow&) = delete;
  LoaderWindow& operator=(const LoaderWindow&) = delete;

  // --- controls
  Label AdapterVersionTitle{ControlId::kAdapterVersionTitle, "Текущая версия"};
  Label AdapterVersionLabel{ControlId::kAdapterVersion, "X.X"};
  Label ImageVersionTitle{ControlId::kImageVersionTitle, "Загружаемая версия"};
  Label ImageVersionLabel{ControlId::kImageVersion, "X.X"};
  Label StatusLine{ControlId::kStatusLine, "     "};
  // Why no adapter could be opened, beside "НЕТ УСТРОЙСТВА"; hidden and
  // empty otherwise.
  Label NotOpenReason{ControlId::kNotOpenReason, "", false};
  ProgressBar UpdateProgress;
  Button LoadButton{ControlId::kLoadButton, "Загрузка"};
  Button CancelButton{ControlId::kCancelButton, "Отмена"};

  // --- the image (written only by FormCreate)
  std::vector<std::uint8_t> ImageData;
  std::int32_t ImageLen = 0;
  std::uint8_t ImageChk1 = 0;
  std::uint8_t ImageChk2 = 0;
  // True once all three resources were read: only then is an update offered.
  bool ImageReady = false;
  // The carried image's version; with a test image the status line says so
  // from the start.
  const std::uint8_t ImageVerMajor;
  const std::uint8_t ImageVerMinor;
  const bool TestImage;

  // --- link and relay
  // True once the tray service relayed the adapter's version: the update
  // then asks it to release the adapter first.
  bool TrayAttached = false;
  WindowHandle TrayWnd = 0;
  std::string RelayText;
  std::string RelayIn;
  // --- what the window and the adapter are in (read only; the moves are private)
  // True from the update's start: one update per run, never two at once.
  bool UpdateStarted() const { return phase_ != Phase::kOpen && phase_ != Phase::kClosed; }
  // True from the update's start to its end, whichever way it ends.
  bool Updating() const { return phase_ == Phase::kUpdating || phase_ == Phase::kUpdatingCloseAsked; }
  // True once the window has closed; later requests to close do nothing.
  bool Closed() const { return phase_ == Phase::kClosed || phase_ == Phase::kClosedAfterUpdate; }
  // True while this loader's link thread may hold the adapter: from
  // StartSession to the end of the update or to EndSession.
  bool Holding() const { return hold_ != Hold::kFree; }
  // True after a start on its own found no adapter: the link thread goes on
  // looking for one, as the tray service's does, and the answer timer asks
  // again for a tray service; whichever comes first ends it (the adapter:
  // the start goes on as if it had been there; a tray service: the link
  // lets go).
  bool LookingForAdapter() const { return hold_ == Hold::kLooking; }
  // True once the entry sequence was placed: the adapter may be in its
  // bootloader because of this loader.
  bool EntrySent() const { return bootloader_ != Bootloader::kNotEntered; }
  // True from the bootloader's first answer until the restart was sent: the
  // adapter runs its bootloader, not its firmware.
  bool InBootloader() const { return bootloader_ == Bootloader::kRunning; }
  // True when the adapter was found waiting in its bootloader: taken from a
  // tray service that relayed no version, its firmware did not answer and
  // its bootloader did.
  bool TookOver() const { return took_over_; }

  // --- the unattended update (set before FormCreate)
  // True: the update starts by itself as soon as the adapter's version is
  // known, and the window closes by itself as soon as its outcome is known,
  // whichever way it ended, and after any failure before it.
  bool AutoUpdate = false;
  // How the update ended: the first failure the window showed, kUpdated only
  // once the adapter confirmed the new version, kCancelled while nothing
  // ended it (a close before the update began).
  Outcome UpdateOutcome = Outcome::kCancelled;

  // --- events
  void FormCreate();
  void FormClose();
  void LoadClick();
  void CancelClick();
  void AnswerTimerTick();
  void CloseTimerTick();
  void VersionTimerTick();
  // The window's close box, CancelButton, the close timer and a failed start: runs
  // FormClose once and ends the program.
  void Close();

  // --- start and end of the adapter's session
  void StartSession();
  void EndSession();

  // --- relay
  // The application's message hook: acts on AnswerMsg only; never changes
  // the handled flag.
  void OnAppMessage(std::uint32_t message, WindowHandle wparam, bool& handled);
  void WMCopyData(WindowHandle sender, std::string_view text);
  std::int32_t WM_CopyDataTX(std::uint8_t count);

  // --- bootloader commands (commands.h): each returns what its reply said,
  // or its failure when none came
  // The version the bootloader's record holds; none without an answer.
  std::optional<FirmwareVersion> ReadVers();
  // The image's bytes at address..address + count − 1, kFillByte beyond the
  // image, placed up to kWriteAttempts times; true once the bootloader took
  // them. Each reply that does not come in time is shown as "Time out".
  bool WriteMem(std::int32_t address, std::uint8_t count);
  // True when the bootloader's check over bytes 0..length − 1 gives chk1 chk2.
  bool ReadCheck(std::int32_t length, std::uint8_t chk1, std::uint8_t chk2);
  bool WriteVers(std::uint8_t major, std::uint8_t minor);
  void Reset();
  // The frame that arrived, with its length; none when
  // timeout ms passed. Dispatches the window's messages meanwhile and sleeps
  // while there is nothing to do.
  std::optional<ReceivedFrame> Delay(std::uint32_t timeout);
  // The bootloader's replies passed over so far: late ones (owed to an
  // earlier attempt or command) and unasked ones.
  std::uint32_t LateReplies() const { return late_replies_; }
  std::uint32_t UnaskedReplies() const { return unasked_replies_; }

 private:
  enum class Wait { kReply, kTimeOut, kNotSent };
  // A command's wait and what its reply said (the command's failure, Result{},
  // unless a reply came).
  template <typename Result>
  struct Answer {
    Wait wait;
    Result result;
  };
  enum class Entry { kNoDriver, kNoDevice, kNoAnswer, kReady };
  // kAskFirmwareFirst: before the entry, the firmware is asked for its
  // version; TookOver then holds whether it did not answer.
  enum class Probe { kNone, kAskFirmwareFirst };
  // Takes the adapter, enters the bootloader and asks it for its version.
  // kReady: the bootloader answered, with the version its record holds.
  struct Entered {
    Entry entry;
    FirmwareVersion version{};
  };
  Entered EnterBootloader(Probe probe = Probe::kNone);
  // The adapter's and the image's versions, the buttons: ready to update.
  void ShowReady(FirmwareVersion adapter);
  // Before the update: the adapter's version is known now, from the tray
  // service or the adapter itself, so the status line says what it said at
  // the start; a start that found no adapter is no longer true.
  void ClearStartStatus();
  // The adapter could not be opened: no driver, or no adapter. The status
  // line says which (and for no adapter, the reason line why), and the
  // outcome records it.
  void NotOpened(Entry entry);
  // Why the link found no adapter to open: not there, or held by another program.
  const char* WhyNotOpened() const;
  // The status line, with the reason line beside it (empty: none).
  void SetStatus(std::string_view text, std::string_view reason = {});
  // While looking for the adapter after "НЕТ УСТРОЙСТВА", at each answer timer
  // tick: true once the link has opened it.
  bool AdapterCame();
  // The link thread lets go of the adapter (what it was given to write still
  // goes out); returns once the adapter is closed, or after a bounded wait.
  void ReleaseAdapter();
  // Sleeps in 10 ms steps until done() holds, at most limit_ms.
  void SleepUntil(const std::function<bool()>& done, std::uint32_t limit_ms);
  // Sleeps until the link has written what it was given, at most
  // kEntryWaitLimitMs.
  void WaitWritten();
  // The block loop, the check, the version and the restart; true when the
  // restarted firmware reports the image's version.
  bool WriteImage();
  // The version the restarted firmware reports; none when it does not answer.
  std::optional<FirmwareVersion> FirmwareVersionAfterRestart();
  // Places one attempt of a command and waits up to timeout ms for its
  // reply (the frame starting with lead from the side that answers it),
  // arrived after it was placed: reply holds it. The bootloader's other
  // replies, late or unasked, are passed over (replies_, and a line in the
  // trace).
  Wait Command(const Payload& payload, std::uint32_t timeout, Replier replier, std::uint8_t lead,
               ReceivedFrame& reply);
  // Frames that came while no attempt waited: a late reply pays off what its
  // command owes, the rest is dropped unread. True when one of them is the
  // reply to an earlier attempt of the current command: answer holds it.
  bool DropArrived(ReceivedFrame& answer);
  // Every frame the loader sees, first byte: what it tells of the program
  // that runs on the adapter.
  void Heard(std::uint8_t first);
  // A reply of the bootloader's that answers no command waiting: the trace
  // line that says so.
  void PassOver(ReplyLedger::Verdict verdict, std::uint8_t lead);
  // After a command answered by one of its attempts while the replies of
  // others are still on their way: listens for them up to limit ms, and
  // forgets those that have not come by then.
  void Settle(std::uint32_t limit);
  // Command C with this payload, placed up to attempts times while its
  // reply does not come in time (on_time_out after each such wait), and its
  // reply read.
  template <typename C>
  Answer<typename C::Result> Place(const Payload& payload, int attempts, const std::function<void()>& on_time_out = {});
  // Command C built from args, placed C::kAttempts times at most; once.
  template <typename C, typename... Args>
  Answer<typename C::Result> Run(const Args&... args);
  template <typename C, typename... Args>
  Answer<typename C::Result> RunOnce(const Args&... args);
  void SendEntry();
  // RelayText ← text, sent with the count it encodes.
  void Relay(std::string_view text);
  // LoadButton appears only while an update can still be started; the
  // unattended update then starts.
  void OfferUpdate();
  // Records how the update ended; a failure already recorded stays.
  void Ended(Outcome outcome);
  // The unattended update closes the window after a failure.
  void CloseAfterFailure();
  bool ClickQueued = false;

  void SetCaption(Label& label, std::string_view text);
  // A Label, Button or ProgressBar.
  template <typename Control>
  void SetVisible(Control& control, bool visible);
  void SetEnabled(Button& button, bool enabled);
  void SetProgress(std::int32_t max, std::int32_t position);

  // The window's life, moved only forwards: open, then at most one update
  // (a close asked for meanwhile waits for its end), then closed.
  enum class Phase { kOpen, kUpdating, kUpdatingCloseAsked, kUpdateEnded, kClosed, kClosedAfterUpdate };
  // The link thread and the adapter: free; held (from the session's start);
  // held while it looks for an adapter that was not there.
  enum class Hold { kFree, kHeld, kLooking };
  // The adapter's bootloader as this loader left it: never entered; entered
  // (the entry placed, or the firmware restarted since); running (it
  // answered, and no restart was sent since).
  enum class Bootloader { kNotEntered, kEntered, kRunning };
  // The moves. Each accepts only the states it may follow (asserted).
  void BeginUpdate();
  // While the update runs: the close waits for its end.
  void DeferClose();
  // The update has ended; true when a close was asked for meanwhile.
  bool EndUpdate();
  void MarkClosed();
  void TakeAdapter();
  void StartLooking();
  // True when the link was looking for an adapter (it now only holds it).
  bool StopLooking();
  // The adapter is let go of: true when it was held.
  bool LetGoOfAdapter();
  void EntryPlaced();
  void BootloaderAnswered();
  void RestartSent();
  // A take-over that reached no bootloader: nothing of it is left.
  void ForgetTakeOver();
  // The take-over's query of the firmware: placed; answered or not (silent:
  // the adapter was waiting in its bootloader). The firmware's reports are
  // heard as the probe's until the update starts.
  void StartProbe();
  void ProbeEnded(bool firmware_silent);
  void FirmwareHeard();
  void StopListeningToProbe();

  Phase phase_ = Phase::kOpen;
  Hold hold_ = Hold::kFree;
  Bootloader bootloader_ = Bootloader::kNotEntered;
  bool took_over_ = false;
  bool probing_ = false;

  LoaderPorts ports_;
  // The replies the bootloader still owes, and the link's counts as the
  // ledger last saw them (a new open clears it).
  ReplyLedger replies_;
  LinkCounts seen_{};
  std::uint32_t late_replies_ = 0, unasked_replies_ = 0;
  // The last command was answered while its payload still waited in the
  // link's send slot: the next one waits until it has gone out.
  bool answered_unwritten_ = false;
};

}  // namespace velmar::loader
