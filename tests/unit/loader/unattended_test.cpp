// The unattended update (/update): the exit codes the loader ends with, the
// switches it takes, and the workflow it drives through the loader window,
// on fakes: the update starts by itself once the adapter's version is known,
// the window closes by itself at its end, and the outcome names how it ended.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loader/outcome.h"
#include "tests/fakes/loader.h"

namespace velmar::loader {
namespace {

using testing::Bytes;
using testing::LoaderFixture;

TEST(Outcome, EveryOutcomeHasTheExitCodeScriptsRelyOn) {
  // Shared with the Linux edition: these numbers never change.
  const std::pair<Outcome, int> expected[] = {
      {Outcome::kUpdated, 0},     {Outcome::kUsage, 1},       {Outcome::kNoDevice, 2},
      {Outcome::kNoAnswer, 3},    {Outcome::kWriteFailed, 4}, {Outcome::kCheckFailed, 5},
      {Outcome::kVersionNotConfirmed, 6}, {Outcome::kCancelled, 7}, {Outcome::kNoImage, 8},
      {Outcome::kNoDriver, 9},
  };
  ASSERT_EQ(std::size(kOutcomes), std::size(expected));
  const std::string usage = UsageText();
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(ExitCode(expected[i].first), expected[i].second);
    EXPECT_EQ(kOutcomes[i].outcome, expected[i].first) << "the table is in the order of the codes";
    const std::string meaning = kOutcomes[i].meaning;
    const std::string first_line = meaning.substr(0, meaning.find('\n'));
    EXPECT_THAT(usage, ::testing::HasSubstr(std::to_string(expected[i].second) + "\t" + first_line + "\n"));
  }
}

TEST(Outcome, TheUsageTextsLinesFitTheBoxAndCodeOneSaysAllThatGivesIt) {
  const std::string usage = UsageText();
  // A message box wraps a line it finds too long, and the wrapped part
  // starts at its left edge, under the codes: no line is that long.
  std::size_t start = 0;
  while (start <= usage.size()) {
    const std::size_t end = std::min(usage.find('\n', start), usage.size());
    const std::string line = usage.substr(start, end - start);
    // Beside a code (after its tab) a line has less room than a line of its
    // own. Counted in letters: a Cyrillic one takes two bytes.
    const std::size_t tab = line.find('\t');
    const std::string text = tab == std::string::npos ? line : line.substr(tab + 1);
    const auto letters = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    EXPECT_LE(letters, tab == std::string::npos ? 44 : 32) << line;
    // Only the codes' lines have a tab, and only after the code or first.
    if (tab != std::string::npos) {
      EXPECT_TRUE(tab == 0 || std::isdigit(static_cast<unsigned char>(line[0]))) << line;
    }
    start = end + 1;
  }
  const std::string code_one = usage.substr(usage.find("\n1\t") + 1, usage.find("\n2\t") - usage.find("\n1\t"));
  for (const char* cause : {"неизвестный ключ", "/quiet или /log", "без /update", "/log без имени файла"})
    EXPECT_THAT(code_one, ::testing::HasSubstr(cause));
  EXPECT_THAT(code_one, ::testing::HasSubstr("\n\t")) << "its second line under its first";
}

TEST(ParseSwitches, TakesTheUpdateSwitchesAndRefusesAnythingElse) {
  struct Case {
    std::vector<std::string> args;
    bool update, quiet, help, log;
    std::string log_path;
    bool error;
  };
  const Case cases[] = {
      {{}, false, false, false, false, "", false},
      {{"/update"}, true, false, false, false, "", false},
      {{"-UPDATE", "/Quiet"}, true, true, false, true, "", false},
      {{"/update", "/log", "C:\\logs\\boot log.txt"}, true, false, false, true, "C:\\logs\\boot log.txt", false},
      {{"/quiet", "/update", "/log", "x.log"}, true, true, false, true, "x.log", false},
      {{"/?"}, false, false, true, false, "", false},
      {{"/update", "/?"}, true, false, true, false, "", false},
      {{"/update", "/bogus"}, true, false, false, false, "", true},
      {{"update"}, false, false, false, false, "", true},
      {{"/"}, false, false, false, false, "", true},
      {{"/update", "/log"}, true, false, false, false, "", true},
      {{"/quiet"}, false, true, false, true, "", true},
      {{"/log", "x.log"}, false, false, false, true, "x.log", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Switches s = ParseSwitches(c.args);
    EXPECT_EQ(s.error.empty(), !c.error) << s.error;
    if (c.error) continue;
    EXPECT_EQ(s.update, c.update);
    EXPECT_EQ(s.quiet, c.quiet);
    EXPECT_EQ(s.help, c.help);
    EXPECT_EQ(s.log, c.log);
    EXPECT_EQ(s.log_path, c.log_path);
  }
  EXPECT_THAT(ParseSwitches({"/update", "/bogus"}).error, ::testing::HasSubstr("/bogus"));
  // /quiet holds wherever it stands, after a fault too.
  const Switches late_quiet = ParseSwitches({"/bogus", "/update", "/quiet"});
  EXPECT_THAT(late_quiet.error, ::testing::HasSubstr("/bogus"));
  EXPECT_TRUE(late_quiet.quiet);
}

// The loader window with /update: LoadButton's posted click runs from the
// queue, as the window's message loop runs it.
struct Unattended : LoaderFixture {
  Unattended() {
    form.AutoUpdate = true;
    view.on_post_click = [this] { pump.Post([this] { form.LoadClick(); }); };
  }
  // The main loop until the window has closed (or nothing is left to do):
  // queued messages only. the close timer never fires here: the unattended update
  // ends as soon as its outcome is known, a success included.
  void RunMainLoop() {
    for (int turn = 0; turn < 10 && view.closes == 0; ++turn) pump.DispatchWaiting();
  }
};

enum class Start { kStandalone, kAttached, kFromBootloader };

TEST(UnattendedUpdate, StartsOnceTheVersionIsKnownClosesAtItsEndAndNamesHowItEnded) {
  struct Case {
    const char* name;
    Start start;
    std::function<void(Unattended&)> fault;
    Outcome outcome;
    std::vector<std::string> boxes;
    std::string status;
  };
  // The bootloader's version query: only the one after the version write.
  auto silent_to = [](CommandKind kind) {
    return [kind](Unattended& t) {
      t.link.respond = [&t, kind](const Bytes& p) -> std::optional<Bytes> {
        if (KindOf(p) == kind && (kind != CommandKind::kReadVers || !t.link.SentWith(CommandKind::kWriteVers).empty()))
          return std::nullopt;
        return t.link.bootloader.Reply(p);
      };
    };
  };
  auto restarted_reports = [](std::uint8_t major, std::uint8_t minor) {
    return [major, minor](Unattended& t) {
      t.link.respond = [&t, major, minor](const Bytes& p) -> std::optional<Bytes> {
        if (KindOf(p) == CommandKind::kFirmwareVersion) return Bytes{protocol::kVersionReport, major, minor, 0x62};
        return t.link.bootloader.Reply(p);
      };
    };
  };
  // The failures inside the bootloader, before its restart, say that the
  // adapter is left there.
  const std::vector<std::string> write_failed = {"Time out", "Time out", "Time out", "Time out", "Error Write",
                                                 kLeftInBootloader};
  const std::vector<std::string> left = {kLeftInBootloader};
  const Case cases[] = {
      {"standalone", Start::kStandalone, [](Unattended&) {}, Outcome::kUpdated, {}, "ЗАГРУЗКА ЗАВЕРШЕНА"},
      // A driver slow to open the adapter on a machine just started: the
      // unattended update waits for it, as no user can start it again.
      {"standalone, the adapter opened 4 s after the start", Start::kStandalone,
       [](Unattended& t) {
         t.link.link_open = false;
         t.time.After(4000, [&t] { t.link.link_open = true; });
       },
       Outcome::kUpdated, {}, "ЗАГРУЗКА ЗАВЕРШЕНА"},
      {"attached", Start::kAttached, [](Unattended&) {}, Outcome::kUpdated, {}, "ЗАГРУЗКА ЗАВЕРШЕНА"},
      {"an adapter waiting in its bootloader behind a tray service", Start::kFromBootloader,
       [](Unattended&) {}, Outcome::kUpdated, {}, "ЗАГРУЗКА ЗАВЕРШЕНА"},
      {"no adapter", Start::kStandalone, [](Unattended& t) { t.link.link_open = false; }, Outcome::kNoDevice, {},
       "НЕТ УСТРОЙСТВА"},
      {"no driver", Start::kStandalone,
       [](Unattended& t) {
         t.link.link_open = false;
         t.link.driver_missing = true;
       },
       Outcome::kNoDriver, {}, "НЕТ ДРАЙВЕРА FTD2XX.DLL"},
      {"no adapter behind a tray service that relays no version", Start::kFromBootloader,
       [](Unattended& t) { t.relay.on_text = nullptr; }, Outcome::kNoDevice, {}, "НЕТ УСТРОЙСТВА"},
      {"no answer at the start", Start::kStandalone,
       [](Unattended& t) { t.link.respond = [](const Bytes&) { return std::optional<Bytes>(); }; },
       Outcome::kNoAnswer, {}, "НЕТ СВЯЗИ"},
      {"a block is never answered", Start::kStandalone, silent_to(CommandKind::kWriteMem), Outcome::kWriteFailed, write_failed, "     "},
      {"the check fails", Start::kAttached, [](Unattended& t) { t.link.bootloader.check_passes = false; },
       Outcome::kCheckFailed, left, "Ошибка CRC"},
      {"no version read back", Start::kStandalone, silent_to(CommandKind::kReadVers), Outcome::kNoAnswer, left, "Нет связи"},
      {"the restarted firmware is silent", Start::kAttached, silent_to(CommandKind::kFirmwareVersion), Outcome::kNoAnswer, {}, "Нет связи"},
      {"the restarted firmware reports another version", Start::kStandalone, restarted_reports(0x02, 0x0C),
       Outcome::kVersionNotConfirmed, {}, "Ошибка версии"},
      {"the restarted firmware reports the image's major with another minor", Start::kStandalone,
       restarted_reports(0x03, 0x01), Outcome::kVersionNotConfirmed, {}, "Ошибка версии"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unattended t;
    c.fault(t);
    switch (c.start) {
      case Start::kStandalone:
        t.StartStandalone();
        break;
      case Start::kAttached:
        t.TrayHoldsTheAdapter();
        t.StartAttached();
        // Not inside the relay text the tray service waits on.
        EXPECT_THAT(t.relay.texts, ::testing::Not(::testing::Contains("03B000")));
        break;
      case Start::kFromBootloader: {
        // The tray service holds the adapter, which waits in its bootloader.
        t.TrayHoldsTheAdapter();
        c.fault(t);
        t.form.FormCreate();
        bool handled = false;
        t.form.OnAppMessage(testing::kAnswerMsg, testing::kTrayWnd, handled);
        t.time.RunUntil(t.time.now + kVersionWaitMs);
        t.form.VersionTimerTick();
        break;
      }
    }
    t.RunMainLoop();
    EXPECT_EQ(t.form.UpdateOutcome, c.outcome);
    EXPECT_EQ(t.view.closes, 1) << "the window closes by itself";
    EXPECT_EQ(t.view.messages, c.boxes);
    EXPECT_EQ(t.form.StatusLine.caption, c.status);
    const bool reached_update =
        c.outcome != Outcome::kNoDevice && c.outcome != Outcome::kNoDriver && c.status != "НЕТ СВЯЗИ";
    EXPECT_EQ(t.view.posted_clicks, reached_update ? 1 : 0);
    EXPECT_EQ(t.link.SentWith(CommandKind::kWriteMem).empty(), !reached_update);
    if (c.start != Start::kStandalone) {
      EXPECT_EQ(t.relay.texts.back(), "03B001");
    }
  }
}

// When two things go wrong, the first the window showed gives the code: in
// attached mode the block loop runs on after a failed start and fails too.
TEST(UnattendedUpdate, TheFirstFailureDecidesTheExitCode) {
  struct Case {
    const char* name;
    std::function<void(Unattended&)> after_release;
    Outcome outcome;
    std::string status;
  };
  const Case cases[] = {
      {"no adapter after the release, then no block written",
       [](Unattended& t) { t.link.link_open = false; }, Outcome::kNoDevice, "НЕТ УСТРОЙСТВА"},
      {"no answer after the release, then no block answered",
       [](Unattended& t) { t.link.respond = [](const Bytes&) { return std::optional<Bytes>(); }; },
       Outcome::kNoAnswer, "НЕТ СВЯЗИ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unattended t;
    t.relay.on_text = [&](const std::string& text) {
      if (text == "03B000") c.after_release(t);
    };
    t.StartAttached();
    t.RunMainLoop();
    EXPECT_EQ(t.form.StatusLine.caption, c.status);
    EXPECT_EQ(t.view.messages.back(), "Error Write") << "the second failure";
    EXPECT_EQ(t.form.UpdateOutcome, c.outcome);
    EXPECT_EQ(t.view.closes, 1);
  }
}

TEST(UnattendedUpdate, NoImageOrAWindowClosedByTheUserNamesItsOutcome) {
  {
    SCOPED_TRACE("no image");
    Unattended t;
    t.resources.resources.erase("HEX");
    t.form.FormCreate();
    EXPECT_EQ(t.form.UpdateOutcome, Outcome::kNoImage);
    EXPECT_EQ(t.view.errors.size(), 1u);
    EXPECT_EQ(t.view.closes, 1);
  }
  {
    SCOPED_TRACE("closed while waiting for the tray service's version");
    Unattended t;
    t.TrayHoldsTheAdapter();
    t.form.FormCreate();
    bool handled = false;
    t.form.OnAppMessage(testing::kAnswerMsg, testing::kTrayWnd, handled);
    t.form.Close();
    t.RunMainLoop();
    EXPECT_EQ(t.form.UpdateOutcome, Outcome::kCancelled);
    EXPECT_TRUE(t.link.sent.empty());
  }
  {
    SCOPED_TRACE("closed once the update runs: it runs to its end");
    Unattended t;
    t.view.on_post_click = [&t] {
      t.pump.Post([&t] { t.form.LoadClick(); });
      t.pump.PostAt(t.time.now + 100, [&t] { t.form.Close(); });
    };
    t.StartStandalone();
    t.RunMainLoop();
    EXPECT_EQ(t.form.UpdateOutcome, Outcome::kUpdated);
    EXPECT_EQ(t.view.closes, 1);
  }
}

TEST(UnattendedUpdate, WithoutItTheWindowWaitsForTheUser) {
  LoaderFixture t;
  t.StartStandalone();
  t.pump.DispatchWaiting();
  EXPECT_EQ(t.view.posted_clicks, 0);
  EXPECT_TRUE(t.form.LoadButton.visible);
  EXPECT_TRUE(t.link.SentWith(CommandKind::kWriteMem).empty());
  EXPECT_EQ(t.view.closes, 0);
}

}  // namespace
}  // namespace velmar::loader
