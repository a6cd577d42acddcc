// The termios binding of the D2XX port against the virtual adapter behind a
// pseudo-terminal: the driver calls alone, then the real link thread on it.
#include "linux/tty_d2xx.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "link/tray_hand_over.h"
#include "link/usb_thread.h"
#include "sim/posix/pty.h"
#include "sim/virtual_adapter.h"
#include "tests/unit/sim/sim_test_util.h"
#include "tests/unit/linux/temp_folder.h"

namespace velmar::linux_port {
namespace {

using namespace std::chrono_literals;
using sim::testing::Bytes;
using sim::testing::WaitFor;

class TtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    link_ = dir_ + "/adapter";
    bridge_ = std::make_unique<sim::PtyBridge>(adapter_, link_);
    ASSERT_TRUE(bridge_->Start()) << bridge_->error();
    d2xx_ = std::make_unique<TtyD2xx>(std::make_unique<PathLookup>(link_));
  }
  void TearDown() override {
    d2xx_.reset();
    bridge_.reset();
  }

  FtHandle Open() {
    FtHandle h = kNoHandle;
    EXPECT_EQ(d2xx_->OpenEx("Velmar adapter", kFtOpenByDescription, &h), kFtOk);
    EXPECT_EQ(d2xx_->SetTimeouts(h, 100, 100), kFtOk);
    return h;
  }
  std::uint32_t Listed() {
    std::uint32_t count = 99;
    EXPECT_EQ(d2xx_->ListDevices(kFtListNumberOnly, &count), kFtOk);
    return count;
  }

  testing::TempFolder folder_{"tty"};
  const std::string dir_ = folder_.path();
  sim::VirtualAdapter adapter_;
  std::string link_;
  std::unique_ptr<sim::PtyBridge> bridge_;
  std::unique_ptr<TtyD2xx> d2xx_;
};

TEST_F(TtyTest, OpensOnlyByTheAdaptersDescriptionAndOnlyOnce) {
  EXPECT_EQ(Listed(), 1u);
  FtHandle h = kNoHandle;
  EXPECT_EQ(d2xx_->OpenEx("Other adapter", kFtOpenByDescription, &h),
            kFtDeviceNotFound);
  EXPECT_EQ(d2xx_->OpenEx("Velmar adapter", 1, &h), kFtDeviceNotFound);
  FtHandle first = Open();
  FtHandle second = kNoHandle;
  EXPECT_EQ(d2xx_->OpenEx("Velmar adapter", kFtOpenByDescription, &second),
            kFtDeviceNotOpened);
  EXPECT_EQ(d2xx_->Close(first), kFtOk);
  EXPECT_EQ(d2xx_->Close(first), kFtInvalidHandle);
  FtHandle again = Open();
  EXPECT_NE(again, first);  // handles are not reused
  EXPECT_EQ(d2xx_->Close(again), kFtOk);
}

TEST_F(TtyTest, LineSetUpAcceptsWhatTheLinkAsksAndRefusesTheRest) {
  FtHandle h = Open();
  EXPECT_EQ(d2xx_->SetBaudRate(h, 19200), kFtOk);
  EXPECT_NE(d2xx_->SetBaudRate(h, 12345), kFtOk);
  EXPECT_EQ(d2xx_->SetDataCharacteristics(h, kFtBits8, kFtStopBits1, kFtParityNone), kFtOk);
  EXPECT_NE(d2xx_->SetDataCharacteristics(h, 5, kFtStopBits1, kFtParityNone), kFtOk);
  EXPECT_EQ(d2xx_->SetFlowControl(h, kFtFlowNone, 0x11, 0x13), kFtOk);
  EXPECT_EQ(d2xx_->ResetDevice(h), kFtOk);
  std::uint8_t ms = 0;
  EXPECT_EQ(d2xx_->GetLatencyTimer(h, &ms), kFtNotSupported);
  EXPECT_EQ(d2xx_->SetBaudRate(kNoHandle, 19200), kFtInvalidHandle);
  d2xx_->Close(h);
}

// What the link asks of the line is what the tty then holds: read back
// through a second descriptor of the same tty, as another program sees it.
TEST_F(TtyTest, TheLineIsSetTo19200Baud8N1WithoutFlowControlAndRaw) {
  FtHandle h = Open();
  ASSERT_EQ(d2xx_->SetBaudRate(h, 19200), kFtOk);
  ASSERT_EQ(d2xx_->SetDataCharacteristics(h, kFtBits8, kFtStopBits1, kFtParityNone), kFtOk);
  ASSERT_EQ(d2xx_->SetFlowControl(h, kFtFlowNone, 0x11, 0x13), kFtOk);
  const int fd = open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(cfgetispeed(&t), B19200);
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & CSTOPB, 0u) << "two stop bits";
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD), 0u) << "parity";
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << "hardware flow control";
  EXPECT_NE(t.c_cflag & CREAD, 0u);
  EXPECT_NE(t.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u) << "software flow control";
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u) << "input translated";
  EXPECT_EQ(t.c_oflag & OPOST, 0u) << "output processed";
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << "not raw";
  // Two stop bits when asked, and back to one. (A pseudo-terminal keeps
  // eight data bits without parity whatever it is asked.)
  ASSERT_EQ(d2xx_->SetDataCharacteristics(h, kFtBits8, 2, kFtParityNone), kFtOk);
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  ASSERT_EQ(d2xx_->SetDataCharacteristics(h, kFtBits8, kFtStopBits1, kFtParityNone), kFtOk);
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
  close(fd);
  d2xx_->Close(h);
}

TEST_F(TtyTest, CarriesFramesBothWays) {
  FtHandle h = Open();
  ASSERT_TRUE(adapter_.WaitOpen(true, 2000ms));
  ASSERT_EQ(sim::testing::WriteFrame(*d2xx_, h, {0xF5, 0x01}), kFtOk);
  auto reply = sim::testing::ReadFrameWithin(*d2xx_, h, 2000ms);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->payload, (Bytes{0xAF, 2, 12, 0x62}));
  EXPECT_EQ(adapter_.Received(), (std::vector<Bytes>{{0xF5, 0x01}}));
  d2xx_->Close(h);
  EXPECT_TRUE(adapter_.WaitOpen(false, 2000ms));
}

// Read, like the USB driver's: it returns once to_read bytes have come, or
// when the read time-out runs out, with what came by then.
TEST_F(TtyTest, AReadGathersUntilItHasAllOrItsTimeOutRunsOut) {
  struct Case {
    const char* name;
    std::uint32_t to_read;
    std::uint32_t read_ms;
    bool second_report;  // another report's six bytes come while the read waits
    std::uint32_t got;
  };
  const Case cases[] = {
      {"what came, once the time-out runs out", 16, 50, false, 6},
      {"bytes that come during the read are gathered", 12, 10000, true, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FtHandle h = Open();
    ASSERT_TRUE(adapter_.WaitOpen(true, 2000ms));
    ASSERT_EQ(d2xx_->SetTimeouts(h, c.read_ms, 100), kFtOk);
    adapter_.SendReport({0xA3, 0x01});
    std::uint32_t queued = 0;
    ASSERT_TRUE(WaitFor([&] { return d2xx_->GetQueueStatus(h, &queued) == kFtOk && queued == 6; }));
    std::thread later;
    if (c.second_report) {
      later = std::thread([this] {
        std::this_thread::sleep_for(20ms);
        adapter_.SendReport({0xA3, 0x02});
      });
    }
    std::vector<std::uint8_t> buffer(c.to_read);
    std::uint32_t got = 0;
    EXPECT_EQ(d2xx_->Read(h, buffer.data(), c.to_read, &got), kFtOk);
    if (later.joinable()) later.join();
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(d2xx_->Close(h), kFtOk);
    ASSERT_TRUE(adapter_.WaitOpen(false, 2000ms));
  }
}

TEST_F(TtyTest, UnplugFailsTheHandleAndReplugListsTheAdapterAgain) {
  FtHandle h = Open();
  adapter_.Unplug();
  std::uint32_t queued = 0;
  EXPECT_TRUE(WaitFor([&] { return d2xx_->GetQueueStatus(h, &queued) == kFtIoError; }));
  std::uint8_t byte = 0;
  std::uint32_t n = 0;
  EXPECT_EQ(d2xx_->Write(h, &byte, 1, &n), kFtIoError);
  EXPECT_TRUE(WaitFor([&] { return Listed() == 0; }));
  FtHandle none = kNoHandle;
  EXPECT_EQ(d2xx_->OpenEx("Velmar adapter", kFtOpenByDescription, &none),
            kFtDeviceNotFound);
  EXPECT_EQ(d2xx_->Close(h), kFtOk);
  adapter_.Replug();
  EXPECT_TRUE(WaitFor([&] { return Listed() == 1; }));
  FtHandle again = Open();
  ASSERT_EQ(sim::testing::WriteFrame(*d2xx_, again, {0xF5, 0x01}), kFtOk);
  EXPECT_TRUE(sim::testing::ReadFrameWithin(*d2xx_, again, 2000ms).has_value());
  d2xx_->Close(again);
}

TEST_F(TtyTest, TheReceiveEventEndsAWaitWhenBytesArriveAndOnSet) {
  FtHandle h = Open();
  ASSERT_TRUE(adapter_.WaitOpen(true, 2000ms));
  std::unique_ptr<DriverEvent> event = d2xx_->MakeEvent();
  ASSERT_EQ(d2xx_->SetEventNotification(h, kFtEventRxChar, event.get()), kFtOk);
  EXPECT_FALSE(event->Wait(30));
  adapter_.SendReport({0xA1, 0x84, 0x02});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(event->Wait(2000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  event->Set();
  EXPECT_TRUE(event->Wait(0));
  // Disarmed: waiting bytes no longer end the wait.
  ASSERT_EQ(d2xx_->SetEventNotification(h, 0, event.get()), kFtOk);
  EXPECT_FALSE(event->Wait(30));
  // An event of another kind is refused, so the link falls back to polling.
  std::unique_ptr<DriverEvent> portable = MakePortableEvent();
  EXPECT_NE(d2xx_->SetEventNotification(h, kFtEventRxChar, portable.get()), kFtOk);
  d2xx_->Close(h);
}

// The link thread, unchanged, over the tty: frames reach the tray's handler, a
// reply reaches the adapter, and unplug and replug close and reopen it.
TEST_F(TtyTest, TheLinkThreadRunsOverTheTty) {
  std::mutex ui;
  std::vector<Bytes> frames;
  std::shared_ptr<USBThread> link;
  std::shared_ptr<TrayHandOver> hand_over;
  hand_over = std::make_shared<TrayHandOver>(
      [&](const std::function<void()>& fn) {
        std::lock_guard<std::mutex> lock(ui);
        fn();
      },
      [&] {
        const auto& rx = hand_over->RxFrame();
        Bytes payload(rx.begin(), rx.begin() + 3);
        frames.push_back(payload);
        const std::uint8_t beep[] = {0xF0, 0x01};
        link->Send(beep, 2);
      });
  USBThread::Options options;
  options.d2xx = d2xx_.get();
  link = USBThread::Create(hand_over, options);
  struct Stop {
    std::shared_ptr<USBThread>& link;
    ~Stop() {
      link->Terminate();
      EXPECT_TRUE(link->WaitEnded(3000));
    }
  } stop{link};
  link->SetLinkEnabled(true);
  link->Resume();
  // A report that comes while the link still sets the line up is flushed
  // with the receive queue; the head unit would press the key again.
  auto press_until_beeps = [&](std::size_t beeps) {
    return WaitFor([&] {
      if (adapter_.Beeps().size() >= beeps) return true;
      adapter_.SendReport({0xA1, 0x84, 0x02});
      std::this_thread::sleep_for(50ms);
      return adapter_.Beeps().size() >= beeps;
    });
  };
  ASSERT_TRUE(WaitFor([&] { return link->LinkOpen(); }));
  ASSERT_TRUE(press_until_beeps(1));
  {
    std::lock_guard<std::mutex> lock(ui);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), (Bytes{0xA1, 0x84, 0x02}));
  }
  adapter_.Unplug();
  EXPECT_TRUE(WaitFor([&] { return !link->LinkOpen(); }));
  adapter_.Replug();
  EXPECT_TRUE(WaitFor([&] { return link->LinkOpen(); }));
  const std::size_t before = adapter_.Beeps().size();
  EXPECT_TRUE(press_until_beeps(before + 1));
}

}  // namespace
}  // namespace velmar::linux_port

namespace velmar::linux_port {
namespace {

// The udev lookup lists the ttys again at least once a second without
// events (no udevd here, as on a system whose monitor drops them), and in
// between answers from its last list: the link asks every 10 ms.
TEST(AdapterLookup, UdevListsAgainOnceASecondAndAnswersFromItsListBetween) {
  sim::testing::ManualClock clock(5000);
  UdevLookup udev("Velmar adapter", clock);
  EXPECT_TRUE(udev.Find().empty());  // no such USB device on this machine
  EXPECT_EQ(udev.listings(), 1u);
  for (std::uint32_t at : {5010u, 5500u, 5999u}) {
    clock.Set(at);
    udev.Find();
  }
  EXPECT_EQ(udev.listings(), 1u);
  clock.Set(6000);
  udev.Find();
  EXPECT_EQ(udev.listings(), 2u);
  clock.Set(6999);
  udev.Find();
  EXPECT_EQ(udev.listings(), 2u);
  clock.Set(7200);
  udev.Find();
  EXPECT_EQ(udev.listings(), 3u);
  EXPECT_EQ(udev.Describe(), "a USB device with the product \"Velmar adapter\"");
}

// Which lookup and which product: --tty, then VELMAR_ADAPTER_TTY; the
// product from VELMAR_ADAPTER_PRODUCT, then Product= in [Linux], then the
// default.
TEST(AdapterLookup, TheTtyAndTheProductComeFromTheOptionTheEnvironmentOrTheSettings) {
  unsetenv(kAdapterTtyEnv);
  unsetenv(kAdapterProductEnv);
  const testing::TempFolder folder("lookup");
  ASSERT_FALSE(folder.path().empty());
  const std::string dir = folder.path(), ini = dir + "/velmar.ini";
  auto write = [&](const std::string& text) { std::ofstream(ini) << text; };

  EXPECT_EQ(AdapterProduct(dir + "/missing.ini"), "Velmar adapter");
  struct Case {
    const char* file;
    const char* product;
  };
  for (const Case& c : {Case{"[Linux]\nProduct=QEMU USB SERIAL\n", "QEMU USB SERIAL"},
                        Case{"[Linux]\nProduct =  FT232R USB UART \n", "FT232R USB UART"},
                        Case{"[Linux]\nProduct=\n", "Velmar adapter"},
                        Case{"[Other]\nProduct=QEMU USB SERIAL\n[Linux]\n", "Velmar adapter"}}) {
    write(c.file);
    EXPECT_EQ(AdapterProduct(ini), c.product) << c.file;
  }
  write("[Linux]\nProduct=QEMU USB SERIAL\n");
  setenv(kAdapterProductEnv, "Car adapter", 1);
  EXPECT_EQ(AdapterProduct(ini), "Car adapter");
  EXPECT_EQ(MakeAdapterLookup("", AdapterProduct(ini))->Describe(),
            "a USB device with the product \"Car adapter\"");
  unsetenv(kAdapterProductEnv);

  setenv(kAdapterTtyEnv, "/dev/null", 1);
  EXPECT_EQ(MakeAdapterLookup("", "Velmar adapter")->Find(), std::vector<std::string>{"/dev/null"});
  EXPECT_EQ(MakeAdapterLookup("/dev/zero", "Velmar adapter")->Find(), std::vector<std::string>{"/dev/zero"});
  EXPECT_EQ(MakeAdapterLookup("/dev/zero", "Velmar adapter")->Describe(), "the tty /dev/zero");
  unsetenv(kAdapterTtyEnv);
  EXPECT_TRUE(PathLookup("/nonexistent/tty").Find().empty());
  EXPECT_TRUE(PathLookup("/tmp").Find().empty());  // not a character device
}

// Why no adapter was opened: what the log and velmarctl status tell. A tty
// that is not there, a path that is no tty, and one that is not a terminal,
// each through the driver's own calls.
TEST(AdapterLookup, WhyNoneIsOpenNamesThePathAndWhatIsWrong) {
  struct Case {
    const char* path;
    const char* reason;
  };
  for (const Case& c : {Case{"/nonexistent/tty", "no tty at /nonexistent/tty"}, Case{"/tmp", "/tmp is not a tty"},
                        Case{"/dev/null", "/dev/null is not a tty"}}) {
    TtyD2xx d2xx(std::make_unique<PathLookup>(c.path));
    EXPECT_EQ(d2xx.NotOpenReason(), "") << c.path;
    std::uint32_t count = 0;
    FtHandle h = kNoHandle;
    d2xx.ListDevices(kFtListNumberOnly, &count);
    if (count > 0) {
      EXPECT_EQ(d2xx.OpenEx("Velmar adapter", kFtOpenByDescription, &h), kFtDeviceNotOpened);
    }
    EXPECT_EQ(d2xx.NotOpenReason(), c.reason) << c.path;
  }
}

// Held by another program: the reason names it, by /proc. The holder is a
// child process with the tty open and locked, as another velmard holds it.
TEST_F(TtyTest, AnAdapterHeldByAnotherProgramIsNamedWithThatProgram) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TtyD2xx holder(std::make_unique<PathLookup>(link_));
    FtHandle h = kNoHandle;
    const char ok = holder.OpenEx("Velmar adapter", kFtOpenByDescription, &h) == kFtOk ? '1' : '0';
    [[maybe_unused]] ssize_t n = write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  FtHandle h = kNoHandle;
  EXPECT_EQ(d2xx_->OpenEx("Velmar adapter", kFtOpenByDescription, &h), kFtDeviceNotOpened);
  std::string comm;
  std::getline(std::ifstream("/proc/self/comm"), comm);
  EXPECT_EQ(d2xx_->NotOpenReason(),
            link_ + " is held by another program: " + comm + " (pid " + std::to_string(child) + ")");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  // Once it is free, it opens, and no reason is left.
  Open();
  EXPECT_EQ(d2xx_->NotOpenReason(), "");
}

// Whether a tty is exclusive: 1 or 0, or -1 where the call is not there
// (QEMU's user-mode emulator, which runs the ARM builds' tests).
int Exclusive(int fd) {
  int excl = 0;
  return ioctl(fd, TIOCGEXCL, &excl) == 0 ? (excl != 0 ? 1 : 0) : -1;
}

// A program with the tty open and neither a lock nor TIOCEXCL (a terminal
// program, a modem manager's probe), by the name the lookup gives or by
// another of the same device: the tty is not shared with it, the reason
// names it, its tty is left as it had it (not exclusive), and once it lets
// go the tty opens within a second, exclusive, so that a program opening it
// later is refused.
TEST_F(TtyTest, ATtyHeldWithoutALockIsNotSharedAndOpensOnceLetGo) {
  char pts[PATH_MAX];
  ASSERT_NE(realpath(link_.c_str(), pts), nullptr);
  for (const std::string& name : {link_, std::string(pts)}) {
    SCOPED_TRACE(name);
    int to_child[2], from_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(from_child), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Opens as a modem probe does, tells, and closes when told; it lives on
      // without the tty.
      const int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      char c = fd >= 0 ? '1' : '0';
      [[maybe_unused]] ssize_t n = write(from_child[1], &c, 1);
      n = read(to_child[0], &c, 1);
      const int excl = Exclusive(fd);
      c = static_cast<char>('0' + excl);
      close(fd);
      n = write(from_child[1], &c, 1);
      pause();
      _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(from_child[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    std::string comm;
    std::getline(std::ifstream("/proc/self/comm"), comm);
    FtHandle h = kNoHandle;
    EXPECT_EQ(d2xx_->OpenEx("Velmar adapter", kFtOpenByDescription, &h), kFtDeviceNotOpened);
    EXPECT_EQ(d2xx_->NotOpenReason(),
              link_ + " is held by another program: " + comm + " (pid " + std::to_string(child) + ")");
    // The holder lets go and says whether its tty was left exclusive.
    ASSERT_EQ(write(to_child[1], "x", 1), 1);
    ASSERT_EQ(read(from_child[0], &c, 1), 1);
    EXPECT_NE(c, '1') << "the holder's tty was left exclusive";
    const auto let_go = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor([&] { return d2xx_->OpenEx("Velmar adapter", kFtOpenByDescription, &h) == kFtOk; }, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - let_go, 1s);
    EXPECT_EQ(d2xx_->NotOpenReason(), "");
    const int later = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (later >= 0) {
      // Root passes TIOCEXCL: the flag itself is read.
      EXPECT_NE(Exclusive(later), 0) << "the open tty is not exclusive";
      close(later);
    } else {
      EXPECT_EQ(errno, EBUSY);
    }
    d2xx_->Close(h);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
  }
}

}  // namespace
}  // namespace velmar::linux_port
