// The bootloader commands: payloads, time-outs, reply tests, and the wait
// that keeps the window's messages flowing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fakes/loader.h"

namespace velmar::loader {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Bytes;
using testing::HexBytes;

// A loader window with its image loaded and its link thread running.
struct Commands : testing::LoaderFixture {
  Commands() {
    form.FormCreate();
    link.Start();
    ClearLogs();
  }
  std::string Sent(std::size_t i) const { return HexBytes(link.sent.at(i)); }
};

TEST(BootloaderCommands, PayloadsByteForByte) {
  struct Case {
    const char* name;
    std::function<void(LoaderWindow&)> run;
    std::function<Bytes(const Bytes& image)> payload;
  };
  const Case cases[] = {
      {"ReadVers", [](LoaderWindow& f) { f.ReadVers(); }, [](const Bytes&) { return Bytes{0x00, 0x02}; }},
      {"WriteMem 0x1B80, 64",
       [](LoaderWindow& f) { f.WriteMem(0x1B80, 64); },
       [](const Bytes& image) {
         Bytes p{0x02, 0x40, 0x80, 0x1B};
         for (std::size_t i = 0x1B80; i < 0x1BC0; ++i) p.push_back(image[i]);
         return p;
       }},
      {"ReadCheck 7104", [](LoaderWindow& f) { f.ReadCheck(7104, 0xA5, 0x3C); },
       [](const Bytes&) { return Bytes{0x01, 0x01, 0xBF, 0x1B, 0xA5, 0x3C}; }},
      {"ReadCheck sends the low 16 bits of length - 1", [](LoaderWindow& f) { f.ReadCheck(0x12345, 1, 2); },
       [](const Bytes&) { return Bytes{0x01, 0x01, 0x44, 0x23, 0x01, 0x02}; }},
      {"WriteVers 3, 2", [](LoaderWindow& f) { f.WriteVers(3, 2); },
       [](const Bytes&) { return Bytes{0x03, 0x03, 0xFD, 0x00, 0x03, 0x02, 0x55}; }},
      {"Reset", [](LoaderWindow& f) { f.Reset(); }, [](const Bytes&) { return Bytes{0x00, 0x00}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Commands t;
    c.run(t.form);
    ASSERT_EQ(t.link.sent.size(), 1u);
    EXPECT_EQ(t.link.sent[0], c.payload(t.image));
  }
}

// The tests and the benchmark tell commands apart by KindOf: each payload the
// loader builds is known as its own kind, whatever its arguments, and the
// firmware's reports as none.
TEST(BootloaderCommands, EachPayloadIsKnownByItsOwnKind) {
  const Bytes block(64, 0x5A);
  const std::pair<Payload, std::optional<CommandKind>> cases[] = {
      {EntrySequence::Build(), CommandKind::kEntry},
      {FirmwareVersionQuery::Build(), CommandKind::kFirmwareVersion},
      {ReadVersCommand::Build(), CommandKind::kReadVers},
      {WriteMemCommand::Build(0, block), CommandKind::kWriteMem},
      {WriteMemCommand::Build(0x0200, Bytes{0x00, 0x02}), CommandKind::kWriteMem},
      {ReadCheckCommand::Build(7104, 0x00, 0x00), CommandKind::kReadCheck},
      {WriteVersCommand::Build({0, 2}), CommandKind::kWriteVers},
      {ResetCommand::Build(), CommandKind::kReset},
      {{0xA0, 0x40, 0x80}, std::nullopt},
      {{0xAF, 0x02, 0x0C, 0x62}, std::nullopt},
      {{0x00}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [payload, kind] : cases) EXPECT_EQ(KindOf(payload), kind) << HexBytes(payload);
}

TEST(BootloaderCommands, ResetWaitsForNothing) {
  Commands t;
  t.form.Reset();
  EXPECT_EQ(t.time.now, 0u);
  EXPECT_EQ(t.pump.dispatches, 0);
}

TEST(BootloaderCommands, ABlockCarriesFillBytesAtAndBeyondTheImagesLength) {
  Commands t;  // 7104 bytes: the image ends at 0x1BBF
  t.form.WriteMem(0x1BA0, 64);
  t.form.WriteMem(0x1BC0, 64);
  ASSERT_EQ(t.link.sent.size(), 2u);
  Bytes straddling(t.link.sent[0].begin() + 4, t.link.sent[0].end());
  Bytes expected(t.image.begin() + 0x1BA0, t.image.end());
  expected.resize(64, 0xFF);
  EXPECT_EQ(straddling, expected);
  EXPECT_EQ(Bytes(t.link.sent[1].begin() + 4, t.link.sent[1].end()), Bytes(64, 0xFF));
}

// A reply of the command's own kind ends the wait and says what it says; a
// reply that another command waits for is no answer, and is passed over.
TEST(BootloaderCommands, ReplyTestsLookOnlyAtTheLeadingBytes) {
  struct Case {
    const char* name;
    std::function<bool(LoaderWindow&)> run;
    Bytes reply;
    bool result;
    bool own_kind = true;
  };
  auto write_mem = [](LoaderWindow& f) { return f.WriteMem(0, 64); };
  auto read_check = [](LoaderWindow& f) { return f.ReadCheck(7104, 0xA5, 0x3C); };
  auto write_vers = [](LoaderWindow& f) { return f.WriteVers(3, 2); };
  auto read_vers = [](LoaderWindow& f) { return f.ReadVers().has_value(); };
  const Case cases[] = {
      {"WriteMem 02 xx", write_mem, {0x02, 0x77, 0x01}, true},
      {"WriteMem 02 alone", write_mem, {0x02}, true},
      {"WriteMem 04 00", write_mem, {0x04, 0x00}, false, false},
      {"ReadCheck 01 01", read_check, {0x01, 0x01}, true},
      {"ReadCheck 01 01 and more", read_check, {0x01, 0x01, 0x99}, true},
      {"ReadCheck 01 02", read_check, {0x01, 0x02}, false},
      {"ReadCheck 01 00", read_check, {0x01, 0x00}, false},
      {"ReadCheck 01 alone: the checksum byte follows", read_check, {0x01}, false},
      {"WriteVers 04", write_vers, {0x04}, true},
      {"WriteVers 04 00", write_vers, {0x04, 0x00}, true},
      {"WriteVers 02 00", write_vers, {0x02, 0x00}, false, false},
      {"ReadVers 00 02 with a version", read_vers, {0x00, 0x02, 0x00, 0x00, 0x03, 0x0C}, true},
      {"ReadVers 00 02 alone", read_vers, {0x00, 0x02}, true},
      {"ReadVers 00 03", read_vers, {0x00, 0x03, 0x00, 0x00, 0x03, 0x0C}, false},
      {"ReadVers 02 00", read_vers, {0x02, 0x00}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Commands t;
    t.link.respond = [&](const Bytes&) { return c.reply; };
    EXPECT_EQ(c.run(t.form), c.result);
    if (c.own_kind) {
      EXPECT_EQ(t.time.now, t.link.reply_ms) << "the reply ends the wait";
      EXPECT_THAT(t.view.messages, IsEmpty());
      EXPECT_EQ(t.form.UnaskedReplies(), 0u);
    } else {
      EXPECT_GT(t.time.now, 1000u) << "the wait runs out";
      EXPECT_EQ(t.form.UnaskedReplies(), t.link.sent.size()) << "each reply passed over as unasked";
    }
  }
}

TEST(BootloaderCommands, TheVersionBytesAreReadFromTheReplyAndZeroBeyondIt) {
  struct Case {
    const char* name;
    std::optional<Bytes> reply;
    std::optional<FirmwareVersion> version;
  };
  const Case cases[] = {
      {"a whole reply", Bytes{0x00, 0x02, 0x11, 0x22, 0x03, 0x0C}, FirmwareVersion{3, 12}},
      {"00 02 alone: zeros beyond its checksum", Bytes{0x00, 0x02}, FirmwareVersion{0, 0}},
      {"five bytes: the checksum stands where the minor would", Bytes{0x00, 0x02, 0x11, 0x22, 0x03},
       FirmwareVersion{3, Checksum(Bytes{0x00, 0x02, 0x11, 0x22, 0x03}.data(), 5)}},
      {"no answer", std::nullopt, std::nullopt},
  };
  // Each query after an answered one: nothing of the earlier reply is left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Commands t;
    t.link.respond = [](const Bytes&) { return Bytes{0x00, 0x02, 0x11, 0x22, 0x07, 0x09}; };
    ASSERT_EQ(t.form.ReadVers(), (FirmwareVersion{7, 9}));
    t.link.respond = [&](const Bytes&) { return c.reply; };
    EXPECT_EQ(t.form.ReadVers(), c.version);
  }
}

// Each command is placed again while no reply comes, each attempt waiting
// its own time; a block (four attempts) shows each time-out.
TEST(BootloaderCommands, TimeOutsAndOnlyWriteMemSaysSo) {
  const std::string T = "Time out";
  struct Case {
    const char* name;
    std::function<bool(LoaderWindow&)> run;
    std::uint32_t timeout;
    int attempts;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"ReadVers", [](LoaderWindow& f) { return f.ReadVers().has_value(); }, 1000, 2, {}},
      {"WriteMem", [](LoaderWindow& f) { return f.WriteMem(0, 64); }, 2000, 4, {T, T, T, T}},
      {"ReadCheck", [](LoaderWindow& f) { return f.ReadCheck(7104, 1, 2); }, 2000, 2, {}},
      {"WriteVers", [](LoaderWindow& f) { return f.WriteVers(3, 2); }, 1000, 2, {}},
  };
  struct World {
    const char* name;
    std::uint32_t start_tick;
    std::function<void(testing::FakeLink&)> set_up;
  };
  const World worlds[] = {
      {"a silent adapter", 0, [](testing::FakeLink& l) { l.respond = [](const Bytes&) { return std::nullopt; }; }},
      {"no adapter open", 0, [](testing::FakeLink& l) { l.link_open = false; }},
      {"a silent adapter as the tick count wraps", 0xFFFFFE00u,
       [](testing::FakeLink& l) { l.respond = [](const Bytes&) { return std::nullopt; }; }},
  };
  for (const World& w : worlds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " with " + w.name);
      Commands t;
      t.time.now = w.start_tick;
      w.set_up(t.link);
      EXPECT_FALSE(c.run(t.form));
      EXPECT_EQ(t.time.now - w.start_tick, c.timeout * static_cast<std::uint32_t>(c.attempts));
      EXPECT_EQ(t.view.messages, c.messages);
      // Nothing happened, so each attempt's wait slept once for its whole time.
      EXPECT_EQ(t.pump.waits, std::vector<std::uint32_t>(static_cast<std::size_t>(c.attempts), c.timeout));
    }
  }
}

TEST(BootloaderCommands, TheWaitHandlesMessagesAsTheyComeAndEndsWithTheFrame) {
  Commands t;
  t.link.reply_ms = 600;
  bool message_ran = false;
  t.pump.PostAt(300, [&] { message_ran = true; });
  EXPECT_TRUE(t.form.WriteMem(0, 64));
  EXPECT_TRUE(message_ran);
  EXPECT_EQ(t.time.now, 600u);
  EXPECT_THAT(t.pump.waits, ElementsAre(2000u, 1700u));
}

TEST(BootloaderCommands, AFrameThatCameBeforeTheCommandIsNoAnswerToIt) {
  struct Case {
    const char* name;
    Bytes early;  // ready before the command is placed
    std::function<bool(LoaderWindow&)> run;
    Bytes reply;
  };
  const Case cases[] = {
      {"a late pass of an earlier check, then this check fails", {0x01, 0x01},
       [](LoaderWindow& f) { return f.ReadCheck(7104, 0xA5, 0x3C); }, {0x01, 0x00}},
      {"a late write reply, then this block gets none", {0x02, 0x00},
       [](LoaderWindow& f) { return f.WriteMem(64, 64); }, {}},
      {"a late version reply, then no answer to this query", {0x00, 0x02, 0, 0, 2, 12},
       [](LoaderWindow& f) { return f.ReadVers().has_value(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Commands t;
    t.link.Deliver(c.early);
    t.link.respond = [&](const Bytes&) -> std::optional<Bytes> {
      if (c.reply.empty()) return std::nullopt;
      return c.reply;
    };
    EXPECT_FALSE(c.run(t.form));
  }
}

// A block's reply that comes after its wait, while the "Time out" box
// shows, answers that block: it is not placed again, and the next block,
// never answered, is not taken for written.
TEST(BootloaderCommands, AReplyThatMissedItsWaitAnswersItsOwnBlockAndNoOther) {
  Commands t;
  int writes = 0;
  t.link.respond = [&](const Bytes&) -> std::optional<Bytes> {
    if (++writes == 1) return Bytes{0x02, 0x00};
    return std::nullopt;
  };
  t.link.reply_ms = 2500;
  t.view.while_box_shows = [&] { t.time.RunUntil(t.time.now + 1000); };
  EXPECT_TRUE(t.form.WriteMem(0, 64));
  EXPECT_EQ(t.link.sent.size(), 1u);
  EXPECT_FALSE(t.form.WriteMem(64, 64));
  EXPECT_EQ(t.link.sent.size(), 5u);
  EXPECT_EQ(t.view.messages, std::vector<std::string>(5, "Time out"));
}

// A head unit sends touch reports at up to 100 a second, and the firmware
// may still be sending them when a command waits (the user touches the
// screen while the update runs). They are passed over: each command waits
// for its own reply, within its own time.
TEST(BootloaderCommands, EachWaitPassesOverTheFirmwaresReports) {
  struct Case {
    const char* name;
    std::function<bool(LoaderWindow&)> run;
    std::uint32_t timeout;              // of all its attempts
    std::vector<std::string> messages;  // when no reply comes
  };
  const std::string T = "Time out";
  const Case cases[] = {
      {"ReadVers", [](LoaderWindow& f) { return f.ReadVers().has_value(); }, 2 * 1000, {}},
      {"WriteMem", [](LoaderWindow& f) { return f.WriteMem(0, 64); }, 4 * 2000, {T, T, T, T}},
      {"ReadCheck of the first byte, still erased",
       [](LoaderWindow& f) {
         const std::uint8_t erased = 0xFF;
         const std::uint16_t check = sim::BootCheck(&erased, 1);
         return f.ReadCheck(1, sim::BootCheckHigh(check), sim::BootCheckLow(check));
       },
       2 * 2000, {}},
      {"WriteVers", [](LoaderWindow& f) { return f.WriteVers(3, 2); }, 2 * 1000, {}},
  };
  for (const bool replies : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (replies ? ", answered after 30 ms" : ", never answered"));
      Commands t;
      if (!replies) t.link.respond = [](const Bytes&) { return std::nullopt; };
      t.link.reply_ms = 30;
      std::function<void()> touch = [&] {
        t.link.Deliver({0xA0, 0x40, 0x80});
        t.time.After(10, touch);
      };
      t.time.After(1, touch);
      EXPECT_EQ(c.run(t.form), replies) << "no report is taken for a reply";
      EXPECT_EQ(t.time.now, replies ? 30u : c.timeout);
      EXPECT_EQ(t.view.messages, replies ? std::vector<std::string>{} : c.messages);
    }
  }
}

// The whole update, with 100 touch reports a second all along and the
// restarted firmware slow to answer: it ends confirmed.
TEST(BootloaderCommands, AnUpdateUnderAStreamOfTouchesEndsConfirmed) {
  Commands t;
  t.link.reply_ms = 30;
  std::function<void()> touch = [&] {
    t.link.Deliver({0xA0, 0x40, 0x80});
    t.time.After(10, touch);
  };
  t.time.After(1, touch);
  t.form.LoadClick();
  EXPECT_EQ(t.form.UpdateOutcome, Outcome::kUpdated);
  EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
  EXPECT_THAT(t.view.messages, IsEmpty());
  EXPECT_EQ(t.link.SentWith(CommandKind::kFirmwareVersion).size(), 1u) << "the first query is answered";
}

// The link has one send slot, and a payload placed in it replaces one it has
// not written yet. A block's reply sent unasked (or twice) answers the next
// block, perhaps while that block still waits in the slot, and from then on
// each real reply answers the block after its own: the next block must not
// take the place of one not yet written. Every block reaches the adapter and
// the update ends confirmed, wherever the stray reply falls: while the next
// block waits in the slot, after it went out, or while the one after waits.
TEST(BootloaderCommands, AReplyBeforeTheBlockWentOutCostsNoBlock) {
  for (const std::uint32_t stray_ms : {1u, 32u, 45u}) {
    SCOPED_TRACE("the stray reply " + std::to_string(stray_ms) + " ms after block 10's reply");
    Commands t;
    t.link.write_ms = 30;
    t.link.reply_ms = 5;
    int blocks = 0;
    t.link.respond = [&](const Bytes& p) {
      std::optional<Bytes> reply = t.link.bootloader.Reply(p);
      if (KindOf(p) == CommandKind::kWriteMem && ++blocks == 10)
        t.time.After(t.link.reply_ms + stray_ms, [&t] { t.link.Deliver({0x02, 0x00}); });
      return reply;
    };
    t.form.LoadClick();
    EXPECT_EQ(t.form.StatusLine.caption, "ЗАГРУЗКА ЗАВЕРШЕНА");
    EXPECT_EQ(t.link.SentWith(CommandKind::kWriteMem).size(), 112u) << "a block was replaced in the slot";
  }
}

TEST(BootloaderCommands, APayloadTheLinkRefusesFailsAtOnce) {
  Commands t;
  EXPECT_FALSE(t.form.WriteMem(0, 247));  // 251 bytes: more than a frame holds
  EXPECT_THAT(t.link.sent, IsEmpty());
  EXPECT_EQ(t.time.now, 0u);
  EXPECT_THAT(t.view.messages, IsEmpty());
}

}  // namespace
}  // namespace velmar::loader
