// The two devices made through the real /dev/uinput; skipped (exit 77)
// where the kernel offers no uinput.
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "linux/evdev_input.h"

int main() {
  using namespace velmar::linux_port;
  if (access("/dev/uinput", F_OK) != 0) {
    std::puts("no /dev/uinput: skipped");
    return 77;
  }
  std::string error;
  auto keyboard = UinputSink::Create(NewKeyboardDescription(), &error);
  auto pointer = keyboard ? UinputSink::Create(NewPointerDescription({0, 0, 800, 480}), &error) : nullptr;
  if (!keyboard || !pointer) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  EvdevInput input(*keyboard, *pointer, {0, 0, 800, 480});
  input.MoveCursor(400, 240);
  std::printf("keyboard %s, pointer %s\n", keyboard->devnode().c_str(), pointer->devnode().c_str());
  return keyboard->devnode().empty() || pointer->devnode().empty() ? 1 : 0;
}
