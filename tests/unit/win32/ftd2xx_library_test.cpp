#include "win32/ftd2xx_library.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/loader_hand_over.h"
#include "link/tray_hand_over.h"
#include "link/usb_thread.h"

namespace velmar::win32 {
namespace {

TEST(Ftd2xxLibrary, MissingDriverOrFunctionIsNoDeviceAndSaysSo) {
  for (const char* name : {"velmar_no_such_driver.dll", "ftd2xx_partial.dll"}) {
    Ftd2xxLibrary driver(name);
    EXPECT_FALSE(driver.loaded()) << name;
    if (std::string(name) == "ftd2xx_partial.dll") {
      EXPECT_NE(GetModuleHandleA(name), nullptr) << "the stand-in beside the program was found";
    }
    std::uint32_t count = 7;
    EXPECT_EQ(driver.ListDevices(kFtListNumberOnly, &count), kFtDriverMissing) << name;
    EXPECT_EQ(count, 7u) << "a failed list leaves the count alone";
    FtHandle h = kNoHandle;
    EXPECT_NE(driver.OpenEx(kAdapterDescription, kFtOpenByDescription, &h), kFtOk);
    EXPECT_EQ(driver.SetLatencyTimer(h, 2), kFtNotSupported);
    // The link thread tells the tray why the adapter stays closed.
    USBThread::Options options;
    options.d2xx = &driver;
    auto link = USBThread::Create(std::make_shared<TrayHandOver>(nullptr, nullptr), options);
    link->Resume();
    link->SetLinkEnabled(true);
    for (int i = 0; i < 200 && link->State() != LinkState::kNoDriver; ++i) Sleep(10);
    EXPECT_EQ(link->State(), LinkState::kNoDriver) << name;
    link->Terminate();
    EXPECT_TRUE(link->WaitEnded(2000));
  }
}

TEST(Ftd2xxLibrary, ADriverWithoutTheOptionalFunctionsIsStillTheDriver) {
  Ftd2xxLibrary driver("ftd2xx_basic.dll");
  ASSERT_TRUE(driver.loaded());
  FtHandle h = kNoHandle;
  ASSERT_EQ(driver.OpenEx(kAdapterDescription, kFtOpenByDescription, &h), kFtOk);
  std::uint8_t ms = 7;
  EXPECT_EQ(driver.GetLatencyTimer(h, &ms), kFtNotSupported);
  EXPECT_EQ(ms, 7) << "left alone";
  EXPECT_EQ(driver.SetLatencyTimer(h, 2), kFtNotSupported);
  std::unique_ptr<DriverEvent> event = driver.MakeEvent();
  EXPECT_EQ(driver.SetEventNotification(h, kFtEventRxChar, event.get()), kFtNotSupported);
  // The event still serves the link's own wakes.
  event->Set();
  EXPECT_TRUE(event->Wait(0));
  EXPECT_FALSE(event->Wait(0)) << "a wait that ends on it clears it";
  EXPECT_EQ(driver.Close(h), kFtOk);
}

TEST(Ftd2xxLibrary, LinkThreadWorksWithADriverWithoutTheOptionalFunctions) {
  Ftd2xxLibrary driver("ftd2xx_basic.dll");
  USBThread::Options options;
  options.d2xx = &driver;
  options.link_enabled = true;
  auto link = USBThread::Create(std::make_shared<LoaderHandOver>(), options);
  link->Resume();
  for (int i = 0; i < 500 && !link->LinkOpen(); ++i) Sleep(10);
  EXPECT_TRUE(link->LinkOpen());
  link->LowerLatencyTimer(true);
  const std::uint8_t poll[] = {0xF5, 0x01};
  ASSERT_TRUE(link->Send(poll, sizeof poll));
  // The bytes the stand-in driver was given, not just the slot emptied.
  using Written = DWORD(WINAPI*)(BYTE*, DWORD);
  auto written = reinterpret_cast<Written>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ftd2xx_basic.dll"), "StandInWritten")));
  ASSERT_NE(written, nullptr);
  const std::vector<BYTE> frame = {0x0F, 0x0F, 0xF5, 0x01, 0x0A, 0x04, 0x00};
  std::vector<BYTE> got(64);
  for (int i = 0; i < 500 && written(got.data(), 64) < frame.size(); ++i) Sleep(10);
  got.resize(written(got.data(), 64));
  EXPECT_EQ(got, frame) << "F5 01 framed, written through the driver";
  link->Terminate();
  EXPECT_TRUE(link->WaitEnded(2000));
}

TEST(Ftd2xxLibrary, LinkThreadKeepsPollingWithoutDriver) {
  Ftd2xxLibrary driver("velmar_no_such_driver.dll");
  USBThread::Options options;
  options.d2xx = &driver;
  auto link = USBThread::Create(std::make_shared<TrayHandOver>(nullptr, nullptr), options);
  link->Resume();
  link->SetLinkEnabled(true);
  Sleep(150);
  EXPECT_FALSE(link->LinkOpen());
  EXPECT_FALSE(link->Ended());
  link->Terminate();
  EXPECT_TRUE(link->WaitEnded(2000));
}

}  // namespace
}  // namespace velmar::win32
