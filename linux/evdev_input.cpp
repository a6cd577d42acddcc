#include "linux/evdev_input.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "linux/vk_evdev.h"

namespace velmar::linux_port {

namespace {
constexpr std::uint16_t kVelmarVendor = 0x1209;  // pid.codes' test vendor
}  // namespace

libevdev* NewKeyboardDescription() {
  libevdev* dev = libevdev_new();
  libevdev_set_name(dev, kKeyboardName);
  libevdev_set_id_bustype(dev, BUS_VIRTUAL);
  libevdev_set_id_vendor(dev, kVelmarVendor);
  libevdev_set_id_product(dev, 1);
  libevdev_enable_event_type(dev, EV_KEY);
  std::size_t count = 0;
  const std::uint8_t* keys = MappedKeys(&count);
  for (std::size_t i = 0; i < count; ++i) libevdev_enable_event_code(dev, EV_KEY, EvdevKey(keys[i]), nullptr);
  libevdev_enable_event_type(dev, EV_SYN);
  return dev;
}

libevdev* NewPointerDescription(const tray::MonitorRect& screen) {
  libevdev* dev = libevdev_new();
  libevdev_set_name(dev, kPointerName);
  libevdev_set_id_bustype(dev, BUS_VIRTUAL);
  libevdev_set_id_vendor(dev, kVelmarVendor);
  libevdev_set_id_product(dev, 2);
  libevdev_enable_event_type(dev, EV_KEY);
  libevdev_enable_event_code(dev, EV_KEY, BTN_LEFT, nullptr);
  libevdev_enable_event_code(dev, EV_KEY, BTN_RIGHT, nullptr);
  libevdev_enable_event_type(dev, EV_ABS);
  input_absinfo x{};
  x.maximum = std::max(screen.width, 1) - 1;
  input_absinfo y{};
  y.maximum = std::max(screen.height, 1) - 1;
  libevdev_enable_event_code(dev, EV_ABS, ABS_X, &x);
  libevdev_enable_event_code(dev, EV_ABS, ABS_Y, &y);
  libevdev_enable_event_type(dev, EV_SYN);
  return dev;
}

EvdevInput::EvdevInput(EventSink& keyboard, EventSink& pointer, const tray::MonitorRect& screen)
    : keyboard_(keyboard), pointer_(&pointer), screen_(screen) {}

void EvdevInput::Key(std::uint8_t vk, std::int32_t value) {
  const std::uint16_t code = EvdevKey(vk);
  if (code == 0) return;
  keyboard_.Emit(EV_KEY, code, value);
  keyboard_.Emit(EV_SYN, SYN_REPORT, 0);
}

void EvdevInput::KeyDown(std::uint8_t vk) { Key(vk, 1); }
void EvdevInput::KeyUp(std::uint8_t vk) { Key(vk, 0); }

void EvdevInput::MoveCursor(std::int32_t x, std::int32_t y) {
  const std::int64_t ax = std::int64_t{x} - screen_.left;
  const std::int64_t ay = std::int64_t{y} - screen_.top;
  pointer_->Emit(EV_ABS, ABS_X, static_cast<std::int32_t>(std::clamp<std::int64_t>(ax, 0, std::max(screen_.width, 1) - 1)));
  pointer_->Emit(EV_ABS, ABS_Y, static_cast<std::int32_t>(std::clamp<std::int64_t>(ay, 0, std::max(screen_.height, 1) - 1)));
  pointer_->Emit(EV_SYN, SYN_REPORT, 0);
}

void EvdevInput::MouseButton(tray::MouseButtonEvent event) {
  std::uint16_t button = BTN_LEFT;
  std::int32_t value = 0;
  switch (event) {
    case tray::MouseButtonEvent::kLeftDown: button = BTN_LEFT; value = 1; break;
    case tray::MouseButtonEvent::kLeftUp: button = BTN_LEFT; value = 0; break;
    case tray::MouseButtonEvent::kRightDown: button = BTN_RIGHT; value = 1; break;
    case tray::MouseButtonEvent::kRightUp: button = BTN_RIGHT; value = 0; break;
  }
  pointer_->Emit(EV_KEY, button, value);
  pointer_->Emit(EV_SYN, SYN_REPORT, 0);
}

std::unique_ptr<UinputSink> UinputSink::Create(libevdev* description, std::string* error) {
  libevdev_uinput* device = nullptr;
  const int rc = libevdev_uinput_create_from_device(description, LIBEVDEV_UINPUT_OPEN_MANAGED, &device);
  if (rc != 0) {
    *error = std::string("cannot create the uinput device \"") + libevdev_get_name(description) +
             "\": " + std::strerror(-rc);
    libevdev_free(description);
    return nullptr;
  }
  return std::unique_ptr<UinputSink>(new UinputSink(description, device));
}

UinputSink::~UinputSink() {
  libevdev_uinput_destroy(device_);
  libevdev_free(description_);
}

void UinputSink::Emit(std::uint16_t type, std::uint16_t code, std::int32_t value) {
  libevdev_uinput_write_event(device_, type, code, value);
}

std::string UinputSink::devnode() const {
  const char* node = libevdev_uinput_get_devnode(device_);
  return node != nullptr ? node : "";
}

void FileSink::Emit(std::uint16_t type, std::uint16_t code, std::int32_t value) {
  std::FILE* f = std::fopen(path_.c_str(), "a");
  if (f == nullptr) return;
  const char* type_name = libevdev_event_type_get_name(type);
  const char* code_name = libevdev_event_code_get_name(type, code);
  std::fprintf(f, "%s %s %s %d\n", device_.c_str(), type_name ? type_name : "?", code_name ? code_name : "?",
               value);
  std::fclose(f);
}

}  // namespace velmar::linux_port
