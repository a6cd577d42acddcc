// The tray service's input port on Linux: two uinput devices made through
// libevdev, a keyboard and an absolute pointer (ABS_X, ABS_Y, BTN_LEFT,
// BTN_RIGHT, like a virtual machine's tablet), so that touches arrive as
// real mouse clicks at absolute places. The pointer's axes span the virtual
// screen (the bounding box of the monitors) in pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tray/ports.h"

struct libevdev;
struct libevdev_uinput;

namespace velmar::linux_port {

// Where the events go: one uinput device, or a recorder.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Emit(std::uint16_t type, std::uint16_t code, std::int32_t value) = 0;
};

// The devices' descriptions, for uinput (the caller frees them with
// libevdev_free).
libevdev* NewKeyboardDescription();
libevdev* NewPointerDescription(const tray::MonitorRect& screen);

inline constexpr char kKeyboardName[] = "Velmar keyboard";
inline constexpr char kPointerName[] = "Velmar touch pointer";

class EvdevInput final : public tray::InputPort {
 public:
  // screen: the virtual screen the pointer's axes span.
  EvdevInput(EventSink& keyboard, EventSink& pointer, const tray::MonitorRect& screen);
  // The monitors changed: touches go to pointer (a new device where the
  // virtual screen's size changed, since a device's axes keep their range),
  // over the new virtual screen.
  void Retarget(EventSink& pointer, const tray::MonitorRect& screen) {
    pointer_ = &pointer;
    screen_ = screen;
  }
  const tray::MonitorRect& screen() const { return screen_; }

  // A key without an evdev code sends nothing.
  void KeyDown(std::uint8_t vk) override;
  void KeyUp(std::uint8_t vk) override;
  // The point is held to the virtual screen.
  void MoveCursor(std::int32_t x, std::int32_t y) override;
  void MouseButton(tray::MouseButtonEvent event) override;

 private:
  void Key(std::uint8_t vk, std::int32_t value);

  EventSink& keyboard_;
  EventSink* pointer_;
  tray::MonitorRect screen_;
};

// A device made through /dev/uinput.
class UinputSink final : public EventSink {
 public:
  // Takes the description; null on failure with *error set.
  static std::unique_ptr<UinputSink> Create(libevdev* description, std::string* error);
  ~UinputSink() override;
  void Emit(std::uint16_t type, std::uint16_t code, std::int32_t value) override;
  // The device node the kernel gave it (/dev/input/eventN), when known.
  std::string devnode() const;

 private:
  UinputSink(libevdev* description, libevdev_uinput* device)
      : description_(description), device_(device) {}
  libevdev* description_;
  libevdev_uinput* device_;
};

// Events as text lines ("keyboard EV_KEY KEY_F5 1", "pointer EV_ABS ABS_X
// 1112") appended to a file: what the devices would have sent, for a
// machine without uinput (velmard --input-log) and for the tests.
class FileSink final : public EventSink {
 public:
  FileSink(std::string path, std::string device) : path_(std::move(path)), device_(std::move(device)) {}
  void Emit(std::uint16_t type, std::uint16_t code, std::int32_t value) override;

 private:
  std::string path_;
  std::string device_;
};

}  // namespace velmar::linux_port
