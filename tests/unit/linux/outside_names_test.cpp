// What a user or a peer meets of the Linux platform layer, exactly as it
// meets it: the environment variables, the socket's handshake lines, the
// adapter's USB product, the input devices' names and the settings file's
// own section. A rename in the code must never change one of them.
#include <gtest/gtest.h>

#include <string_view>

#include "linux/adapter_lookup.h"
#include "linux/evdev_input.h"
#include "linux/monitors.h"
#include "linux/socket.h"
#include "linux/wayland_layout.h"
#include "tests/unit/outside_names.h"

namespace velmar::linux_port {
namespace {

TEST(OutsideNames, TheTextsUsersAndPeersMeetStayAsTheyAre) {
  const testing::OutsideName<std::string_view> names[] = {
      {"environment: the socket", kSocketEnv, "VELMAR_SOCKET"},
      {"environment: the adapter's tty", kAdapterTtyEnv, "VELMAR_ADAPTER_TTY"},
      {"environment: the adapter's product", kAdapterProductEnv, "VELMAR_ADAPTER_PRODUCT"},
      {"the adapter's USB product", kDefaultProduct, "Velmar adapter"},
      {"socket: a client's first line", kRequestLine, "WM_Velmar_Request"},
      {"socket: the service's answer", kAnswerLine, "WM_Velmar_Answer"},
      {"socket: the tty lent to a loader", kLentTtyPrefix, "tty "},
      {"input: the keyboard", kKeyboardName, "Velmar keyboard"},
      {"input: the touch pointer", kPointerName, "Velmar touch pointer"},
      {"settings: the Linux section", kLinuxSection, "Linux"},
      {"status: monitors from the setting", kSettingSource, "setting Monitors"},
  };
  testing::ExpectOutsideNames(names);
}

}  // namespace
}  // namespace velmar::linux_port
