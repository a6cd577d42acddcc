#include "win32/ftd2xx_library.h"

#include <gtest/gtest.h>

#include <string>

#include "link/usb_thread.h"

namespace velmar::win32 {
namespace {

TEST(Ftd2xxLibrary, MissingDriverOrFunctionIsNoDevice) {
  for (const char* name : {"velmar_no_such_driver.dll", "ftd2xx_partial.dll"}) {
    Ftd2xxLibrary driver(name);
    EXPECT_FALSE(driver.loaded()) << name;
    if (std::string(name) == "ftd2xx_partial.dll") {
      EXPECT_NE(GetModuleHandleA(name), nullptr) << "the stand-in beside the program was found";
    }
    std::uint32_t count = 7;
    EXPECT_NE(driver.ListDevices(&count, nullptr, kFtListNumberOnly), kFtOk) << name;
    EXPECT_EQ(count, 7u) << "a failed list leaves the count alone";
    FtHandle h = nullptr;
    EXPECT_NE(driver.OpenEx(const_cast<char*>(kAdapterDescription), kFtOpenByDescription, &h), kFtOk);
  }
}

TEST(Ftd2xxLibrary, LinkThreadKeepsPollingWithoutDriver) {
  Ftd2xxLibrary driver("velmar_no_such_driver.dll");
  USBThread::Options options;
  options.variant = USBThread::Variant::kTray;
  options.d2xx = &driver;
  options.synchronize = [](const std::function<void()>& fn) { fn(); };
  auto link = USBThread::Create(options);
  link->Resume();
  link->SetLinkEnabled(true);
  Sleep(150);
  EXPECT_EQ(link->LinkOpen(), 0);
  EXPECT_FALSE(link->Ended());
  link->Terminate();
  EXPECT_TRUE(link->WaitEnded(2000));
}

}  // namespace
}  // namespace velmar::win32
