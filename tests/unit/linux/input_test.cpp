// The Linux input layer through its port: the events each call makes, the
// key table, the devices' descriptions as libevdev holds them.
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>

#include <map>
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

// Every virtual-key code against the key Windows presses for it, written out
// by the keys' Windows names; every code not listed presses nothing.
TEST(KeyTable, EveryVirtualKeyGivesTheKeyWindowsPressesForIt) {
  std::map<int, int> expected = {
      {0x10 /*VK_SHIFT*/, KEY_LEFTSHIFT}, {0x11 /*VK_CONTROL*/, KEY_LEFTCTRL}, {0x12 /*VK_MENU*/, KEY_LEFTALT},
      {0xA3 /*VK_RCONTROL*/, KEY_RIGHTCTRL}, {0xA5 /*VK_RMENU*/, KEY_RIGHTALT},
      {0x03 /*VK_CANCEL*/, KEY_BREAK}, {0x08 /*VK_BACK*/, KEY_BACKSPACE}, {0x09 /*VK_TAB*/, KEY_TAB},
      {0x0C /*VK_CLEAR*/, KEY_CLEAR}, {0x0D /*VK_RETURN*/, KEY_ENTER}, {0x13 /*VK_PAUSE*/, KEY_PAUSE},
      {0x14 /*VK_CAPITAL*/, KEY_CAPSLOCK}, {0x1B /*VK_ESCAPE*/, KEY_ESC}, {0x20 /*VK_SPACE*/, KEY_SPACE},
      {0x21 /*VK_PRIOR*/, KEY_PAGEUP}, {0x22 /*VK_NEXT*/, KEY_PAGEDOWN}, {0x23 /*VK_END*/, KEY_END},
      {0x24 /*VK_HOME*/, KEY_HOME}, {0x25 /*VK_LEFT*/, KEY_LEFT}, {0x26 /*VK_UP*/, KEY_UP},
      {0x27 /*VK_RIGHT*/, KEY_RIGHT}, {0x28 /*VK_DOWN*/, KEY_DOWN}, {0x2C /*VK_SNAPSHOT*/, KEY_SYSRQ},
      {0x2D /*VK_INSERT*/, KEY_INSERT}, {0x2E /*VK_DELETE*/, KEY_DELETE},
      {0x5B /*VK_LWIN*/, KEY_LEFTMETA}, {0x5C /*VK_RWIN*/, KEY_RIGHTMETA}, {0x5D /*VK_APPS*/, KEY_COMPOSE},
      {0x5F /*VK_SLEEP*/, KEY_SLEEP},
      {0x60 /*VK_NUMPAD0*/, KEY_KP0}, {0x61, KEY_KP1}, {0x62, KEY_KP2}, {0x63, KEY_KP3}, {0x64, KEY_KP4},
      {0x65, KEY_KP5}, {0x66, KEY_KP6}, {0x67, KEY_KP7}, {0x68, KEY_KP8}, {0x69 /*VK_NUMPAD9*/, KEY_KP9},
      {0x6A /*VK_MULTIPLY*/, KEY_KPASTERISK}, {0x6B /*VK_ADD*/, KEY_KPPLUS}, {0x6C /*VK_SEPARATOR*/, KEY_KPCOMMA},
      {0x6D /*VK_SUBTRACT*/, KEY_KPMINUS}, {0x6E /*VK_DECIMAL*/, KEY_KPDOT}, {0x6F /*VK_DIVIDE*/, KEY_KPSLASH},
      {0x90 /*VK_NUMLOCK*/, KEY_NUMLOCK}, {0x91 /*VK_SCROLL*/, KEY_SCROLLLOCK},
      {0xA6 /*VK_BROWSER_BACK*/, KEY_BACK}, {0xA7 /*VK_BROWSER_FORWARD*/, KEY_FORWARD},
      {0xA8 /*VK_BROWSER_REFRESH*/, KEY_REFRESH}, {0xA9 /*VK_BROWSER_STOP*/, KEY_STOP},
      {0xAA /*VK_BROWSER_SEARCH*/, KEY_SEARCH}, {0xAB /*VK_BROWSER_FAVORITES*/, KEY_BOOKMARKS},
      {0xAC /*VK_BROWSER_HOME*/, KEY_HOMEPAGE}, {0xAD /*VK_VOLUME_MUTE*/, KEY_MUTE},
      {0xAE /*VK_VOLUME_DOWN*/, KEY_VOLUMEDOWN}, {0xAF /*VK_VOLUME_UP*/, KEY_VOLUMEUP},
      {0xB0 /*VK_MEDIA_NEXT_TRACK*/, KEY_NEXTSONG}, {0xB1 /*VK_MEDIA_PREV_TRACK*/, KEY_PREVIOUSSONG},
      {0xB2 /*VK_MEDIA_STOP*/, KEY_STOPCD}, {0xB3 /*VK_MEDIA_PLAY_PAUSE*/, KEY_PLAYPAUSE},
      {0xB4 /*VK_LAUNCH_MAIL*/, KEY_MAIL}, {0xB5 /*VK_LAUNCH_MEDIA_SELECT*/, KEY_MEDIA},
      {0xB6 /*VK_LAUNCH_APP1*/, KEY_COMPUTER}, {0xB7 /*VK_LAUNCH_APP2*/, KEY_CALC},
      {0xBA /*VK_OEM_1*/, KEY_SEMICOLON}, {0xBB /*VK_OEM_PLUS*/, KEY_EQUAL}, {0xBC /*VK_OEM_COMMA*/, KEY_COMMA},
      {0xBD /*VK_OEM_MINUS*/, KEY_MINUS}, {0xBE /*VK_OEM_PERIOD*/, KEY_DOT}, {0xBF /*VK_OEM_2*/, KEY_SLASH},
      {0xC0 /*VK_OEM_3*/, KEY_GRAVE}, {0xDB /*VK_OEM_4*/, KEY_LEFTBRACE}, {0xDC /*VK_OEM_5*/, KEY_BACKSLASH},
      {0xDD /*VK_OEM_6*/, KEY_RIGHTBRACE}, {0xDE /*VK_OEM_7*/, KEY_APOSTROPHE}, {0xDF /*VK_OEM_8*/, KEY_RO},
      {0xE2 /*VK_OEM_102*/, KEY_102ND},
  };
  const int digits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
  for (int i = 0; i < 10; ++i) expected['0' + i] = digits[i];
  const int letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
                         KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
  for (int i = 0; i < 26; ++i) expected['A' + i] = letters[i];
  const int fkeys[] = {KEY_F1,  KEY_F2,  KEY_F3,  KEY_F4,  KEY_F5,  KEY_F6,  KEY_F7,  KEY_F8,
                       KEY_F9,  KEY_F10, KEY_F11, KEY_F12, KEY_F13, KEY_F14, KEY_F15, KEY_F16,
                       KEY_F17, KEY_F18, KEY_F19, KEY_F20, KEY_F21, KEY_F22, KEY_F23, KEY_F24};
  for (int i = 0; i < 24; ++i) expected[0x70 + i] = fkeys[i];  // VK_F1..VK_F24
  for (int vk = 0; vk < 0x100; ++vk) {
    const auto it = expected.find(vk);
    const int want = it == expected.end() ? 0 : it->second;
    EXPECT_EQ(EvdevKey(static_cast<std::uint8_t>(vk)), want)
        << "vk 0x" << std::hex << vk << " (" << tray::KeyToStr(static_cast<std::uint16_t>(vk)) << ")";
  }
  std::size_t count = 0;
  MappedKeys(&count);
  EXPECT_EQ(count, expected.size());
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
