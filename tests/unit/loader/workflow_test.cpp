// The loader window: start alone or with a tray service, the update and its
// failures, closing, and the relay texts it hears.
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fakes/loader.h"

namespace velmar::loader {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::IsSubsetOf;
using testing::Bytes;
using testing::FakeLink;
using testing::HexBytes;
using testing::kAnswerMsg;
using testing::kTrayWnd;
using testing::LoaderFixture;

std::vector<std::string> SentHex(const FakeLink& link, std::size_t from = 0) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < link.sent.size(); ++i) out.push_back(HexBytes(link.sent[i]));
  return out;
}

// Every payload but the blocks.
std::vector<std::string> Commands(const FakeLink& link) {
  std::vector<std::string> out;
  for (const Bytes& p : link.sent)
    if (KindOf(p) != CommandKind::kWriteMem) out.push_back(HexBytes(p));
  return out;
}

std::vector<std::uint32_t> BlockAddresses(const FakeLink& link) {
  std::vector<std::uint32_t> out;
  for (const Bytes& p : link.SentWith(CommandKind::kWriteMem)) out.push_back(p[2] | (p[3] << 8));
  return out;
}

// Whether `want` occurs in `log` in this order, other entries in between.
bool InOrder(const testing::Log& log, const std::vector<std::string>& want) {
  auto it = log.begin();
  for (const std::string& w : want) {
    it = std::find(it, log.end(), w);
    if (it == log.end()) return false;
    ++it;
  }
  return true;
}

// ---------------------------------------------------------------- start

TEST(FormCreate, CentresBroadcastsStartsTheAnswerTimerThenLoadsTheImage) {
  LoaderFixture t;
  t.form.FormCreate();
  EXPECT_THAT(t.log, ElementsAre("broadcast", "answer_timer on"));
  EXPECT_EQ(t.view.moved.left, 337);
  EXPECT_EQ(t.view.moved.top, 236);
  EXPECT_TRUE(t.form.ImageReady);
  EXPECT_EQ(t.form.ImageLen, 7104);
  EXPECT_EQ(t.form.ImageData, t.image);
  EXPECT_EQ(t.form.ImageChk1, 0xFF);
  EXPECT_EQ(t.form.ImageChk2, 0xE7);
  EXPECT_EQ(t.form.ImageVersionLabel.caption, "3.2");
  EXPECT_EQ(t.form.AdapterVersionLabel.caption, "X.X");
  EXPECT_FALSE(t.form.LoadButton.visible);
  EXPECT_TRUE(t.form.CancelButton.visible);
  EXPECT_FALSE(t.form.UpdateProgress.visible);
  EXPECT_FALSE(t.link.Started());
}

// The version comes with the image from the build: shown from the start,
// written after the update and shown as the adapter's; a test image says so
// in the status line until the first outcome replaces it.
TEST(ImageVersion, TheBuildsVersionIsShownAndWrittenAndATestImageSaysSo) {
  struct Case {
    ImageVersion version;
    const char* shown;
    const char* written;
    const char* status;
  } cases[] = {
      {{3, 2, false}, "3.2", "03 03 FD 00 03 02 55", "     "},
      {{7, 15, false}, "7.15", "03 03 FD 00 07 0F 55", "     "},
      {{0, 255, false}, "0.255", "03 03 FD 00 00 FF 55", "     "},
      {{3, 2, true}, "3.2", "03 03 FD 00 03 02 55", "ТЕСТОВЫЙ ОБРАЗ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown + std::string(c.version.test_image ? " test" : ""));
    LoaderFixture t(7104, c.version);
    t.form.FormCreate();
    EXPECT_EQ(t.form.ImageVersionLabel.caption, c.shown);
    EXPECT_EQ(t.form.StatusLine.caption, c.status);
    t.time.RunUntil(t.time.now + kAnswerWaitMs);
    t.form.AnswerTimerTick();
    ASSERT_TRUE(t.form.LoadButton.visible);
    EXPECT_EQ(t.form.StatusLine.caption, c.status) << "before the update is started";
    EXPECT_THAT(t.link.SentWith(CommandKind::kWriteMem), IsEmpty());
    t.form.LoadClick();
    EXPECT_THAT(Commands(t.link), ::testing::Contains(c.written));
    EXPECT_EQ(t.form.AdapterVersionLabel.caption, c.shown);
    EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
  }
}

TEST(Centring, EachCoordinateRoundsItsHalfToTheEvenNeighbour) {
  struct Case {
    Size screen, window;
    std::int32_t left, top;
  };
  const Case cases[] = {
      {{1024, 768}, {350, 297}, 337, 236},  // 235.5
      {{800, 480}, {345, 273}, 228, 104},   // 227.5, 103.5
      {{801, 481}, {350, 296}, 226, 92},    // 225.5, 92.5
      {{300, 200}, {350, 297}, -25, -48},   // −48.5
  };
  for (const Case& c : cases) {
    Point p = CentreOn(c.screen, c.window);
    EXPECT_EQ(p.left, c.left) << c.screen.width << " " << c.window.width;
    EXPECT_EQ(p.top, c.top) << c.screen.height << " " << c.window.height;
  }
}

TEST(StandaloneStart, WhatTheAdapterAnswersDecidesTheWindow) {
  struct Case {
    const char* name;
    std::function<void(FakeLink&)> adapter;
    std::vector<std::string> sent;
    const char* adapter_version;
    const char* status;
    bool load_button, closed;
    // The answer timer runs on only to ask again for a tray service.
    bool asking = false;
  };
  const Case cases[] = {
      {"no adapter", [](FakeLink& l) { l.link_open = false; }, {}, "X.X", "НЕТ УСТРОЙСТВА", false, false, true},
      {"the bootloader answers", [](FakeLink&) {}, {"55 AA 55", "00 02"}, "2.12", "     ", true, false},
      // Each version query is placed twice; the close finds no version to
      // write back: the adapter is only restarted.
      {"the adapter stays silent",
       [](FakeLink& l) { l.respond = [](const Bytes&) { return std::nullopt; }; },
       {"55 AA 55", "00 02", "00 02", "00 02", "00 02", "00 00"}, "X.X", "НЕТ СВЯЗИ", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderFixture t;
    c.adapter(t.link);
    t.StartStandalone();
    EXPECT_FALSE(t.form.TrayAttached);
    EXPECT_EQ(t.answer_timer.Enabled(), c.asking);
    EXPECT_EQ(t.form.LookingForAdapter(), c.asking);
    EXPECT_EQ(t.link.starts, 1);
    EXPECT_TRUE(InOrder(t.log, {"answer_timer off", "link start"}));
    EXPECT_EQ(SentHex(t.link), c.sent);
    EXPECT_EQ(t.form.AdapterVersionLabel.caption, c.adapter_version);
    EXPECT_EQ(t.form.StatusLine.caption, c.status);
    EXPECT_EQ(t.form.ImageVersionLabel.caption, "3.2");
    EXPECT_EQ(t.form.LoadButton.visible, c.load_button);
    EXPECT_TRUE(t.form.CancelButton.visible);
    EXPECT_EQ(t.view.closes, c.closed ? 1 : 0);
  }
}

TEST(StandaloneStart, TheEntrySequenceIsWaitedForInTenMillisecondSteps) {
  LoaderFixture t;
  t.link.write_ms = 25;
  t.StartStandalone();
  EXPECT_TRUE(InOrder(t.log, {"link start", "sleep 10", "sleep 10", "sleep 10", "send 55 AA 55", "send 00 02"}));
  EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "sleep 10"), 3);
  EXPECT_EQ(t.form.AdapterVersionLabel.caption, "2.12");
}

TEST(StandaloneStart, AnEntrySequenceThatIsNeverWrittenDoesNotHangTheWindow) {
  LoaderFixture t;
  t.link.writes = false;  // open, but the adapter went away before the write
  t.StartStandalone();
  EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "sleep 10"), 100);
  EXPECT_EQ(t.form.StatusLine.caption, "НЕТ СВЯЗИ");
  EXPECT_EQ(t.view.closes, 1);
}

// ---------------------------------------------------------------- the update

TEST(LastBlock, RoundsTheBlockCountHalvesToEven) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {7104, 111}, {7136, 112}, {7200, 112}, {32, 0}, {96, 2}, {1, 0}, {33, 1}, {64, 1}, {0xFFFF, 1024},
  };
  for (auto [len, m] : cases) EXPECT_EQ(LastBlock(len), m) << len;
}

// The plan the end-to-end scripts expect (update-plan) is what the window
// sends, for lengths whose last block rounds down, up, or lies wholly beyond
// the image (a remainder of 32 rounds to the even block count).
TEST(UpdatePlan, IsWhatTheWindowSends) {
  for (std::size_t len : {7104, 7136, 7200, 32, 96, 1}) {
    LoaderFixture t(len);
    t.StartStandalone();
    t.form.LoadClick();
    ASSERT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА") << len;
    const FirmwareImage image{t.form.ImageData, t.form.ImageLen, t.form.ImageChk1, t.form.ImageChk2};
    std::vector<Bytes> planned;
    for (const PlannedPayload& p : UpdatePlan(image, {t.form.ImageVerMajor, t.form.ImageVerMinor}))
      planned.emplace_back(p.payload.begin(), p.payload.end());
    EXPECT_EQ(t.link.sent, planned) << len;
  }
}

// The roles by which the end-to-end scripts find a payload.
TEST(UpdatePlan, NamesEachPayloadsRole) {
  const FirmwareImage image{Bytes(96, 0x11), 96, 0x12, 0x34};
  std::vector<std::string> roles;
  for (const PlannedPayload& p : UpdatePlan(image, {3, 2})) roles.push_back(p.role);
  EXPECT_THAT(roles, ElementsAre("entry", "version-query", "block 0", "block 1", "block 2", "check", "version-write",
                                 "version-read-back", "restart", "firmware-query"));
}

TEST(Update, StandaloneWritesTheImageChecksItStoresTheVersionAndRestarts) {
  LoaderFixture t;
  t.StartStandalone();
  t.ClearLogs();
  t.form.LoadClick();

  std::vector<std::uint32_t> addresses;
  for (std::uint32_t a = 0; a <= 0x1BC0; a += 64) addresses.push_back(a);
  EXPECT_EQ(BlockAddresses(t.link), addresses);
  EXPECT_EQ(t.Memory(0, 7104), t.Updated());
  EXPECT_EQ(t.Memory(7104, 64), std::vector<int>(64, 0xFF));
  EXPECT_THAT(Commands(t.link),
              ElementsAre("01 01 BF 1B FF E7", "03 03 FD 00 03 02 55", "00 02", "00 00", "F5 01"));
  std::vector<std::pair<std::int32_t, std::int32_t>> progress = {{111, 0}};
  for (std::int32_t b = 0; b <= 111; ++b) progress.emplace_back(111, b);
  EXPECT_EQ(t.view.progress, progress);

  EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
  EXPECT_EQ(t.form.AdapterVersionLabel.caption, "3.2");
  EXPECT_FALSE(t.form.ImageVersionTitle.visible);
  EXPECT_FALSE(t.form.ImageVersionLabel.visible);
  EXPECT_FALSE(t.form.LoadButton.visible);
  EXPECT_FALSE(t.form.CancelButton.visible);
  EXPECT_FALSE(t.form.UpdateProgress.visible);
  EXPECT_TRUE(t.close_timer.Enabled());
  EXPECT_THAT(t.view.messages, IsEmpty());
  EXPECT_THAT(t.relay.texts, IsEmpty()) << "no tray service to tell";

  // The close timer closes the window; the adapter is left as the update made it.
  t.ClearLogs();
  t.form.CloseTimerTick();
  EXPECT_EQ(t.view.closes, 1);
  EXPECT_THAT(t.link.sent, IsEmpty());
}

TEST(Update, WritesBlocksZeroToRoundOfLengthOver64) {
  struct Case {
    std::size_t len;
    std::int32_t m;
  };
  const Case cases[] = {{7104, 111}, {7136, 112}, {7200, 112}, {32, 0}, {96, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    LoaderFixture t(c.len);
    t.StartStandalone();
    t.form.LoadClick();
    const auto addresses = BlockAddresses(t.link);
    ASSERT_EQ(addresses.size(), static_cast<std::size_t>(c.m) + 1);
    EXPECT_EQ(addresses.back(), 64u * static_cast<std::uint32_t>(c.m));
    EXPECT_EQ(t.form.UpdateProgress.max, c.m);
    EXPECT_EQ(t.form.UpdateProgress.position, c.m);
    EXPECT_EQ(t.Memory(0, c.len), t.Updated());
    EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
  }
}

TEST(Update, TheLargestImageNeverWrapsOntoItsFirstBlock) {
  LoaderFixture t(0xFFFF);
  t.StartStandalone();
  t.form.LoadClick();
  const auto addresses = BlockAddresses(t.link);
  ASSERT_EQ(addresses.size(), 1024u);  // 0 to 0xFFC0; block 1024 has no 16-bit address
  EXPECT_EQ(std::count(addresses.begin(), addresses.end(), 0u), 1);
  EXPECT_EQ(t.Memory(0, 0xFFFF), t.Updated());
  EXPECT_EQ(t.form.UpdateProgress.position, 1024);
  EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
}

TEST(Update, ABlockGetsFourAttempts) {
  struct Case {
    const char* name;
    std::uint32_t failing_block;
    int failures;
    std::optional<Bytes> failed_reply;  // nothing: no reply at all
    std::vector<std::string> messages;
    bool done;
  };
  const std::string T = "Time out";
  // A failed block leaves the adapter in its bootloader, and the last box says so.
  const std::string B = kLeftInBootloader;
  const Case cases[] = {
      {"no write is answered", 0, 99, std::nullopt, {T, T, T, T, "Error Write", B}, false},
      {"every write answered with another command's reply", 0, 99, Bytes{0x04, 0x00}, {T, T, T, T, "Error Write", B},
       false},
      {"a block fails three times, then goes through", 3, 3, std::nullopt, {T, T, T}, true},
      {"the last block fails four times", 111, 4, std::nullopt, {T, T, T, T, "Error Write", B}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderFixture t;
    t.StartStandalone();
    int failed = 0;
    t.link.respond = [&](const Bytes& p) -> std::optional<Bytes> {
      if (KindOf(p) == CommandKind::kWriteMem && static_cast<std::uint32_t>(p[2] | (p[3] << 8)) == 64 * c.failing_block && failed < c.failures) {
        ++failed;
        return c.failed_reply;
      }
      return t.link.bootloader.Reply(p);
    };
    t.form.LoadClick();
    EXPECT_EQ(t.view.messages, c.messages);
    const auto addresses = BlockAddresses(t.link);
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), 64 * c.failing_block), std::min(c.failures + 1, 4));
    EXPECT_FALSE(t.form.LoadButton.visible);
    EXPECT_FALSE(t.form.CancelButton.visible);
    if (c.done) {
      EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
      continue;
    }
    // The update ends on the failed block: nothing further goes out.
    EXPECT_EQ(addresses.back(), 64 * c.failing_block);
    EXPECT_THAT(t.link.SentWith(CommandKind::kReadCheck), IsEmpty());
    EXPECT_TRUE(t.form.UpdateProgress.visible);
    EXPECT_EQ(t.form.StatusLine.caption, "     ");
    EXPECT_FALSE(t.close_timer.Enabled());
  }
}

// Each way the update can fail after its blocks: the window says which, the
// adapter is let go of, and the tray service hears of it only on the close.
// "ЗАГРУЗКА ЗАВЕРШЕНА" needs the bootloader's version read back and the
// restarted firmware's own report of the image's version.
TEST(Update, FailuresAfterTheBlocksAreShownAndOnlyTheCloseTellsTheTray) {
  struct Case {
    const char* name;
    std::function<void(LoaderFixture&)> fault;
    std::vector<std::string> commands;
    const char* status;
  };
  const Case cases[] = {
      {"the check fails", [](LoaderFixture& t) { t.link.bootloader.check_passes = false; },
       {"01 01 BF 1B FF E7"}, "Ошибка CRC"},
      {"no version after the write",
       [](LoaderFixture& t) {
         t.link.respond = [&t](const Bytes& p) -> std::optional<Bytes> {
           if (KindOf(p) == CommandKind::kReadVers && !t.link.SentWith(CommandKind::kWriteVers).empty())
             return std::nullopt;
           return t.link.bootloader.Reply(p);
         };
       },
       {"01 01 BF 1B FF E7", "03 03 FD 00 03 02 55", "00 02", "00 02"}, "Нет связи"},
      {"the bootloader reports another version than the one written",
       [](LoaderFixture& t) {
         t.link.respond = [&t](const Bytes& p) -> std::optional<Bytes> {
           if (KindOf(p) == CommandKind::kReadVers && !t.link.SentWith(CommandKind::kWriteVers).empty())
             return Bytes{0x00, 0x02, 0x00, 0x00, 0x03, 0x01};
           return t.link.bootloader.Reply(p);
         };
       },
       {"01 01 BF 1B FF E7", "03 03 FD 00 03 02 55", "00 02"}, "Ошибка версии"},
      {"the restarted firmware does not answer",
       [](LoaderFixture& t) {
         t.link.respond = [&t](const Bytes& p) -> std::optional<Bytes> {
           if (KindOf(p) == CommandKind::kFirmwareVersion) return std::nullopt;
           return t.link.bootloader.Reply(p);
         };
       },
       {"01 01 BF 1B FF E7", "03 03 FD 00 03 02 55", "00 02", "00 00", "F5 01", "F5 01", "F5 01"}, "Нет связи"},
      {"the restarted firmware reports another version",
       [](LoaderFixture& t) {
         t.link.respond = [&t](const Bytes& p) -> std::optional<Bytes> {
           if (KindOf(p) == CommandKind::kFirmwareVersion) return Bytes{protocol::kVersionReport, 0x02, 0x0C, 0x62};
           return t.link.bootloader.Reply(p);
         };
       },
       {"01 01 BF 1B FF E7", "03 03 FD 00 03 02 55", "00 02", "00 00", "F5 01"}, "Ошибка версии"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderFixture t;
    t.StartAttached();
    c.fault(t);
    t.form.LoadClick();
    std::vector<std::string> commands = {"55 AA 55", "00 02"};
    commands.insert(commands.end(), c.commands.begin(), c.commands.end());
    EXPECT_EQ(Commands(t.link), commands);
    EXPECT_EQ(t.form.StatusLine.caption, c.status);
    EXPECT_EQ(t.form.AdapterVersionLabel.caption, "2.12");
    EXPECT_THAT(t.relay.texts, ElementsAre("02B1", "03B000"));
    EXPECT_FALSE(t.close_timer.Enabled());
    EXPECT_FALSE(t.form.LoadButton.visible);
    EXPECT_FALSE(t.form.CancelButton.visible);
    EXPECT_FALSE(t.form.UpdateProgress.visible);
    EXPECT_FALSE(t.link.LinkOpen()) << "the adapter is let go of";
    // Only the close tells the tray service.
    t.form.Close();
    EXPECT_THAT(t.relay.texts, ElementsAre("02B1", "03B000", "03B001"));
  }
}

TEST(Update, TheLatencyTimerIsLoweredForTheBlocksAndPutBackOnEveryWayOut) {
  struct Case {
    const char* name;
    std::function<void(LoaderFixture&)> fault;
  };
  const Case cases[] = {
      {"success", [](LoaderFixture&) {}},
      {"a block fails", [](LoaderFixture& t) { t.link.respond = [](const Bytes&) { return Bytes{0x04}; }; }},
      {"the check fails", [](LoaderFixture& t) { t.link.bootloader.check_passes = false; }},
      {"no version after the write",
       [](LoaderFixture& t) {
         t.link.respond = [&t](const Bytes& p) -> std::optional<Bytes> {
           if (KindOf(p) == CommandKind::kReadVers && !t.link.SentWith(CommandKind::kWriteVers).empty())
             return std::nullopt;
           return t.link.bootloader.Reply(p);
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderFixture t;
    t.StartStandalone();
    EXPECT_THAT(t.link.latency_requests, IsEmpty()) << "the start keeps the chip's own timer";
    c.fault(t);
    const std::size_t before = t.link.sent.size();
    t.form.LoadClick();
    EXPECT_THAT(t.link.latency_requests, ElementsAre(true, false));
    ASSERT_EQ(t.link.latency_sent_before.size(), 2u);
    EXPECT_EQ(t.link.latency_sent_before[0], before) << "lowered before the first block";
    EXPECT_EQ(t.link.latency_sent_before[1], t.link.sent.size()) << "put back after the last command";
    t.form.Close();
    EXPECT_EQ(t.link.latency_requests.size(), 2u) << "closing leaves the timer alone";
  }
}

// ---------------------------------------------------------------- attached

TEST(Attached, TheTrayServicesVersionOffersTheUpdate) {
  LoaderFixture t;
  t.form.FormCreate();
  bool handled = true;
  t.form.OnAppMessage(kAnswerMsg, kTrayWnd, handled);
  EXPECT_TRUE(handled);
  EXPECT_FALSE(t.answer_timer.Enabled());
  EXPECT_EQ(t.form.TrayWnd, kTrayWnd);
  EXPECT_THAT(t.relay.texts, ElementsAre("02B1"));
  EXPECT_THAT(t.relay.targets, ElementsAre(kTrayWnd));
  EXPECT_FALSE(t.form.LoadButton.visible);
  t.form.WMCopyData(kTrayWnd, "04AF020C");
  EXPECT_EQ(t.form.AdapterVersionLabel.caption, "2.12");
  EXPECT_TRUE(t.form.TrayAttached);
  EXPECT_TRUE(t.form.LoadButton.visible);
  EXPECT_FALSE(t.link.Started());
}

TEST(Attached, ATickQueuedBeforeTheAnswerStoppedTheAnswerTimerIsIgnored) {
  LoaderFixture t;
  t.StartAttached();
  t.form.AnswerTimerTick();
  EXPECT_FALSE(t.link.Started());
  EXPECT_TRUE(t.form.TrayAttached);
  EXPECT_TRUE(t.form.LoadButton.visible);
}

TEST(Attached, TheUpdateAsksForTheAdapterAndGivesItBackTwice) {
  LoaderFixture t;
  t.TrayHoldsTheAdapter();
  t.StartAttached();
  t.form.LoadClick();
  EXPECT_TRUE(InOrder(t.log, {"relay 03B000", "sleep 2000", "link start", "send 55 AA 55", "send 00 02",
                              "send 00 00", "relay 03B001", "close_timer on"}));
  EXPECT_EQ(t.Memory(0, 7104), t.Updated());
  EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
  const std::size_t sent = t.link.sent.size();
  t.form.CloseTimerTick();
  EXPECT_THAT(t.relay.texts, ElementsAre("02B1", "03B000", "03B001", "03B001"));
  EXPECT_EQ(t.link.sent.size(), sent) << "the adapter is not touched again";
}

TEST(Attached, AnAdapterSilentAfterTheReleaseEndsInErrorWrite) {
  LoaderFixture t;
  t.TrayHoldsTheAdapter();
  t.link.respond = [](const Bytes&) { return std::nullopt; };
  t.StartAttached();
  t.form.LoadClick();
  EXPECT_EQ(t.form.StatusLine.caption, "НЕТ СВЯЗИ");
  EXPECT_EQ(t.view.closes, 1);
  EXPECT_THAT(t.relay.texts, ElementsAre("02B1", "03B000", "03B001"));
  EXPECT_THAT(BlockAddresses(t.link), ElementsAre(0u, 0u, 0u, 0u));
  EXPECT_EQ(t.view.messages.back(), "Error Write");
  EXPECT_THAT(Commands(t.link), ElementsAre("55 AA 55", "00 02", "00 02")) << "EndSession does not touch the adapter";
}

// The tray service holds the adapter and answers only after the answer timer started
// the loader on its own, which found no adapter; then it relays the version.
void TrayAnswersLate(LoaderFixture& t) {
  t.TrayHoldsTheAdapter();
  t.StartStandalone();
  ASSERT_EQ(t.form.StatusLine.caption, "НЕТ УСТРОЙСТВА");
  bool handled = false;
  t.form.OnAppMessage(kAnswerMsg, kTrayWnd, handled);
  t.form.WMCopyData(kTrayWnd, "04AF020C");
}

TEST(Attached, ALateAnswerUpdatesThroughTheLinkThreadAlreadyRunning) {
  LoaderFixture t;
  TrayAnswersLate(t);
  ASSERT_TRUE(t.form.LoadButton.visible);
  t.form.LoadClick();
  // The link thread let go of the adapter after "НЕТ УСТРОЙСТВА" and takes
  // it again for the update.
  EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "link start"), 2);
  EXPECT_TRUE(InOrder(t.log, {"link start", "link release", "relay 03B000", "link start", "send 55 AA 55"}));
  EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
}

// The status line tells what is true now: a start that found no adapter (the
// tray service answered late, while it held the adapter) is no longer true
// once the tray service relays the adapter's version, or the adapter itself
// answers; the line is then as the start left it.
TEST(StatusLine, ANoAdapterFromTheStartGoesOnceTheVersionIsKnown) {
  struct Case {
    const char* name;
    bool test_image;
    // From FormCreate to the moment the version is known.
    std::function<void(LoaderFixture&)> start;
  };
  // The tray service answered but relayed no version; the take-over found no
  // adapter (unplugged meanwhile).
  const auto takeover_finds_none = [](LoaderFixture& t) {
    t.form.FormCreate();
    bool handled = false;
    t.form.OnAppMessage(kAnswerMsg, kTrayWnd, handled);
    t.link.link_open = false;
    t.form.VersionTimerTick();
    ASSERT_EQ(t.form.StatusLine.caption, "НЕТ УСТРОЙСТВА");
    t.link.link_open = true;
  };
  // Then the version comes late after all.
  const auto late_version = [takeover_finds_none](LoaderFixture& t) {
    takeover_finds_none(t);
    t.form.WMCopyData(kTrayWnd, "04AF020C");
  };
  // Or a later answer and take-over find the bootloader answering.
  const auto adapter_answers = [takeover_finds_none](LoaderFixture& t) {
    takeover_finds_none(t);
    bool handled = false;
    t.form.OnAppMessage(kAnswerMsg, kTrayWnd, handled);
    t.form.VersionTimerTick();
  };
  const Case cases[] = {
      {"the tray service answers late", false, TrayAnswersLate},
      {"the tray service answers late, test image", true, TrayAnswersLate},
      {"the version comes after a take-over found no adapter", false, late_version},
      {"the version comes after a take-over found no adapter, test image", true, late_version},
      {"the adapter answers a later take-over", true, adapter_answers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderFixture t(7104, ImageVersion{3, 2, c.test_image});
    c.start(t);
    EXPECT_EQ(t.form.StatusLine.caption, c.test_image ? "ТЕСТОВЫЙ ОБРАЗ" : "     ");
    EXPECT_EQ(t.form.AdapterVersionLabel.caption, "2.12");
    EXPECT_TRUE(t.form.LoadButton.visible);
    t.form.LoadClick();
    EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
    // A version text after the update leaves its outcome in the line.
    t.form.WMCopyData(kTrayWnd, "04AF0302");
    EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
  }
}

// A tray service that had not heard the first request (it was starting, or
// busy) is asked again at each answer timer tick after a start that found no
// adapter; its answer stops the asking and the start's line goes. The link
// thread started once goes on looking meanwhile; it is not started again.
TEST(StatusLine, AfterNoAdapterATrayServiceIsAskedForUntilOneAnswers) {
  LoaderFixture t;
  t.TrayHoldsTheAdapter();
  t.StartStandalone();
  ASSERT_EQ(t.form.StatusLine.caption, "НЕТ УСТРОЙСТВА");
  ASSERT_EQ(t.relay.broadcasts, 1);
  for (int tick = 0; tick < 3; ++tick) t.form.AnswerTimerTick();
  EXPECT_EQ(t.relay.broadcasts, 4);
  EXPECT_EQ(t.link.starts, 1) << "the link thread is not started again";
  bool handled = false;
  t.form.OnAppMessage(kAnswerMsg, kTrayWnd, handled);
  EXPECT_FALSE(t.answer_timer.Enabled());
  t.form.AnswerTimerTick();  // a tick already queued
  EXPECT_EQ(t.relay.broadcasts, 4);
  t.form.WMCopyData(kTrayWnd, "04AF020C");
  EXPECT_EQ(t.form.StatusLine.caption, "     ");
  EXPECT_TRUE(t.form.LoadButton.visible);
  // A window closed while asking asks no more.
  LoaderFixture closed;
  closed.link.link_open = false;
  closed.StartStandalone();
  closed.form.CancelClick();
  EXPECT_FALSE(closed.answer_timer.Enabled());
  closed.form.AnswerTimerTick();
  EXPECT_EQ(closed.relay.broadcasts, 1);
}

TEST(StatusLine, NoDriverIsNamedApartFromNoAdapter) {
  LoaderFixture t;
  t.link.link_open = false;
  t.link.driver_missing = true;
  t.StartStandalone();
  EXPECT_EQ(t.form.StatusLine.caption, "НЕТ ДРАЙВЕРА FTD2XX.DLL");
  EXPECT_EQ(t.form.UpdateOutcome, Outcome::kNoDriver);
  EXPECT_FALSE(t.form.LoadButton.visible);
  EXPECT_TRUE(InOrder(t.log, {"link start", "link release"})) << "the link does not go on looking";
  EXPECT_FALSE(t.form.LookingForAdapter()) << "no tray service has the adapter without the driver";
}

// ---------------------------------------------------------------- closing

TEST(Closing, TheAdapterIsGivenBackOnlyWhenThisLoaderTookItAndAVersionIsKnown) {
  struct Case {
    const char* name;
    std::function<void(LoaderFixture&)> reach;
    std::vector<std::string> sent_by_close;
    std::vector<std::string> relayed_by_close;
    std::uint32_t close_ms;
  };
  auto attached_waiting = [](LoaderFixture& t) {
    t.form.FormCreate();
    bool handled = false;
    t.form.OnAppMessage(kAnswerMsg, kTrayWnd, handled);
  };
  const Case cases[] = {
      {"within the first 500 ms", [](LoaderFixture& t) { t.form.FormCreate(); }, {}, {}, 0},
      {"attached, waiting for the version", attached_waiting, {}, {"03B001"}, 0},
      {"attached, ready", [](LoaderFixture& t) { t.StartAttached(); }, {}, {"03B001"}, 0},
      {"no device",
       [](LoaderFixture& t) {
         t.link.link_open = false;
         t.StartStandalone();
       },
       {}, {}, 0},
      {"standalone, ready", [](LoaderFixture& t) { t.StartStandalone(); },
       {"00 02", "03 03 FD 00 02 0C 55", "00 00"}, {}, 10},
      {"standalone, ready, and the adapter has gone quiet",
       [](LoaderFixture& t) {
         t.StartStandalone();
         t.link.respond = [](const Bytes&) { return std::nullopt; };
       },
       {"00 02", "00 02", "00 00"}, {}, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderFixture t;
    c.reach(t);
    const std::size_t sent = t.link.sent.size();
    const std::size_t relayed = t.relay.texts.size();
    const std::uint64_t before = t.time.now;
    t.form.Close();
    EXPECT_EQ(SentHex(t.link, sent), c.sent_by_close);
    EXPECT_EQ(std::vector<std::string>(t.relay.texts.begin() + static_cast<std::ptrdiff_t>(relayed),
                                       t.relay.texts.end()),
              c.relayed_by_close);
    EXPECT_EQ(t.time.now - before, c.close_ms);
    EXPECT_EQ(t.view.closes, 1);
  }
}

TEST(Closing, ASecondCloseWhileTheFirstRunsDoesNothing) {
  LoaderFixture t;
  t.StartStandalone();
  t.link.reply_ms = 50;
  const std::size_t sent = t.link.sent.size();
  // The close box is clicked again while EndSession waits for the version.
  t.pump.PostAt(t.time.now + 20, [&] { t.form.Close(); });
  t.form.Close();
  EXPECT_THAT(SentHex(t.link, sent), ElementsAre("00 02", "03 03 FD 00 02 0C 55", "00 00"));
  EXPECT_EQ(t.view.closes, 1);
}

TEST(Closing, DuringTheUpdateOnlyTheTrayIsToldAndTheUpdateRunsToItsEnd) {
  LoaderFixture t;
  t.TrayHoldsTheAdapter();
  t.StartAttached();
  t.pump.PostAt(t.time.now + 2000 + 500 + 300, [&] { t.form.Close(); });
  t.form.LoadClick();
  t.form.CloseTimerTick();
  EXPECT_EQ(t.view.closes, 1);
  EXPECT_THAT(t.relay.texts, ElementsAre("02B1", "03B000", "03B001", "03B001"));
  EXPECT_EQ(t.Memory(0, 7104), t.Updated());
  EXPECT_THAT(Commands(t.link),
              ElementsAre("55 AA 55", "00 02", "01 01 BF 1B FF E7", "03 03 FD 00 03 02 55", "00 02", "00 00",
                          "F5 01"));
  EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
}

// ---------------------------------------------------------------- one update

TEST(Update, ClicksAndVersionTextsDuringTheUpdateStartNoSecondOne) {
  LoaderFixture t;
  t.TrayHoldsTheAdapter();
  t.StartAttached();
  const std::uint64_t blocks_start = t.time.now + 2000 + 500;
  t.pump.PostAt(blocks_start + 100, [&] { t.form.LoadClick(); });
  t.pump.PostAt(blocks_start + 200, [&] { t.form.WMCopyData(kTrayWnd, "04AF0203"); });
  t.pump.PostAt(blocks_start + 300, [&] {
    EXPECT_FALSE(t.form.LoadButton.visible) << "no update to offer while one runs";
  });
  t.form.LoadClick();
  const auto addresses = BlockAddresses(t.link);
  std::vector<std::uint32_t> once;
  for (std::uint32_t a = 0; a <= 0x1BC0; a += 64) once.push_back(a);
  EXPECT_EQ(addresses, once);
  EXPECT_THAT(t.relay.texts, ElementsAre("02B1", "03B000", "03B001"));
  EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
  // A version text afterwards shows the version but offers nothing.
  t.form.WMCopyData(kTrayWnd, "04AF0302");
  EXPECT_EQ(t.form.AdapterVersionLabel.caption, "3.2");
  EXPECT_FALSE(t.form.LoadButton.visible);
}

// ---------------------------------------------------------------- no image

TEST(NoImage, TheWindowOffersOnlyCancelAndNeverTouchesTheAdapter) {
  LoaderFixture t;
  t.resources.resources["HEX"].resize(100);
  t.form.FormCreate();
  EXPECT_THAT(t.view.errors, ElementsAre("Stream read error"));
  EXPECT_FALSE(t.form.ImageReady);
  EXPECT_EQ(t.form.ImageLen, 0);
  EXPECT_THAT(t.form.ImageData, IsEmpty());
  EXPECT_EQ(t.form.ImageVersionLabel.caption, "X.X");
  EXPECT_FALSE(t.form.LoadButton.visible);
  EXPECT_FALSE(t.form.LoadButton.enabled);
  EXPECT_TRUE(t.form.CancelButton.visible);

  // Neither the start on its own nor a tray service's version leads anywhere.
  t.form.AnswerTimerTick();
  bool handled = false;
  t.form.OnAppMessage(kAnswerMsg, kTrayWnd, handled);
  t.form.WMCopyData(kTrayWnd, "04AF020C");
  EXPECT_EQ(t.form.AdapterVersionLabel.caption, "2.12");
  EXPECT_FALSE(t.form.LoadButton.visible);
  t.form.LoadClick();
  EXPECT_FALSE(t.link.Started());
  EXPECT_THAT(t.relay.texts, ElementsAre("02B1"));

  t.form.CancelClick();
  EXPECT_THAT(t.relay.texts, ElementsAre("02B1", "03B001"));
  EXPECT_THAT(t.link.sent, IsEmpty());
  EXPECT_EQ(t.view.closes, 1);
}

// ---------------------------------------------------------------- relay

TEST(RelayIn, TheLoaderActsOnTheVersionTextOnly) {
  struct Case {
    WindowHandle sender;
    const char* text;
    const char* adapter_version;       // nullptr: unchanged
    const char* posted;       // the error box, if any
    bool heard;               // RelayIn took the text
  };
  const Case cases[] = {
      {kTrayWnd, "04AF030C", "3.12", nullptr, true},
      {kTrayWnd, "04AF0a0c", "10.12", nullptr, true},
      {kTrayWnd, "04AFFFFF", "255.255", nullptr, true},
      {kTrayWnd, "04AF030", "3.0", nullptr, true},
      {kTrayWnd, "04af030C", nullptr, nullptr, true},
      {kTrayWnd, "03A501", nullptr, nullptr, true},
      {kTrayWnd, "04A18402", nullptr, nullptr, true},
      {kTrayWnd, "04A", nullptr, nullptr, true},
      {kTrayWnd, "04AFZZ0C", nullptr, "'$ZZ' is not a valid integer value", true},
      {kTrayWnd, "04AF03", nullptr, "'$' is not a valid integer value", true},
      {kTrayWnd, "04AF03 C", nullptr, "'$ C' is not a valid integer value", true},
      // Malformed texts: the arguments are the pairs at characters 5-6 and
      // 7-8, whatever the count pair says and whatever follows.
      {kTrayWnd, "04AF030C99", "3.12", nullptr, true},
      {kTrayWnd, "XXAF0102", "1.2", nullptr, true},
      {kTrayWnd, "04AF123456789", "18.52", nullptr, true},
      {kTrayWnd, "\xD0\x96" "AF0102", "1.2", nullptr, true},
      {kTrayWnd, "04AF0", nullptr, "'$' is not a valid integer value", true},
      {kTrayWnd, "04AF-1-1", nullptr, "'$-1' is not a valid integer value", true},
      {kTrayWnd, "04AF03-1", nullptr, "'$-1' is not a valid integer value", true},
      {kTrayWnd, "04AF 3 C", nullptr, "'$ 3' is not a valid integer value", true},
      {kTrayWnd, "04AF$3$C", nullptr, "'$$3' is not a valid integer value", true},
      {kTrayWnd, "04Af030C", nullptr, nullptr, true},
      {kTrayWnd, "AF", nullptr, nullptr, true},
      {0x9999, "04AF030C", nullptr, nullptr, false},
      {0, "04AF030C", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LoaderFixture t;
    t.form.FormCreate();
    bool handled = false;
    t.form.OnAppMessage(kAnswerMsg, kTrayWnd, handled);
    t.form.RelayIn = "before";
    t.form.WMCopyData(c.sender, c.text);
    EXPECT_EQ(t.form.RelayIn, c.heard ? c.text : "before");
    const bool acted = c.adapter_version != nullptr;
    EXPECT_EQ(t.form.AdapterVersionLabel.caption, acted ? c.adapter_version : "X.X");
    EXPECT_EQ(t.form.TrayAttached, acted);
    EXPECT_EQ(t.form.LoadButton.visible, acted);
    if (c.posted) {
      EXPECT_THAT(t.view.posted, ElementsAre(c.posted));
    } else {
      EXPECT_THAT(t.view.posted, IsEmpty());
    }
    EXPECT_THAT(t.view.errors, IsEmpty()) << "the tray service never waits on a box";
  }
}

TEST(RelayIn, NothingIsHeardBeforeATrayServiceAnswered) {
  LoaderFixture t;
  t.form.FormCreate();
  t.form.WMCopyData(0, "04AF030C");
  t.form.WMCopyData(kTrayWnd, "04AF030C");
  EXPECT_EQ(t.form.RelayIn, "");
  EXPECT_EQ(t.form.AdapterVersionLabel.caption, "X.X");
  EXPECT_FALSE(t.form.TrayAttached);
}

TEST(RelayOut, EveryAnswerIsAskedForTheVersionAndOtherMessagesPassBy) {
  LoaderFixture t;
  t.form.FormCreate();
  for (bool handled : {false, true}) {
    bool flag = handled;
    t.form.OnAppMessage(kAnswerMsg + 1, 0x1111, flag);
    EXPECT_EQ(flag, handled);
    t.form.OnAppMessage(kAnswerMsg, handled ? 0x8800 : kTrayWnd, flag);
    EXPECT_EQ(flag, handled);
  }
  EXPECT_EQ(t.form.TrayWnd, 0x8800u);
  EXPECT_THAT(t.relay.texts, ElementsAre("02B1", "02B1"));
  EXPECT_THAT(t.relay.targets, ElementsAre(kTrayWnd, 0x8800u));
}

TEST(RelayOut, WM_CopyDataTXSendsTwoDigitsAByteAndReturnsTheSendsResult) {
  LoaderFixture t;
  t.form.RelayText = "03B001";
  EXPECT_EQ(t.form.WM_CopyDataTX(3), 0) << "no tray service yet";
  EXPECT_THAT(t.relay.texts, IsEmpty());
  t.form.TrayWnd = kTrayWnd;
  t.relay.result = 7;
  t.form.RelayText = "03B001FFFF";
  EXPECT_EQ(t.form.WM_CopyDataTX(3), 7);
  EXPECT_THAT(t.relay.texts, ElementsAre("03B001"));
}

// ---------------------------------------------------------------- cut short

// A tray service answers but relays no version within 3 s: the loader asks
// for the adapter, and the adapter itself tells whether it was waiting in its
// bootloader (it does not answer the firmware's version query) or runs its
// firmware (it was late to answer, or plugged in after the loader started).
// Only the first is left in its bootloader by a cancel.
TEST(CutShort, TheTakeOverAsksTheAdapterWhatItRuns) {
  // kAnswersPastTheWait: its firmware answers the take-over's query 1.2 s
  // late, after the query's wait; the line keeps the order of the replies.
  enum class Adapter { kLate, kPluggedInLate, kAnswersPastTheWait, kInBootloader };
  enum class Then { kCancel, kUpdate, kUnattended };
  struct Case {
    const char* name;
    Adapter adapter;
    Then then;
  };
  const Case cases[] = {
      {"late to answer, cancelled", Adapter::kLate, Then::kCancel},
      {"late to answer, updated", Adapter::kLate, Then::kUpdate},
      {"late to answer, /update", Adapter::kLate, Then::kUnattended},
      {"plugged in late, cancelled", Adapter::kPluggedInLate, Then::kCancel},
      {"plugged in late, updated", Adapter::kPluggedInLate, Then::kUpdate},
      {"plugged in late, /update", Adapter::kPluggedInLate, Then::kUnattended},
      {"answering past the wait, cancelled", Adapter::kAnswersPastTheWait, Then::kCancel},
      {"answering past the wait, /update", Adapter::kAnswersPastTheWait, Then::kUnattended},
      {"in its bootloader, cancelled", Adapter::kInBootloader, Then::kCancel},
      {"in its bootloader, updated", Adapter::kInBootloader, Then::kUpdate},
      {"in its bootloader, /update", Adapter::kInBootloader, Then::kUnattended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderFixture t;
    t.TrayHoldsTheAdapter();
    const bool firmware = c.adapter != Adapter::kInBootloader;
    t.link.bootloader.RunFirmware(firmware);
    if (c.adapter == Adapter::kPluggedInLate) {
      // The tray service lets go; the adapter is listed 2.2 s later.
      t.relay.on_text = [&t](const std::string& text) {
        if (text == "03B000") t.time.After(2200, [&t] { t.link.link_open = true; });
      };
    }
    if (c.adapter == Adapter::kAnswersPastTheWait) {
      t.link.respond = [&t](const Bytes& p) {
        t.link.reply_ms = KindOf(p) == CommandKind::kFirmwareVersion && t.link.SentWith(CommandKind::kEntry).empty()
                              ? 1200
                              : 300;
        return t.link.bootloader.Reply(p);
      };
    }
    if (c.then == Then::kUnattended) {
      t.form.AutoUpdate = true;
      t.view.on_post_click = [&t] { t.pump.Post([&t] { t.form.LoadClick(); }); };
    }
    t.form.FormCreate();
    bool handled = false;
    t.form.OnAppMessage(kAnswerMsg, kTrayWnd, handled);
    t.time.RunUntil(t.time.now + kVersionWaitMs);
    t.form.VersionTimerTick();
    EXPECT_THAT(SentHex(t.link), ElementsAre("F5 01", "55 AA 55", "00 02"));
    EXPECT_EQ(t.form.TookOver(), !firmware);
    t.link.reply_ms = 5;
    EXPECT_EQ(t.form.AdapterVersionLabel.caption, "2.12");
    ASSERT_TRUE(t.form.LoadButton.visible);
    EXPECT_TRUE(t.form.CancelButton.visible);

    const std::size_t sent = t.link.sent.size();
    switch (c.then) {
      case Then::kCancel:
        t.form.CancelClick();
        if (firmware) {
          EXPECT_THAT(SentHex(t.link, sent), ElementsAre("00 02", "03 03 FD 00 02 0C 55", "00 00"))
              << "its version written back and its firmware restarted";
        } else {
          EXPECT_THAT(SentHex(t.link, sent), IsEmpty()) << "its firmware may be half written: no restart";
        }
        EXPECT_EQ(t.link.bootloader.firmware_runs(), firmware);
        EXPECT_EQ(t.form.UpdateOutcome, Outcome::kCancelled);
        break;
      case Then::kUpdate:
        t.form.LoadClick();
        EXPECT_EQ(std::count(t.relay.texts.begin(), t.relay.texts.end(), "03B000"), 1)
            << "the adapter is already held";
        EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
        t.form.CloseTimerTick();
        break;
      case Then::kUnattended:
        t.pump.DispatchWaiting();
        EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
        break;
    }
    if (c.then != Then::kCancel) {
      EXPECT_EQ(t.Memory(0, 7104), t.Updated());
      EXPECT_EQ(t.form.UpdateOutcome, Outcome::kUpdated);
      EXPECT_TRUE(t.link.bootloader.firmware_runs());
      EXPECT_TRUE(InOrder(t.log, {"send 00 00", "send F5 01", "link release", "relay 03B001"}));
    }
    EXPECT_EQ(t.view.closes, 1);
    EXPECT_TRUE(InOrder(t.log, {"link release", "relay 03B001", "window closed"}));
    EXPECT_EQ(t.relay.texts.back(), "03B001");
  }
}

TEST(CutShort, ATakeOverThatFindsNoBootloaderGivesTheAdapterBackAtOnce) {
  struct Case {
    const char* name;
    std::function<void(LoaderFixture&)> fault;
    const char* status;
    // The firmware answered, so the loader sent it into its bootloader: it
    // is restarted before the adapter is let go.
    bool restarted = false;
  };
  const Case cases[] = {
      {"no adapter", [](LoaderFixture& t) { t.relay.on_text = nullptr; }, "НЕТ УСТРОЙСТВА"},
      {"the adapter does not answer",
       [](LoaderFixture& t) { t.link.respond = [](const Bytes&) { return std::nullopt; }; }, "НЕТ СВЯЗИ"},
      {"its firmware answers, its bootloader does not",
       [](LoaderFixture& t) {
         t.link.bootloader.RunFirmware(true);
         t.link.respond = [&t](const Bytes& p) -> std::optional<Bytes> {
           if (!t.link.bootloader.firmware_runs()) return std::nullopt;
           return t.link.bootloader.Reply(p);
         };
       },
       "НЕТ СВЯЗИ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderFixture t;
    t.TrayHoldsTheAdapter();
    c.fault(t);
    t.form.FormCreate();
    bool handled = false;
    t.form.OnAppMessage(kAnswerMsg, kTrayWnd, handled);
    t.form.VersionTimerTick();
    EXPECT_EQ(t.form.StatusLine.caption, c.status);
    EXPECT_THAT(t.relay.texts, ElementsAre("02B1", "03B000", "03B001"));
    EXPECT_TRUE(InOrder(t.log, {"relay 03B000", "link start", "link release", "relay 03B001"}));
    EXPECT_FALSE(t.form.LoadButton.visible);
    EXPECT_EQ(t.view.closes, 0) << "a version may still come";
    EXPECT_EQ(InOrder(t.log, {"send 00 00", "link release"}), c.restarted);
    // It does, once the tray service has the adapter: the update as usual.
    t.link.respond = [&t](const Bytes& p) { return t.link.bootloader.Reply(p); };
    t.relay.on_text = [&t](const std::string& text) {
      if (text == "03B000") t.link.link_open = true;
    };
    t.form.WMCopyData(kTrayWnd, "04AF020C");
    ASSERT_TRUE(t.form.LoadButton.visible);
    t.form.LoadClick();
    EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
  }
}

TEST(CutShort, TheVersionInTimeOrAnAdapterHeldAlreadyStopsTheTakeOver) {
  LoaderFixture t;
  t.StartAttached();
  EXPECT_FALSE(t.version_timer.Enabled());
  t.form.VersionTimerTick();
  EXPECT_FALSE(t.link.Started());

  LoaderFixture alone;
  alone.StartStandalone();
  bool handled = false;
  alone.form.OnAppMessage(kAnswerMsg, kTrayWnd, handled);
  EXPECT_FALSE(alone.version_timer.Enabled()) << "this loader holds the adapter";
}

// Cancel right after the start on its own: the restart is written before the
// link lets go of the adapter, even when the link takes its time.
TEST(CutShort, CancelAfterTheStandaloneStartWritesTheRestartBeforeLettingGo) {
  LoaderFixture t;
  t.StartStandalone();
  t.link.write_ms = 30;
  t.form.CancelClick();
  EXPECT_THAT(SentHex(t.link, 2), ElementsAre("00 02", "03 03 FD 00 02 0C 55", "00 00"));
  EXPECT_TRUE(InOrder(t.log, {"send 00 00", "link release", "window closed"}));
  EXPECT_FALSE(t.link.LinkOpen());
}

// After "НЕТ УСТРОЙСТВА" the link goes on looking for the adapter, and the
// reason line says why there is none; whichever comes first, the adapter
// (taken at the next answer timer tick) or a tray service's answer (the link lets
// go, the tray service holds it), decides how the start goes on.
TEST(NoDevice, TheAdapterPluggedInLaterOrATrayServiceAnsweringEndsTheWait) {
  struct Case {
    const char* name;
    // From "НЕТ УСТРОЙСТВА" to the moment the window is ready.
    std::function<void(LoaderFixture&)> then;
    bool attached;
  };
  const auto tick = [](LoaderFixture& t) {
    t.time.RunUntil(t.time.now + kAnswerWaitMs);
    t.form.AnswerTimerTick();
  };
  const auto answer = [](LoaderFixture& t) {
    bool handled = false;
    t.form.OnAppMessage(kAnswerMsg, kTrayWnd, handled);
  };
  const Case cases[] = {
      {"plugged in", [tick](LoaderFixture& t) {
         tick(t);  // still none
         EXPECT_EQ(t.form.StatusLine.caption, "НЕТ УСТРОЙСТВА");
         t.link.link_open = true;
         tick(t);
       }, false},
      {"plugged in held by another program, then let go", [tick](LoaderFixture& t) {
         t.link.held_elsewhere = true;
         tick(t);
         EXPECT_EQ(t.form.StatusLine.caption, "НЕТ УСТРОЙСТВА");
         EXPECT_EQ(t.form.NotOpenReason.caption, "адаптер занят другой программой");
         EXPECT_TRUE(t.form.NotOpenReason.visible);
         t.link.held_elsewhere = false;
         t.link.link_open = true;
         tick(t);
       }, false},
      {"a tray service answers, then the adapter comes to it", [tick, answer](LoaderFixture& t) {
         answer(t);
         EXPECT_TRUE(InOrder(t.log, {"answer_timer off", "link release"})) << "the tray service is to hold it";
         t.link.link_open = true;
         tick(t);
         EXPECT_TRUE(SentHex(t.link).empty()) << "the loader's link let go: " << SentHex(t.link).size();
         t.form.WMCopyData(kTrayWnd, "04AF020C");
       }, true},
      {"the link opens the adapter, and a tray service answers before the tick", [tick, answer](LoaderFixture& t) {
         t.link.link_open = true;
         answer(t);
         tick(t);
         EXPECT_TRUE(SentHex(t.link).empty()) << "an adapter opened and not yet used is let go";
         t.form.WMCopyData(kTrayWnd, "04AF020C");
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderFixture t;
    t.link.link_open = false;
    t.StartStandalone();
    ASSERT_EQ(t.form.StatusLine.caption, "НЕТ УСТРОЙСТВА");
    EXPECT_EQ(t.form.NotOpenReason.caption, "адаптер не найден");
    EXPECT_TRUE(t.form.NotOpenReason.visible);
    EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "link release"), 0) << "the link goes on looking";
    EXPECT_TRUE(t.answer_timer.Enabled());
    c.then(t);
    EXPECT_FALSE(t.form.LookingForAdapter());
    EXPECT_FALSE(t.answer_timer.Enabled());
    EXPECT_EQ(t.form.StatusLine.caption, "     ");
    EXPECT_EQ(t.form.NotOpenReason.caption, "");
    EXPECT_FALSE(t.form.NotOpenReason.visible);
    EXPECT_EQ(t.form.AdapterVersionLabel.caption, "2.12");
    EXPECT_EQ(t.form.TrayAttached, c.attached);
    EXPECT_TRUE(t.form.LoadButton.visible);
    if (!c.attached) {
      EXPECT_THAT(SentHex(t.link), ElementsAre("55 AA 55", "00 02"));
    }
    t.form.LoadClick();
    EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
    EXPECT_EQ(t.form.UpdateOutcome, Outcome::kUpdated);
  }
}

// A close while the link looks for the adapter lets it go without touching
// an adapter it may have opened meanwhile; the unattended update does not
// wait for one at all.
TEST(NoDevice, AClosedWindowOrAnUnattendedUpdateLooksNoLonger) {
  LoaderFixture t;
  t.link.link_open = false;
  t.StartStandalone();
  t.link.link_open = true;
  t.form.CancelClick();
  EXPECT_TRUE(SentHex(t.link).empty());
  EXPECT_FALSE(t.link.LinkOpen());
  t.form.AnswerTimerTick();
  EXPECT_TRUE(SentHex(t.link).empty());

  LoaderFixture unattended;
  unattended.form.AutoUpdate = true;
  unattended.link.link_open = false;
  unattended.StartStandalone();
  EXPECT_FALSE(unattended.form.LookingForAdapter());
  EXPECT_TRUE(InOrder(unattended.log, {"link start", "sleep 10", "link release", "window closed"}));
  EXPECT_EQ(unattended.form.UpdateOutcome, Outcome::kNoDevice);
}

// While the blocks go out the status line says what is written; once they
// stop, it is as it was.
TEST(StatusLine, DuringTheUpdateItSaysWhatIsWritten) {
  struct Case {
    bool test_image;
    bool write_fails;
    const char* during;
    const char* after;
  };
  const Case cases[] = {
      {false, false, "ЗАПИСЬ ПРОШИВКИ", "ЗАГРУЗКА ЗАВЕРШЕНА"},
      {true, false, "ЗАПИСЬ ОБРАЗА", "ЗАГРУЗКА ЗАВЕРШЕНА"},
      {true, true, "ЗАПИСЬ ОБРАЗА", "ТЕСТОВЫЙ ОБРАЗ"},
      {false, true, "ЗАПИСЬ ПРОШИВКИ", "     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.during) + (c.write_fails ? ", a block fails" : ""));
    LoaderFixture t(7104, ImageVersion{3, 2, c.test_image});
    t.StartStandalone();
    std::vector<std::string> seen;
    t.link.respond = [&t, &seen, fails = c.write_fails](const Bytes& p) -> std::optional<Bytes> {
      if (p[0] == 0x02) {
        seen.push_back(t.form.StatusLine.caption);
        if (fails) return std::nullopt;
      }
      return t.link.bootloader.Reply(p);
    };
    t.form.LoadClick();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), c.during);
    EXPECT_EQ(seen.back(), c.during);
    EXPECT_EQ(t.form.StatusLine.caption, c.after);
  }
}

// Closing once the update runs: the window stays and shows it to its end,
// whichever way that is; the tray service hears "03B001" only once the
// adapter is let go of.
TEST(CutShort, ACloseDuringTheUpdateWaitsForItsEnd) {
  struct Case {
    const char* name;
    bool silent_after_close;
    const char* status;
  };
  const Case cases[] = {
      {"the update succeeds", false, "ЗАГРУЗКА ЗАВЕРШЕНА"},
      {"the adapter falls silent", true, "     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderFixture t;
    t.TrayHoldsTheAdapter();
    t.StartAttached();
    const std::uint64_t blocks_start = t.time.now + 2000;
    t.pump.PostAt(blocks_start + 100, [&] {
      t.form.Close();
      if (c.silent_after_close) t.link.respond = [](const Bytes&) { return std::nullopt; };
    });
    std::vector<int> closes_seen;
    t.pump.PostAt(blocks_start + 200, [&] { closes_seen.push_back(t.view.closes); });
    t.view.while_box_shows = [&] { closes_seen.push_back(t.view.closes); };
    t.form.LoadClick();
    EXPECT_THAT(closes_seen, ::testing::Each(0)) << "the window stays while the update runs";
    EXPECT_FALSE(closes_seen.empty());
    if (!c.silent_after_close) {
      // Success: "ЗАГРУЗКА ЗАВЕРШЕНА" shows until the close timer closes the window.
      EXPECT_EQ(t.view.closes, 0);
      EXPECT_TRUE(t.close_timer.Enabled());
      t.form.CloseTimerTick();
    }
    EXPECT_EQ(t.view.closes, 1);
    EXPECT_EQ(t.form.StatusLine.caption, c.status);
    EXPECT_TRUE(InOrder(t.log, {"link release", "relay 03B001", "window closed"}));
    if (c.silent_after_close) {
      ASSERT_GE(t.view.messages.size(), 2u);
      EXPECT_EQ(t.view.messages.end()[-2], "Error Write");
      EXPECT_EQ(t.view.messages.back(), kLeftInBootloader);
      EXPECT_THAT(t.relay.texts, ElementsAre("02B1", "03B000", "03B001"));
    } else {
      EXPECT_EQ(t.Memory(0, 7104), t.Updated());
      EXPECT_THAT(t.relay.texts, ElementsAre("02B1", "03B000", "03B001", "03B001"));
    }
  }
}

TEST(CutShort, NothingStartsAnUpdateAfterAClose) {
  LoaderFixture t;
  t.StartStandalone();
  t.link.reply_ms = 50;
  const std::size_t sent = t.link.sent.size();
  // "Загрузка" is clicked while EndSession waits for the version.
  t.pump.PostAt(t.time.now + 20, [&] { t.form.LoadClick(); });
  t.form.Close();
  EXPECT_THAT(SentHex(t.link, sent), ElementsAre("00 02", "03 03 FD 00 02 0C 55", "00 00"));
  EXPECT_FALSE(t.form.UpdateStarted());
}

}  // namespace
}  // namespace velmar::loader
