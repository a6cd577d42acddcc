// ThreadMessage, Beep, the device buttons, the relay to a loader and the
// timers that poll the adapter and report the link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fakes/tray.h"

namespace velmar::tray {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SavedValueCount;
using testing::TrayFixture;

constexpr WindowHandle kLoader = 0x1234;

TEST(KeyEvent, MapBoundToCtrlF5RelaysThenPressesThenBeeps) {
  TrayFixture t;
  t.form.Settings.Keys[0] = {1, ModCtrl, 0x74};
  t.AttachLoader(kLoader);
  t.Frame({0xA1, 0x84, 0x02});
  EXPECT_THAT(t.log, ElementsAre("dispatch", "relay 04A18402", "key down 11", "sleep 300",
                                 "key down 74", "key up 74", "key up 11", "send F0 01"));
  EXPECT_THAT(t.relay.targets, ElementsAre(kLoader));
}

struct KeyCase {
  const char* name;
  std::vector<std::uint8_t> frame;
  int row;  // binding set for this row, −1 for none
  KeyBinding binding;
  std::vector<std::string> input;
  std::vector<std::string> sent;
};

TEST(KeyEvent, TableOfEvents) {
  const KeyCase cases[] = {
      {"CD key pressed, no beep", {0xA1, 0x40, 0x94}, 6, {1, 0, 0x41},
       {"key down 41", "key up 41"}, {}},
      {"no bitwise matching", {0xA1, 0x84, 0x06}, 0, {1, 0, 0x41}, {}, {}},
      {"disabled row", {0xA1, 0x84, 0x02}, 0, {0, 1, 0x41}, {}, {}},
      {"never assigned: code 0 still pressed and beeped", {0xA1, 0x84, 0x02}, 0, {1, 0, 0},
       {"key down 00", "key up 00"}, {"F0 01"}},
      {"all modifiers, released in press order", {0xA1, 0x80, 0x08}, 4, {1, 7, 0x70},
       {"key down 11", "key down 10", "key down 12", "key down 70", "key up 70", "key up 11",
        "key up 10", "key up 12"},
       {"F0 01"}},
      {"modifier byte 8 acts like 0", {0xA1, 0x80, 0x40}, 5, {1, 8, 0x41},
       {"key down 41", "key up 41"}, {"F0 01"}},
      {"MAINT beeps", {0xA1, 0x80, 0x01}, 3, {1, ModAlt, 0x31},
       {"key down 12", "key down 31", "key up 31", "key up 12"}, {"F0 01"}},
      {"<< Seec", {0xA1, 0x40, 0x99}, 9, {1, ModShift, 0x25},
       {"key down 10", "key down 25", "key up 25", "key up 10"}, {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrayFixture t;
    if (c.row >= 0) t.form.Settings.Keys[c.row] = c.binding;
    t.Frame(c.frame);
    EXPECT_EQ(t.input.events, c.input);
    EXPECT_EQ(t.link.sent, c.sent);
    // The pause comes between the modifiers and the key, whenever a key is pressed.
    bool pressed = !c.input.empty();
    EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "sleep 300"), pressed ? 1 : 0);
  }
}

TEST(KeyEvent, EveryKeyEventIsRelayedEvenWhenItMatchesNothing) {
  TrayFixture t;
  t.AttachLoader();
  t.Frame({0xA1, 0x84, 0x06});
  EXPECT_THAT(t.relay.texts, ElementsAre("04A18406"));
  EXPECT_THAT(t.input.events, IsEmpty());
}

struct RelayCase {
  std::vector<std::uint8_t> frame;
  const char* text;  // nullptr: nothing relayed
};

TEST(Reports, RelayedToAnAttachedLoaderByteForByte) {
  const RelayCase cases[] = {
      {{0xA3, 0x7F}, "03A37F"},
      {{0xA4, 0x01}, "03A401"},
      {{0xA8, 0xFF}, "03A8FF"},
      {{0xA9, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, "08A9112233445566"},
      {{0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, "08AA010203040506"},
      // A short report: the checksum byte and zeros fill the positions.
      {{0xA9, 0x11, 0x22, 0x33}, "08A9112233F10000"},
      {{0xA2, 0x01}, nullptr},
      {{0xA5, 0x01}, nullptr},
      {{0xB0, 0x01}, nullptr},
      {{0x00}, nullptr},
  };
  for (const RelayCase& c : cases) {
    SCOPED_TRACE(testing::HexBytes(c.frame.data(), c.frame.size()));
    TrayFixture attached;
    attached.AttachLoader();
    attached.Frame(c.frame);
    if (c.text)
      EXPECT_THAT(attached.relay.texts, ElementsAre(c.text));
    else
      EXPECT_THAT(attached.relay.texts, IsEmpty());
    EXPECT_THAT(attached.link.sent, IsEmpty());

    TrayFixture alone;
    alone.Frame(c.frame);
    EXPECT_THAT(alone.relay.texts, IsEmpty());
  }
}

TEST(VersionReport, UpdatesWindowSelectsDeviceThenRelays) {
  TrayFixture t;
  t.AttachLoader();
  t.Frame({0xAF, 0x02, 0x0C, 0x62});
  EXPECT_EQ(t.form.AdapterVersionLabel.caption, "2.12");
  EXPECT_EQ(t.form.EmulatedDevice(), 0x62);
  EXPECT_TRUE(t.form.DeviceButtons[1].checked);
  EXPECT_THAT(t.link.sent, IsEmpty());  // the selection's own handler sends no FA
  EXPECT_THAT(t.log, ElementsAre("dispatch", "icon 0", "tip Velmar Interface: адаптер 2.12, CD DISC", "relay 04AF020C"));
}

TEST(VersionReport, DeviceCodesSelectTheirButtonOrNone) {
  struct Case {
    std::uint8_t code;
    int selected;  // radio button number, 0: none
  };
  const Case cases[] = {{0x43, 1}, {0x62, 2}, {0x63, 3}, {0x64, 4}, {0x65, 5}, {0x61, 0}, {0x01, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TrayFixture t;
    t.Frame({0xAF, 0x01, 0x05, c.code});
    EXPECT_EQ(t.form.AdapterVersionLabel.caption, "1.5");
    EXPECT_EQ(t.form.EmulatedDevice(), c.code);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(t.form.DeviceButtons[i - 1].checked, i == c.selected) << i;
    EXPECT_THAT(t.link.sent, IsEmpty());
    EXPECT_EQ(t.icon.last(), 0);
  }
}

TEST(VersionReport, AnUnlistedDeviceLeavesTheButtonsAsTheyWere) {
  TrayFixture t;
  t.Frame({0xAF, 0x01, 0x00, 0x43});
  t.Frame({0xAF, 0x01, 0x00, 0x61});
  EXPECT_TRUE(t.form.DeviceButtons[0].checked);
  EXPECT_EQ(t.form.EmulatedDevice(), 0x61);
}

TEST(DeviceButtons, SendFaOnlyForADeviceOtherThanTheReportedOne) {
  TrayFixture t;
  // Before any version report every selection sends.
  for (int i = 1; i <= 5; ++i) t.form.SelectDevice(i);
  EXPECT_THAT(t.link.sent, ElementsAre("FA 01", "FA 02", "FA 03", "FA 04", "FA 05"));

  t.link.sent.clear();
  t.Frame({0xAF, 0x02, 0x0C, 0x62});
  t.form.SelectDevice(3);  // "CD CH1"
  t.form.SelectDevice(2);  // back to the reported "CD DISC": nothing
  t.form.SelectDevice(2);  // already selected: no handler at all
  EXPECT_THAT(t.link.sent, ElementsAre("FA 03"));
  EXPECT_EQ(t.form.EmulatedDevice(), 0x62);
  // The next report re-selects whatever the adapter names.
  t.form.SelectDevice(4);
  t.Frame({0xAF, 0x02, 0x0C, 0x64});
  EXPECT_TRUE(t.form.DeviceButtons[3].checked);
  EXPECT_THAT(t.link.sent, ElementsAre("FA 03", "FA 04"));
}

TEST(ThreadMessage, WaitingMessagesRunBeforeTheFrameIsRead) {
  TrayFixture t;
  t.link.link_open = true;
  t.form.Settings.Keys[0] = {1, 0, 0x41};
  // A poll tick waiting in the queue queues F5 01; the frame's beep follows
  // it into the one-slot mailbox and replaces it there.
  t.pump.queue.push_back([&] { t.form.PollTimerTick(); });
  // A waiting handler that changes the binding is in force for this frame.
  t.pump.queue.push_back([&] { t.form.Settings.Keys[0].KeyCode = 0x42; });
  t.Frame({0xA1, 0x84, 0x02});
  EXPECT_THAT(t.link.sent, ElementsAre("F5 01", "F0 01"));
  EXPECT_THAT(t.input.events, ElementsAre("key down 42", "key up 42"));
}

// ---------------------------------------------------------------- relay in

struct CommandCase {
  const char* text;
  bool link_open;
  std::vector<std::string> sent;
  std::optional<bool> link_enabled;  // set by the text, or untouched
  const char* error;                 // posted, or nullptr
};

TEST(RelayCommands, TheTrayObeysF0B0B1) {
  const CommandCase cases[] = {
      {"03F001", false, {"F0 01"}, std::nullopt, nullptr},
      {"03F0ff", false, {"F0 FF"}, std::nullopt, nullptr},
      {"03F07", false, {"F0 07"}, std::nullopt, nullptr},
      {"03F0", false, {}, std::nullopt, "'$' is not a valid integer value"},
      {"03F0G1", false, {}, std::nullopt, "'$G1' is not a valid integer value"},
      {"03B000", true, {}, false, nullptr},
      {"03B001", true, {}, true, nullptr},
      {"03B002", true, {}, std::nullopt, nullptr},
      {"02B0", true, {}, std::nullopt, nullptr},
      {"02B1", true, {"F5 01"}, std::nullopt, nullptr},
      {"02B1", false, {}, std::nullopt, nullptr},
      {"02b1", true, {}, std::nullopt, nullptr},  // commands are case-sensitive
      {"FFB1", true, {"F5 01"}, std::nullopt, nullptr},  // the count pair is not examined
      {"03A501", true, {}, std::nullopt, nullptr},
      {"02F", true, {}, std::nullopt, nullptr},
      {"", true, {}, std::nullopt, nullptr},
      // Malformed texts: the command is characters 3-4 and the argument the
      // one or two characters after them, whatever the count pair says and
      // whatever follows.
      {"03F00123", true, {"F0 01"}, std::nullopt, nullptr},
      {"XXF005", true, {"F0 05"}, std::nullopt, nullptr},
      {"\xD0\x96" "F001", true, {"F0 01"}, std::nullopt, nullptr},
      {"03F0 1", true, {}, std::nullopt, "'$ 1' is not a valid integer value"},
      {"03F0-1", true, {}, std::nullopt, "'$-1' is not a valid integer value"},
      {"03F0$1", true, {}, std::nullopt, "'$$1' is not a valid integer value"},
      {"03F0\xD0\x96", true, {}, std::nullopt, "'$\xD0\x96' is not a valid integer value"},
      {"03f001", true, {}, std::nullopt, nullptr},
      {"03B0", true, {}, std::nullopt, nullptr},
      {"03B00", true, {}, std::nullopt, nullptr},
      {"03B0001", true, {}, false, nullptr},
      {"03B0011", true, {}, true, nullptr},
      {"03B0 0", true, {}, std::nullopt, nullptr},
      {"03B1", true, {"F5 01"}, std::nullopt, nullptr},
      {"02B1FF", true, {"F5 01"}, std::nullopt, nullptr},
      {"0", true, {}, std::nullopt, nullptr},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.text);
    TrayFixture t;
    t.AttachLoader(kLoader);
    t.link.link_open = c.link_open;
    t.log.clear();
    t.form.WMCopyData(kLoader, c.text);
    EXPECT_EQ(t.form.loader().RelayIn(), c.text);
    EXPECT_EQ(t.link.sent, c.sent);
    if (c.link_enabled)
      EXPECT_THAT(t.log, ElementsAre(*c.link_enabled ? "link enabled" : "link disabled"));
    else
      EXPECT_EQ(std::count_if(t.log.begin(), t.log.end(),
                              [](const std::string& e) { return e.rfind("link", 0) == 0; }),
                0);
    if (c.error)
      EXPECT_THAT(t.errors.posted, ElementsAre(c.error));
    else
      EXPECT_THAT(t.errors.posted, IsEmpty());
    EXPECT_THAT(t.errors.shown, IsEmpty());
  }
}

TEST(RelayCommands, OnlyTheStoredLoaderIsHeard) {
  TrayFixture t;
  t.link.link_open = true;
  // Before any request, even a sender of 0 is ignored.
  t.form.WMCopyData(0, "02B1");
  t.form.WMCopyData(kLoader, "02B1");
  EXPECT_THAT(t.link.sent, IsEmpty());
  EXPECT_EQ(t.form.loader().RelayIn(), "");

  t.AttachLoader(kLoader);
  t.form.WMCopyData(kLoader + 1, "03B000");
  EXPECT_EQ(t.form.loader().RelayIn(), "");
  EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "link disabled"), 0);
  t.form.WMCopyData(kLoader, "02B1");
  EXPECT_THAT(t.link.sent, ElementsAre("F5 01"));
}

TEST(RelayHandshake, ARequestAttachesTheLoaderAndALaterOneReplacesIt) {
  TrayFixture t;
  t.form.OnRequestMsg(0x1111);
  EXPECT_TRUE(t.form.loader().Attached());
  EXPECT_THAT(t.relay.answers, ElementsAre(0x1111));
  t.form.OnRequestMsg(0x2222);
  EXPECT_THAT(t.relay.answers, ElementsAre(0x1111, 0x2222));
  t.Frame({0xA3, 0x01});
  EXPECT_THAT(t.relay.targets, ElementsAre(0x2222));
  // The first loader is no longer heard.
  t.form.WMCopyData(0x1111, "03F001");
  EXPECT_THAT(t.link.sent, IsEmpty());
}

// A loader whose connection closed (the Linux daemon's clients) is let go
// at once: nothing is sent to it and its texts are not heard.
TEST(RelayPeer, AGoneLoaderIsNeitherSentToNorHeard) {
  TrayFixture t;
  t.AttachLoader(kLoader);
  EXPECT_FALSE(t.form.LoaderGone(kLoader + 1));
  EXPECT_TRUE(t.form.loader().Attached());
  EXPECT_TRUE(t.form.LoaderGone(kLoader));
  EXPECT_FALSE(t.form.loader().Attached());
  t.Frame({0xA3, 0x01});
  t.form.WMCopyData(kLoader, "03F001");
  EXPECT_THAT(t.relay.texts, IsEmpty());
  EXPECT_THAT(t.link.sent, IsEmpty());
  EXPECT_FALSE(t.form.LoaderGone(kLoader));
}

TEST(RelayPeer, ALoaderThatTakesNoTextIsNoLongerSentToButStillHeard) {
  TrayFixture t;
  t.AttachLoader(kLoader);
  t.relay.delivers = false;  // hung, or gone
  t.Frame({0xA3, 0x01});
  EXPECT_FALSE(t.form.loader().Attached());
  t.Frame({0xA3, 0x02});
  EXPECT_THAT(t.relay.texts, ElementsAre("03A301"));
  t.form.WMCopyData(kLoader, "03B000");
  EXPECT_EQ(t.link.link_enabled, false);
  // Asking again attaches it again.
  t.relay.delivers = true;
  t.AttachLoader(kLoader);
  t.Frame({0xA3, 0x03});
  EXPECT_THAT(t.relay.texts, ElementsAre("03A301", "03A303"));
}

TEST(RelayPeer, AVanishedLoaderGivesTheAdapterBackAtTheNextLoaderLinkTick) {
  TrayFixture t;
  t.AttachLoader(kLoader);
  t.form.WMCopyData(kLoader, "03B000");
  t.form.LoaderLinkTimerTick();
  EXPECT_EQ(t.link.link_enabled, false) << "the loader still exists";
  t.relay.gone.insert(kLoader);
  t.log.clear();
  t.form.LoaderLinkTimerTick();
  t.form.LoaderLinkTimerTick();
  EXPECT_THAT(t.log, ElementsAre("link enabled"));
  // A loader that gave the adapter back has nothing to return when it ends.
  TrayFixture u;
  u.AttachLoader(kLoader);
  u.form.WMCopyData(kLoader, "03B000");
  u.form.WMCopyData(kLoader, "03B001");
  u.relay.gone.insert(kLoader);
  u.log.clear();
  u.form.LoaderLinkTimerTick();
  EXPECT_THAT(u.log, IsEmpty());
}

// ---------------------------------------------------------------- timers

TEST(PollTimer, PollsOnlyWhileTheLinkIsOpen) {
  TrayFixture t;
  t.form.PollTimerTick();
  EXPECT_THAT(t.icon.images, ElementsAre(2));
  EXPECT_THAT(t.link.sent, IsEmpty());
  t.link.link_open = true;
  t.form.PollTimerTick();
  EXPECT_THAT(t.icon.images, ElementsAre(2, 1));
  EXPECT_THAT(t.link.sent, ElementsAre("F5 01"));
  t.Frame({0xAF, 0x02, 0x0C, 0x62});
  EXPECT_THAT(t.icon.images, ElementsAre(2, 1, 0));
  t.link.link_open = false;
  t.form.PollTimerTick();
  EXPECT_THAT(t.icon.images, ElementsAre(2, 1, 0, 2));
  EXPECT_THAT(t.link.sent, ElementsAre("F5 01"));
}

// The one-slot mailbox: a poll never replaces a request that waits for the
// link thread (a beep after a key, a device selection); it skips that second.
// A beep may still replace a waiting poll.
TEST(PollTimer, APollNeverReplacesAWaitingRequest) {
  TrayFixture t;
  t.link.link_open = true;
  t.AttachLoader(kLoader);
  t.link.tx_request = true;
  t.form.PollTimerTick();
  t.form.WMCopyData(kLoader, "02B1");
  EXPECT_THAT(t.link.sent, IsEmpty());
  EXPECT_THAT(t.icon.images, IsEmpty()) << "no poll went out, so none is waiting for its answer";
  t.link.tx_request = false;
  t.form.PollTimerTick();
  EXPECT_THAT(t.link.sent, ElementsAre("F5 01"));
  t.link.tx_request = true;  // the poll still waits
  t.form.WMCopyData(kLoader, "03F001");
  EXPECT_THAT(t.link.sent, ElementsAre("F5 01", "F0 01"));
}

// The icon's tip says the adapter's state in the window's language, each
// second as the poll timer finds it; an adapter that answers gives its version and
// emulated device. The tip goes to the icon only when it changes.
TEST(TrayTip, SaysWhyTheIconIsRedOrWhatAnswers) {
  struct Step {
    const char* what;
    std::function<void(TrayFixture&)> act;
    std::string tip;
  };
  const auto tick = [](TrayFixture& t) { t.form.PollTimerTick(); };
  const auto closed = [&](LinkState why) {
    return [=](TrayFixture& t) {
      t.link.link_open = false;
      t.link.state = why;
      tick(t);
    };
  };
  const std::vector<Step> steps = {
      {"no device listed", closed(LinkState::kNoDevice), kTipNoAdapter},
      {"the open refused as not found", closed(LinkState::kNotFound), kTipNoAdapter},
      {"the driver missing", closed(LinkState::kNoDriver), kTipNoDriver},
      {"held by another program", closed(LinkState::kBusy), kTipBusy},
      {"lent to the firmware loader", closed(LinkState::kReleased), kTipLent},
      {"given back: the first poll leaves the tip until its answer",
       [&](TrayFixture& t) {
         t.link.link_open = true;
         tick(t);
       },
       kTipLent},
      {"the poll answered", [](TrayFixture& t) { t.Frame({0xAF, 0x03, 0x02, 0x62}); },
       "Velmar Interface: адаптер 3.2, CD DISC"},
      {"answered again within the second", [&](TrayFixture& t) { tick(t); t.Frame({0xAF, 0x03, 0x02, 0x62}); },
       "Velmar Interface: адаптер 3.2, CD DISC"},
      {"a poll not answered by the next second", [&](TrayFixture& t) { tick(t); tick(t); }, kTipSilent},
      {"an unlisted device code", [](TrayFixture& t) { t.Frame({0xAF, 0x02, 0x0C, 0x61}); },
       "Velmar Interface: адаптер 2.12, устройство 61"},
      {"unplugged", closed(LinkState::kNoDevice), kTipNoAdapter},
  };
  TrayFixture t;
  std::vector<std::string> given;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(t);
    EXPECT_EQ(t.icon.tip(), step.tip);
    if (given.empty() || given.back() != step.tip) given.push_back(step.tip);
  }
  EXPECT_EQ(t.icon.tips, given) << "each change once, nothing repeated";
}

TEST(TrayTip, AMissingDriverGivesOneBalloonARunSayingWhatToInstall) {
  TrayFixture t;
  t.link.state = LinkState::kNoDriver;
  for (int i = 0; i < 5; ++i) t.form.PollTimerTick();
  t.link.state = LinkState::kNoDevice;
  t.form.PollTimerTick();
  t.link.state = LinkState::kNoDriver;
  t.form.PollTimerTick();
  ASSERT_EQ(t.icon.balloons.size(), 1u);
  EXPECT_EQ(t.icon.balloons[0], std::string(kBalloonTitle) + ": " + kBalloonNoDriver);
  EXPECT_NE(t.icon.balloons[0].find("FTDI D2XX"), std::string::npos);
  // Without the driver's absence there is no balloon at all.
  TrayFixture plain;
  for (LinkState s : {LinkState::kNoDevice, LinkState::kNotFound, LinkState::kBusy, LinkState::kReleased}) {
    plain.link.state = s;
    plain.form.PollTimerTick();
  }
  EXPECT_THAT(plain.icon.balloons, IsEmpty());
}

TEST(LoaderLinkTimer, ReportsChangesOfTheLinkToAnAttachedLoader) {
  TrayFixture t;
  // Without a loader the state is followed but nothing is sent.
  t.link.link_open = true;
  t.form.LoaderLinkTimerTick();
  EXPECT_TRUE(t.form.loader().LinkShown());
  EXPECT_THAT(t.relay.texts, IsEmpty());

  // A loader attached later hears only of changes after that moment.
  t.AttachLoader();
  t.form.LoaderLinkTimerTick();
  EXPECT_THAT(t.relay.texts, IsEmpty());
  t.link.link_open = false;
  t.form.LoaderLinkTimerTick();
  t.form.LoaderLinkTimerTick();
  t.link.link_open = true;
  t.form.LoaderLinkTimerTick();
  EXPECT_THAT(t.relay.texts, ElementsAre("03A500", "03A501"));
}

// ---------------------------------------------------------------- start-up

TEST(FormCreate, StartsInOrder) {
  TrayFixture t;
  t.store.SetText("MAP_Enable", "1");
  t.form.Settings.MCount = 3;
  t.form.CalibrateClick();
  t.Touch(50, 50);  // the first point: the next would be the second
  ASSERT_EQ(t.form.calibration().AdjustStep(), 1);
  t.ClearLogs();
  t.form.FormCreate();
  ASSERT_GE(t.log.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(t.log.begin(), t.log.begin() + 4),
              ElementsAre("mutex", "icon 2", "link start", "link enabled"));
  EXPECT_FALSE(t.app.terminated);
  EXPECT_EQ(t.form.ProgramVersionLabel.caption, "4.03");
  EXPECT_EQ(t.form.AdapterVersionLabel.caption, "X.X");
  EXPECT_EQ(t.form.calibration().AdjustStep(), 0);
  EXPECT_EQ(t.store.reads.size(), SavedValueCount());
  EXPECT_TRUE(t.form.CheckBoxes[0].checked);
  EXPECT_TRUE(t.form.Edits[0].enabled);
}

TEST(FormCreate, ASecondInstanceAsksToEndButFinishesCreation) {
  TrayFixture t;
  t.app.first_instance = false;
  t.form.FormCreate();
  EXPECT_TRUE(t.app.terminated);
  EXPECT_TRUE(t.link.started);
  EXPECT_EQ(t.store.reads.size(), SavedValueCount());
}

TEST(FormCreate, ALoadFailureIsShownOnceAndTheWindowIsStillFilled) {
  TrayFixture t;
  t.store.SetText("MAP_Enable", "1");
  t.store.SetOtherType("mapKey");
  t.store.SetText("RB_Enable", "1");
  t.form.FormCreate();
  EXPECT_THAT(t.errors.shown, ElementsAre("Invalid data type for 'mapKey'"));
  EXPECT_TRUE(t.form.CheckBoxes[0].checked);
  EXPECT_TRUE(t.form.TouchCheckBox().checked) << "a value after the bad one";
  EXPECT_EQ(t.form.Settings.RBTime, 1);
  EXPECT_TRUE(t.link.started);
}

TEST(FormDestroy, AsksTheLinkToStop) {
  TrayFixture t;
  t.form.FormDestroy();
  EXPECT_TRUE(t.link.terminated);
}

}  // namespace
}  // namespace velmar::tray
