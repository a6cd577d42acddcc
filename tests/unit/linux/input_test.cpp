// The Linux input layer through its port: the events each call makes, the
// key table, the devices' descriptions as libevdev holds them.
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>

#include <string>
#include <vector>

#include "linux/evdev_input.h"
#include "linux/monitors.h"
#include "linux/vk_evdev.h"
#include "tray/keys.h"

namespace velmar::linux_port {
namespace {

struct Event {
  std::uint16_t type, code;
  std::int32_t value;
  bool operator==(const Event&) const = default;
};

class Recorder final : public EventSink {
 public:
  void Emit(std::uint16_t type, std::uint16_t code, std::int32_t value) override {
    events.push_back({type, code, value});
  }
  std::vector<Event> events;
};

class InputTest : public ::testing::Test {
 protected:
  Recorder keyboard, pointer;
  // A second monitor left of the first: the virtual screen starts at -1024.
  EvdevInput input{keyboard, pointer, {-1024, 0, 1824, 768}};
};

TEST_F(InputTest, KeysGoToTheKeyboardEachWithItsReport) {
  input.KeyDown(tray::kVkControl);
  input.KeyDown(0x74);  // F5
  input.KeyUp(0x74);
  input.KeyUp(tray::kVkControl);
  EXPECT_EQ(keyboard.events, (std::vector<Event>{{EV_KEY, KEY_LEFTCTRL, 1}, {EV_SYN, SYN_REPORT, 0},
                                                 {EV_KEY, KEY_F5, 1}, {EV_SYN, SYN_REPORT, 0},
                                                 {EV_KEY, KEY_F5, 0}, {EV_SYN, SYN_REPORT, 0},
                                                 {EV_KEY, KEY_LEFTCTRL, 0}, {EV_SYN, SYN_REPORT, 0}}));
  EXPECT_TRUE(pointer.events.empty());
}

TEST_F(InputTest, AKeyWithoutAnEvdevCodeSendsNothing) {
  for (std::uint8_t vk : {0x00, 0x3A, 0x40, 0x5E, 0xFF}) {
    input.KeyDown(vk);
    input.KeyUp(vk);
  }
  EXPECT_TRUE(keyboard.events.empty());
}

TEST_F(InputTest, CursorMovesAreAbsoluteOnTheVirtualScreenAndHeldToIt) {
  struct Case {
    std::int32_t x, y, abs_x, abs_y;
  };
  for (const Case& c : {Case{-1024, 0, 0, 0}, Case{0, 100, 1024, 100}, Case{799, 767, 1823, 767},
                        Case{-5000, -1, 0, 0}, Case{900, 9000, 1823, 767}}) {
    pointer.events.clear();
    input.MoveCursor(c.x, c.y);
    EXPECT_EQ(pointer.events, (std::vector<Event>{{EV_ABS, ABS_X, c.abs_x}, {EV_ABS, ABS_Y, c.abs_y},
                                                  {EV_SYN, SYN_REPORT, 0}}))
        << c.x << "," << c.y;
  }
}

TEST_F(InputTest, ButtonsAreRealMouseButtons) {
  using tray::MouseButtonEvent;
  input.MouseButton(MouseButtonEvent::kLeftDown);
  input.MouseButton(MouseButtonEvent::kLeftUp);
  input.MouseButton(MouseButtonEvent::kRightDown);
  input.MouseButton(MouseButtonEvent::kRightUp);
  EXPECT_EQ(pointer.events, (std::vector<Event>{{EV_KEY, BTN_LEFT, 1}, {EV_SYN, SYN_REPORT, 0},
                                                {EV_KEY, BTN_LEFT, 0}, {EV_SYN, SYN_REPORT, 0},
                                                {EV_KEY, BTN_RIGHT, 1}, {EV_SYN, SYN_REPORT, 0},
                                                {EV_KEY, BTN_RIGHT, 0}, {EV_SYN, SYN_REPORT, 0}}));
}

// Every key the settings window can name and Windows can press has a code.
TEST(KeyTable, CoversTheNamedKeys) {
  for (int vk = 1; vk < 0x100; ++vk) {
    const std::string name = tray::KeyToStr(static_cast<std::uint16_t>(vk));
    const bool no_key = (vk >= 0x3A && vk <= 0x40) || vk == 0x5E;
    if (name.empty() || no_key) continue;
    EXPECT_NE(EvdevKey(static_cast<std::uint8_t>(vk)), 0) << name;
  }
  EXPECT_EQ(EvdevKey('A'), KEY_A);
  EXPECT_EQ(EvdevKey('0'), KEY_0);
  EXPECT_EQ(EvdevKey(0x7B), KEY_F12);
  EXPECT_EQ(EvdevKey(0x1B), KEY_ESC);
  EXPECT_EQ(EvdevKey(0x28), KEY_DOWN);
}

TEST(KeyTable, ParsesBindingsByTheNamesTheWindowShows) {
  struct Case {
    const char* text;
    bool ok;
    std::uint8_t modifiers, vk;
  };
  for (const Case& c : {Case{"ctrl+f5", true, tray::ModCtrl, 0x74}, Case{"F5", true, 0, 0x74},
                        Case{"SHIFT+ALT+Esc", true, tray::ModShift | tray::ModAlt, 0x1B},
                        Case{"alt+ctrl+a", true, tray::ModCtrl | tray::ModAlt, 'A'},
                        Case{"up", true, 0, 0x26}, Case{"7", true, 0, '7'},
                        Case{"ctrl+", false, 0, 0}, Case{"ctrl+ctrl+a", false, 0, 0},
                        Case{"f13", true, 0, 0x7C}, Case{"ctrl+space", true, tray::ModCtrl, 0x20},
                        Case{"Media Next", true, 0, 0xB0}, Case{"num 5", true, 0, 0x65},
                        Case{"f25", false, 0, 0}, Case{"", false, 0, 0}, Case{"ctrl+shift", false, 0, 0}}) {
    auto parsed = ParseBinding(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->vk, c.vk) << c.text;
  }
}

TEST(DeviceDescriptions, KeyboardHasEveryMappedKeyAndNoPointer) {
  libevdev* dev = NewKeyboardDescription();
  EXPECT_STREQ(libevdev_get_name(dev), kKeyboardName);
  std::size_t count = 0;
  const std::uint8_t* keys = MappedKeys(&count);
  for (std::size_t i = 0; i < count; ++i) EXPECT_TRUE(libevdev_has_event_code(dev, EV_KEY, EvdevKey(keys[i])));
  EXPECT_FALSE(libevdev_has_event_type(dev, EV_ABS));
  EXPECT_FALSE(libevdev_has_event_type(dev, EV_REL));
  EXPECT_FALSE(libevdev_has_event_code(dev, EV_KEY, BTN_LEFT));
  libevdev_free(dev);
}

TEST(DeviceDescriptions, PointerIsAbsoluteWithTwoButtonsOverTheScreen) {
  libevdev* dev = NewPointerDescription({-1024, 0, 1824, 768});
  EXPECT_STREQ(libevdev_get_name(dev), kPointerName);
  EXPECT_TRUE(libevdev_has_event_code(dev, EV_KEY, BTN_LEFT));
  EXPECT_TRUE(libevdev_has_event_code(dev, EV_KEY, BTN_RIGHT));
  ASSERT_TRUE(libevdev_has_event_code(dev, EV_ABS, ABS_X));
  ASSERT_TRUE(libevdev_has_event_code(dev, EV_ABS, ABS_Y));
  EXPECT_EQ(libevdev_get_abs_minimum(dev, ABS_X), 0);
  EXPECT_EQ(libevdev_get_abs_maximum(dev, ABS_X), 1823);
  EXPECT_EQ(libevdev_get_abs_maximum(dev, ABS_Y), 767);
  EXPECT_FALSE(libevdev_has_event_type(dev, EV_REL));
  // No touch or pen tool: desktops take it for a pointer, not a tablet.
  EXPECT_FALSE(libevdev_has_event_code(dev, EV_KEY, BTN_TOUCH));
  EXPECT_FALSE(libevdev_has_event_code(dev, EV_KEY, BTN_TOOL_PEN));
  libevdev_free(dev);
}

TEST(Monitors, TheSettingsFormAndTheBoundingBox) {
  auto two = ParseMonitors("0,0,800,480;-1024,0,1024,768");
  ASSERT_TRUE(two.has_value());
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1], (tray::MonitorRect{-1024, 0, 1024, 768}));
  ListMonitors list;
  list.Set(*two);
  EXPECT_EQ(list.Bounds(), (tray::MonitorRect{-1024, 0, 1824, 768}));
  for (const char* bad : {"", "0,0,800", "0,0,800,0", "a,b,c,d", "0,0,800,480x", "0;0,0,1,1"})
    EXPECT_FALSE(ParseMonitors(bad).has_value()) << bad;
}

}  // namespace
}  // namespace velmar::linux_port
