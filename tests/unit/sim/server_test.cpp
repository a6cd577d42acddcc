// velmar-sim over loopback: the server in process with the native client,
// and the program itself as a child process.
#include "sim/posix/tcp.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/session.h"
#include "tests/unit/sim/sim_test_util.h"

namespace velmar::sim {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Frame;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr auto kLimit = 5000ms;  // generous: only a broken server takes this long

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start(0)) << server.error();
    ASSERT_NE(server.port(), 0);
    d2xx = std::make_unique<RemoteD2xx>(server.port());
    control = std::make_unique<RemoteControl>(server.port());
  }

  FtHandle Open(D2xx& driver) {
    char name[] = "Velmar adapter";
    FtHandle h = kNoHandle;
    EXPECT_EQ(driver.OpenEx(name, kFtOpenByDescription, &h), kFtOk);
    return h;
  }
  std::vector<std::string> Control(const std::string& command) {
    std::vector<std::string> lines;
    std::string error;
    EXPECT_TRUE(control->Command(command, &lines, &error)) << command << ": " << error;
    return lines;
  }
  std::optional<Frame> NextFrame(FtHandle h) { return testing::ReadFrameWithin(*d2xx, h, kLimit); }

  VirtualAdapter adapter;
  Server server{adapter};
  std::unique_ptr<RemoteD2xx> d2xx;
  std::unique_ptr<RemoteControl> control;
};

TEST_F(ServerTest, DriverCallsArriveWithTheirArguments) {
  std::uint32_t count = 0;
  ASSERT_EQ(d2xx->ListDevices(kFtListNumberOnly, &count), kFtOk);
  EXPECT_EQ(count, 1u);
  FtHandle h = Open(*d2xx);
  EXPECT_EQ(d2xx->SetBaudRate(h, 19200), kFtOk);
  EXPECT_EQ(d2xx->SetDataCharacteristics(h, 8, 0, 0), kFtOk);
  EXPECT_EQ(d2xx->SetFlowControl(h, 0, 0x11, 0x13), kFtOk);
  EXPECT_EQ(d2xx->ResetDevice(h), kFtOk);
  EXPECT_EQ(d2xx->SetTimeouts(h, 100, 100), kFtOk);
  ASSERT_EQ(testing::WriteFrame(*d2xx, h, {0xF5, 0x01}), kFtOk);
  EXPECT_EQ(NextFrame(h), (Frame{{0xAF, 0x02, 0x0C, 0x62}, false}));
  EXPECT_EQ(d2xx->Close(h), kFtOk);
  EXPECT_EQ(d2xx->Close(h), kFtInvalidHandle);

  std::vector<std::string> calls = Control("calls");
  ASSERT_GE(calls.size(), 8u);
  EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 8),
              ElementsAre("ListDevices 0x80000000", "OpenEx \"Velmar adapter\" 2",
                          "SetBaudRate 19200", "SetDataCharacteristics 8 0 0",
                          "SetFlowControl 0 0x11 0x13", "ResetDevice", "SetTimeouts 100 100",
                          "Write 0F0FF5010A0400"));
  EXPECT_EQ(calls.back(), "Close");
}

TEST_F(ServerTest, ControlScriptsTheAdapter) {
  FtHandle h = Open(*d2xx);
  struct Case {
    std::string command;
    Bytes payload;
  };
  for (const Case& c : {Case{"report A1 84 02", {0xA1, 0x84, 0x02}},
                        Case{"report A9112233", {0xA9, 0x11, 0x22, 0x33}},
                        Case{"touch 16 32", {0xA0, 0x10, 0xDF}},
                        Case{"release", {0xA0, 0x00, 0x00}}}) {
    Control(c.command);
    EXPECT_EQ(NextFrame(h), (Frame{c.payload, false})) << c.command;
  }
  Control("badframe");
  EXPECT_EQ(NextFrame(h), (Frame{{}, true}));

  Control("version 1 5");
  Control("device 0x43");
  testing::WriteFrame(*d2xx, h, {0xF0, 0x02});
  testing::WriteFrame(*d2xx, h, {0xF5, 0x01});
  EXPECT_EQ(NextFrame(h), (Frame{{0xAF, 0x01, 0x05, 0x43}, false}));
  EXPECT_THAT(Control("received"), ElementsAre("F002", "F501"));
  EXPECT_THAT(Control("beeps"), ElementsAre("02"));
  EXPECT_THAT(Control("status"), ElementsAre("present 1 open 1 mode app version 1.5 device 0x43"));

  testing::WriteFrame(*d2xx, h, {0x55, 0xAA, 0x55});
  testing::WriteFrame(*d2xx, h, {0x02, 0x02, 0x10, 0x00, 0xAB, 0xCD});
  ASSERT_TRUE(NextFrame(h).has_value());
  EXPECT_THAT(Control("mode"), ElementsAre("boot"));
  EXPECT_THAT(Control("memory 0x0F 4"), ElementsAre("FFABCDFF"));
  Control("clear");
  EXPECT_TRUE(Control("received").empty());
}

TEST_F(ServerTest, BadControlCommandsAreRefusedWithAReason) {
  for (const char* command : {"", "bogus", "report", "report A1 8", "report 0G", "touch 300 1",
                              "silence maybe", "drop 0", "version 1", "memory 0x10000 1",
                              "fault 0 corrupt", "fault 1 burn", "fault 1 late x", "fault 1 late 5 6", "boot 1",
                              "wait open", "status\nshutdown"}) {
    std::string error;
    EXPECT_FALSE(control->Command(command, nullptr, &error)) << command;
    EXPECT_FALSE(error.empty()) << command;
  }
  Control("status");  // the connection survives refusals
}

TEST_F(ServerTest, FaultsThroughControl) {
  FtHandle h = Open(*d2xx);
  Control("unplug");
  std::uint32_t n = 7;
  EXPECT_NE(d2xx->GetQueueStatus(h, &n), kFtOk);
  ASSERT_EQ(d2xx->ListDevices(kFtListNumberOnly, &n), kFtOk);
  EXPECT_EQ(n, 0u);
  Control("replug");
  d2xx->Close(h);
  Control("hold on");
  char name[] = "Velmar adapter";
  EXPECT_EQ(d2xx->OpenEx(name, kFtOpenByDescription, &h), kFtDeviceNotOpened);
  Control("hold off");
  h = Open(*d2xx);
  Control("drop 1");
  testing::WriteFrame(*d2xx, h, {0xF5, 0x01});
  Control("wait received 1 5000");
  Control("silence on");
  testing::WriteFrame(*d2xx, h, {0xF5, 0x01});
  Control("silence off");
  testing::WriteFrame(*d2xx, h, {0xF5, 0x01});
  Control("report A3 7F");
  EXPECT_EQ(NextFrame(h), (Frame{{0xAF, 0x02, 0x0C, 0x62}, false})) << "only the third is answered";
  EXPECT_EQ(NextFrame(h), (Frame{{0xA3, 0x7F}, false}));

  Control("fault 1 corrupt");
  testing::WriteFrame(*d2xx, h, {0xF5, 0x01});
  EXPECT_EQ(NextFrame(h), (Frame{{}, true}));
  Control("fault 1 late 200");
  Control("fault 2 unplug");
  testing::WriteFrame(*d2xx, h, {0xF5, 0x01});
  EXPECT_EQ(NextFrame(h), (Frame{{0xAF, 0x02, 0x0C, 0x62}, false})) << "late, but it comes";
  testing::WriteFrame(*d2xx, h, {0xF5, 0x01});
  EXPECT_EQ(Control("status"), std::vector<std::string>{"present 0 open 0 mode app version 2.12 device 0x62"});
  Control("boot");
  EXPECT_EQ(Control("mode"), std::vector<std::string>{"boot"});
}

TEST_F(ServerTest, DisconnectFreesTheDeviceForTheNextProgram) {
  Open(*d2xx);
  Control("wait open 5000");
  d2xx.reset();  // the program ends without closing
  Control("wait closed 5000");
  RemoteD2xx next(server.port());
  Open(next);
}

TEST_F(ServerTest, WithoutServerTheDeviceIsAbsent) {
  FtHandle h = Open(*d2xx);
  server.Stop();
  std::uint32_t n = 7;
  EXPECT_EQ(d2xx->GetQueueStatus(h, &n), kFtIoError);
  EXPECT_EQ(d2xx->GetQueueStatus(h, &n), kFtIoError) << "the old handle does not come back";
  n = 7;
  EXPECT_EQ(d2xx->ListDevices(kFtListNumberOnly, &n), kFtOk);
  EXPECT_EQ(n, 0u);
  char name[] = "Velmar adapter";
  EXPECT_EQ(d2xx->OpenEx(name, kFtOpenByDescription, &h), kFtDeviceNotFound);
  std::string error;
  EXPECT_FALSE(control->Command("status", nullptr, &error));
}

TEST_F(ServerTest, StopEndsAControlWaitInProgress) {
  std::thread waiter([this] {
    std::string error;
    EXPECT_FALSE(control->Command("wait received 1 60000", nullptr, &error));
  });
  std::this_thread::sleep_for(100ms);  // let the wait begin; a late start fails the same way
  auto start = std::chrono::steady_clock::now();
  server.Stop();
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "Stop waited for the wait's time-out";
}

TEST_F(ServerTest, LatencyTimerAndReceiveEventOverLoopback) {
  FtHandle h = Open(*d2xx);
  std::uint8_t ms = 0;
  ASSERT_EQ(d2xx->GetLatencyTimer(h, &ms), kFtOk);
  EXPECT_EQ(ms, kLatencyMs);
  EXPECT_EQ(d2xx->SetLatencyTimer(h, 2), kFtOk);
  ASSERT_EQ(d2xx->GetLatencyTimer(h, &ms), kFtOk);
  EXPECT_EQ(ms, 2);
  EXPECT_EQ(adapter.latency_timer(), 2);

  // The waits go over a connection of their own while the calls go on.
  std::unique_ptr<DriverEvent> event = d2xx->MakeEvent();
  ASSERT_EQ(d2xx->SetEventNotification(h, kFtEventRxChar, event.get()), kFtOk);
  for (int round = 0; round < 3; ++round) {
    event->Wait(0);  // whatever was set before the report
    Control("report A3 01");
    EXPECT_TRUE(event->Wait(5000)) << "round " << round;
    EXPECT_EQ(NextFrame(h), (Frame{{0xA3, 0x01}, false}));
  }
  EXPECT_EQ(d2xx->Close(h), kFtOk);
  EXPECT_THAT(Control("calls"), ::testing::IsSupersetOf({"GetLatencyTimer", "SetLatencyTimer 2",
                                                          "SetEventNotification 1"}));
}

TEST(DriverSessionTest, MalformedRequestsGetAnError) {
  VirtualAdapter adapter;
  DriverSession session(adapter);
  for (const char* line : {"", "Bogus 1", "ListDevices", "ListDevices x", "SetBaudRate 1",
                           "SetDataCharacteristics 1 256 0 0", "Write 1 0F0", "Read 1 70000",
                           "GetQueueStatus 1 2", "SetLatencyTimer 1 256", "GetLatencyTimer",
                           "SetEventNotification 1", "WaitRxEvent 1 0 1001", "WaitRxEvent 1 0"}) {
    EXPECT_THAT(session.Handle(line), ::testing::StartsWith("error")) << line;
  }
  EXPECT_EQ(session.Handle("GetQueueStatus 1"), "1");
  EXPECT_THAT(session.Handle("OpenEx 2 Velmar adapter"), ::testing::StartsWith("0 "));
  EXPECT_EQ(session.Handle("Read 1 16"), "0 0");
}

// The program: "port N" on its first line, "shutdown" ends it.
TEST(VelmarSimProgramTest, PrintsPortAndShutsDownOnRequest) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(VELMAR_SIM_PROGRAM, VELMAR_SIM_PROGRAM, "--port", "0", "--version", "3.2", nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string first;
  auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (first.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(out[0], &c, 1) != 1) break;
    first += c;
  }
  close(out[0]);
  unsigned port = 0;
  bool parsed = std::sscanf(first.c_str(), "port %u", &port) == 1;
  bool exited = false;
  if (parsed) {
    RemoteControl control(static_cast<std::uint16_t>(port));
    std::vector<std::string> lines;
    EXPECT_TRUE(control.Command("status", &lines));
    EXPECT_THAT(lines, ElementsAre(HasSubstr("version 3.2")));
    EXPECT_TRUE(control.Command("shutdown"));
    int status = 0;
    while (!exited && std::chrono::steady_clock::now() < deadline + kLimit) {
      exited = waitpid(pid, &status, WNOHANG) == pid;
      if (!exited) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_TRUE(parsed) << "first line: " << first;
}

}  // namespace
}  // namespace velmar::sim
