// The pty bridge as programs meet it: what a program wrote before it closed
// the tty belongs to its own session, and an unplug hangs the tty up before
// it returns, however soon the replug follows.
#include "sim/posix/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/unit/sim/sim_test_util.h"

namespace velmar::sim {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/velmar-pty-test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    bridge_ = std::make_unique<PtyBridge>(adapter, folder_ + "/tty");
    ASSERT_TRUE(bridge_->Start()) << bridge_->error();
  }
  void TearDown() override {
    bridge_.reset();
    rmdir(folder_.c_str());
  }
  // The tty, once the bridge has made it (after a replug it makes a new one).
  int OpenTty() const {
    int fd = -1;
    for (int tries = 0; tries < 250; ++tries) {
      if ((fd = open((folder_ + "/tty").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) >= 0) break;
      usleep(20 * 1000);
    }
    return fd;
  }
  static bool Write(int fd, const Bytes& payload) {
    const Bytes wire = testing::PcFrame(payload);
    return write(fd, wire.data(), wire.size()) == static_cast<ssize_t>(wire.size());
  }

  VirtualAdapter adapter;
  std::string folder_;
  std::unique_ptr<PtyBridge> bridge_;
};

TEST_F(PtyTest, WhatAProgramWroteBeforeItClosedTheTtyReachesTheAdapterBeforeTheNextOpen) {
  // Ten runs, each writing and closing at once: however the bridge's thread
  // falls, each payload arrives with no later program holding the tty.
  for (std::uint8_t run = 1; run <= 10; ++run) {
    const int fd = OpenTty();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(Write(fd, {0xF5, run}));
    close(fd);
    ASSERT_TRUE(adapter.WaitReceived(run, 5s)) << "run " << int{run} << "'s payload waits for another program";
  }
  const std::vector<Bytes> received = adapter.Received();
  for (std::uint8_t run = 1; run <= 10; ++run) EXPECT_EQ(received[run - 1], (Bytes{0xF5, run}));
}

TEST_F(PtyTest, AnUnplugHangsTheTtyUpBeforeItReturnsEvenWhenReplugged) {
  for (int round = 0; round < 10; ++round) {
    const int fd = OpenTty();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(adapter.WaitOpen(true, 5s));
    adapter.Unplug();
    adapter.Replug();
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 0), 1) << "round " << round;
    EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0) << "round " << round << ": the old tty still up";
    close(fd);
  }
  // The replugged adapter takes a new program's bytes on its new tty.
  const int fd = OpenTty();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(Write(fd, {0xF5, 0x01}));
  EXPECT_TRUE(adapter.WaitReceived(1, 5s));
  close(fd);
}

}  // namespace
}  // namespace velmar::sim
