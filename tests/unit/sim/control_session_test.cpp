// The control connection's replies, line for line, without sockets: what a
// script sees for each command, its arguments and its mistakes.
#include "sim/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace velmar::sim {
namespace {

struct Exchange {
  const char* line;
  std::vector<std::string> reply;
  bool shutdown = false;
};

// One script on one adapter, in order: later lines see what earlier ones did.
TEST(ControlSessionTest, EachLineGetsItsExactReply) {
  const std::vector<Exchange> script = {
      {"", {"error empty command"}},
      {"   ", {"error empty command"}},
      {"bogus", {"error unknown command: bogus"}},
      {"bogus  two words", {"error unknown command: bogus  two words"}},
      {"Status", {"error unknown command: Status"}},
      {"status", {"present 1 open 0 mode app version 2.12 device 0x62", "ok"}},
      {"status now", {"error unknown command: status now"}},
      // Payloads: the rest of the line in hexadecimal, spaces allowed.
      {"report", {"error payload must be 1 to 250 bytes"}},
      {"report 0G", {"error bad hex payload"}},
      {"report A1 8", {"error bad hex payload"}},
      {"report A3 7F", {"ok"}},
      {"badframe", {"ok"}},
      {"badframe 0G", {"error bad hex payload"}},
      {"touch 300 1", {"error usage: touch X Y"}},
      {"touch 1", {"error usage: touch X Y"}},
      {"touch", {"error usage: touch X Y"}},
      {"touch 10 20", {"ok"}},
      {"release", {"ok"}},
      {"release 1", {"error unknown command: release 1"}},
      // Switches take "on" or "off"; anything else is not the command.
      {"silence maybe", {"error unknown command: silence maybe"}},
      {"silence", {"error unknown command: silence"}},
      {"hold on off", {"error unknown command: hold on off"}},
      {"silence on", {"ok"}},
      {"silence off", {"ok"}},
      {"hold on", {"ok"}},
      {"hold off", {"ok"}},
      {"pacing off", {"ok"}},
      {"latency off", {"ok"}},
      {"drop 0", {"error usage: drop N (N >= 1)"}},
      {"drop", {"error usage: drop N (N >= 1)"}},
      {"drop 1 2", {"error usage: drop N (N >= 1)"}},
      {"drop 1", {"ok"}},
      {"driverfault cut at 0", {"error usage: driverfault cut|fail|shortread|queue at N | every N (every 0: none)"}},
      {"driverfault burn at 1", {"error usage: driverfault cut|fail|shortread|queue at N | every N (every 0: none)"}},
      {"driverfault cut now 1", {"error usage: driverfault cut|fail|shortread|queue at N | every N (every 0: none)"}},
      {"driverfault cut at", {"error unknown command: driverfault cut at"}},
      {"driverfault cut every 7", {"ok"}},
      {"driverfault fail at 25", {"ok"}},
      {"driverfault shortread every 0", {"ok"}},
      {"driverfault queue at 1", {"ok"}},
      {"driverfault cut every 0", {"ok"}},
      {"badframes", {"bad 0 faulted 0 driverfaults 0", "ok"}},
      {"fault 1", {"error unknown command: fault 1"}},
      {"fault 0 corrupt", {"error usage: fault N unplug|silence|corrupt|late|double|unasked [MS] (N >= 1)"}},
      {"fault 1 burn", {"error usage: fault N unplug|silence|corrupt|late|double|unasked [MS] (N >= 1)"}},
      {"fault 1 late x", {"error usage: fault N unplug|silence|corrupt|late|double|unasked [MS] (N >= 1)"}},
      {"fault 1 late 5 6", {"error usage: fault N unplug|silence|corrupt|late|double|unasked [MS] (N >= 1)"}},
      {"fault 5 late 200", {"ok"}},
      {"fault 9 corrupt", {"ok"}},
      {"version 1", {"error usage: version MAJOR MINOR"}},
      {"version 1 256", {"error usage: version MAJOR MINOR"}},
      {"version 1 5", {"ok"}},
      {"device 256", {"error usage: device CODE"}},
      {"device", {"error usage: device CODE"}},
      {"device 0x43", {"ok"}},
      {"received", {"ok"}},
      {"received all", {"error unknown command: received all"}},
      {"beeps", {"ok"}},
      {"beeps 1", {"error unknown command: beeps 1"}},
      {"calls", {"ok"}},
      {"calls 1", {"error unknown command: calls 1"}},
      {"memory 0x10000 1", {"error usage: memory ADDRESS LENGTH"}},
      {"memory 0x0F", {"error usage: memory ADDRESS LENGTH"}},
      {"memory 0x0F 4", {"FFFFFFFF", "ok"}},
      {"mode", {"app", "ok"}},
      {"mode boot", {"error unknown command: mode boot"}},
      {"status", {"present 1 open 0 mode app version 1.5 device 0x43", "ok"}},
      {"wait", {"error unknown command: wait"}},
      {"wait open", {"error usage: wait open MS | wait closed MS | wait received N MS"}},
      {"wait shut 0", {"error usage: wait open MS | wait closed MS | wait received N MS"}},
      {"wait received 1", {"error usage: wait open MS | wait closed MS | wait received N MS"}},
      {"wait open 0", {"error timeout"}},
      {"wait closed 0", {"ok"}},
      {"wait received 0 0", {"ok"}},
      {"wait received 1 0", {"error timeout"}},
      {"unplug", {"ok"}},
      {"unplug now", {"error unknown command: unplug now"}},
      {"status", {"present 0 open 0 mode app version 1.5 device 0x43", "ok"}},
      {"replug", {"ok"}},
      {"replug 2", {"error unknown command: replug 2"}},
      {"boot 1", {"error unknown command: boot 1"}},
      {"boot", {"ok"}},
      {"mode", {"boot", "ok"}},
      {"clear", {"ok"}},
      {"clear all", {"error unknown command: clear all"}},
      {"shutdown now", {"error unknown command: shutdown now"}},
      {"shutdown", {"ok"}, true},
  };
  VirtualAdapter adapter;
  ControlSession session(adapter);
  for (const Exchange& e : script) {
    ControlReply reply = session.Handle(e.line);
    EXPECT_EQ(reply.lines, e.reply) << '"' << e.line << '"';
    EXPECT_EQ(reply.shutdown, e.shutdown) << '"' << e.line << '"';
  }
}

// A stopping server ends a wait at once, failing.
TEST(ControlSessionTest, CancelEndsAWaitAsATimeout) {
  VirtualAdapter adapter;
  std::atomic<bool> cancel{true};
  ControlSession session(adapter, &cancel);
  EXPECT_EQ(session.Handle("wait received 1 60000").lines, std::vector<std::string>{"error timeout"});
  EXPECT_EQ(session.Handle("wait closed 60000").lines, std::vector<std::string>{"error timeout"});
}

}  // namespace
}  // namespace velmar::sim
