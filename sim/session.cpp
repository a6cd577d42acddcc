#include "sim/session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <utility>

#include "sim/protocol.h"

namespace velmar::sim {

namespace {

constexpr std::uint32_t kMaxRead = 65536;

using Words = std::vector<std::string_view>;

// Parses words[first..] as numbers; false unless there are exactly `count`.
bool Numbers(const Words& words, std::size_t first, std::size_t count, std::uint32_t* out) {
  if (words.size() != first + count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!ParseNumber(words[first + i], &out[i])) return false;
  }
  return true;
}

bool Byte(std::uint32_t value) { return value <= 0xFF; }

}  // namespace

DriverSession::~DriverSession() {
  for (std::uint32_t h : handles_) driver_.Close(h);
}

std::string DriverSession::Handle(const std::string& line) {
  Words w = SplitWords(line);
  if (w.empty()) return "error empty request";
  std::string_view cmd = w[0];
  std::uint32_t n[4] = {};
  auto status = [](FtStatus s) { return std::to_string(s); };

  if (cmd == "ListDevices" && Numbers(w, 1, 1, n)) {
    std::uint32_t count = 0;
    FtStatus s = driver_.ListDevices(n[0], &count);
    return s == kFtOk ? status(s) + " " + std::to_string(count) : status(s);
  }
  if (cmd == "OpenEx" && w.size() >= 2 && ParseNumber(w[1], &n[0])) {
    std::uint32_t h = 0;
    FtStatus s = driver_.OpenEx(RestAfterWords(line, 2), n[0], &h);
    if (s != kFtOk) return status(s);
    handles_.insert(h);
    return status(s) + " " + std::to_string(h);
  }
  if (cmd == "SetBaudRate" && Numbers(w, 1, 2, n)) {
    return status(driver_.SetBaudRate(n[0], n[1]));
  }
  if (cmd == "SetDataCharacteristics" && Numbers(w, 1, 4, n) && Byte(n[1]) && Byte(n[2]) &&
      Byte(n[3])) {
    return status(driver_.SetDataCharacteristics(n[0], static_cast<std::uint8_t>(n[1]),
                                                 static_cast<std::uint8_t>(n[2]),
                                                 static_cast<std::uint8_t>(n[3])));
  }
  if (cmd == "SetFlowControl" && Numbers(w, 1, 4, n) && n[1] <= 0xFFFF && Byte(n[2]) &&
      Byte(n[3])) {
    return status(driver_.SetFlowControl(n[0], static_cast<std::uint16_t>(n[1]),
                                         static_cast<std::uint8_t>(n[2]),
                                         static_cast<std::uint8_t>(n[3])));
  }
  if (cmd == "ResetDevice" && Numbers(w, 1, 1, n)) return status(driver_.ResetDevice(n[0]));
  if (cmd == "SetTimeouts" && Numbers(w, 1, 3, n)) {
    return status(driver_.SetTimeouts(n[0], n[1], n[2]));
  }
  if (cmd == "GetQueueStatus" && Numbers(w, 1, 1, n)) {
    std::uint32_t count = 0;
    FtStatus s = driver_.GetQueueStatus(n[0], &count);
    return s == kFtOk ? status(s) + " " + std::to_string(count) : status(s);
  }
  if (cmd == "Read" && Numbers(w, 1, 2, n)) {
    if (n[1] > kMaxRead) return "error read of more than 65536 bytes";
    std::vector<std::uint8_t> buffer(n[1]);
    std::uint32_t got = 0;
    FtStatus s = driver_.Read(n[0], buffer.data(), n[1], &got);
    if (s != kFtOk) return status(s);
    std::string reply = status(s) + " " + std::to_string(got);
    if (got > 0) reply += " " + HexBytes(buffer.data(), got, "");
    return reply;
  }
  if (cmd == "Write" && (w.size() == 2 || w.size() == 3) && ParseNumber(w[1], &n[0])) {
    std::vector<std::uint8_t> data;
    if (w.size() == 3 && !FromHex(w[2], &data)) return "error bad hex data";
    std::uint32_t written = 0;
    FtStatus s = driver_.Write(n[0], data.data(), static_cast<std::uint32_t>(data.size()),
                               &written);
    return s == kFtOk ? status(s) + " " + std::to_string(written) : status(s);
  }
  if (cmd == "Close" && Numbers(w, 1, 1, n)) {
    handles_.erase(n[0]);
    return status(driver_.Close(n[0]));
  }
  if (cmd == "SetLatencyTimer" && Numbers(w, 1, 2, n) && Byte(n[1])) {
    return status(driver_.SetLatencyTimer(n[0], static_cast<std::uint8_t>(n[1])));
  }
  if (cmd == "GetLatencyTimer" && Numbers(w, 1, 1, n)) {
    std::uint8_t ms = 0;
    FtStatus s = driver_.GetLatencyTimer(n[0], &ms);
    return s == kFtOk ? status(s) + " " + std::to_string(ms) : status(s);
  }
  if (cmd == "SetEventNotification" && Numbers(w, 1, 2, n)) {
    return status(driver_.SetEventNotification(n[0], n[1], nullptr));
  }
  if (cmd == "WaitRxEvent" && Numbers(w, 1, 3, n)) {
    if (n[2] > kMaxRxEventWaitMs) return "error wait of more than 1000 ms";
    std::uint32_t arrived = 0;
    FtStatus s = WaitRxEvent(n[0], n[1], n[2], &arrived);
    return s == kFtOk ? status(s) + " " + std::to_string(arrived) : status(s);
  }
  return "error bad request: " + std::string(cmd);
}

FtStatus DriverSession::WaitRxEvent(std::uint32_t h, std::uint32_t seen, std::uint32_t ms,
                                    std::uint32_t* arrived) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(ms);
  for (;;) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    const auto slice = static_cast<std::uint32_t>(std::clamp<long long>(left, 0, 50));
    FtStatus s = driver_.WaitRxEvent(h, seen, slice, arrived);
    if (s != kFtOk || *arrived != seen || slice == 0) return s;
    if (cancel_ != nullptr && *cancel_) return s;
  }
}

namespace {

// One control line being answered: its words and the reply it builds. The
// waits end early, failing, once *cancel becomes true.
struct ControlCall {
  VirtualAdapter& adapter;
  const std::atomic<bool>* cancel;
  std::string_view line;
  Words w;
  ControlReply reply{};

  ControlReply Ok() {
    reply.lines.push_back("ok");
    return std::move(reply);
  }
  ControlReply Fail(const std::string& reason) {
    reply.lines.push_back("error " + reason);
    return std::move(reply);
  }
  ControlReply Unknown() { return Fail("unknown command: " + std::string(line)); }

  // Polls done() in short real-time waits until it holds, the time is up or cancel.
  template <typename Done>
  ControlReply WaitUntil(std::uint32_t ms, Done done) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(ms);
    for (;;) {
      if (cancel != nullptr && *cancel) return Fail("timeout");
      auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
      if (left <= milliseconds(0)) return done(milliseconds(0)) ? Ok() : Fail("timeout");
      if (done(std::min(left, milliseconds(50)))) return Ok();
    }
  }
};

// The rest of the line as hexadecimal bytes, handed to send.
ControlReply SendPayload(ControlCall& c, bool (VirtualAdapter::*send)(const Bytes&), const char* refused) {
  Bytes payload;
  if (!FromHex(RestAfterWords(c.line, 1), &payload)) return c.Fail("bad hex payload");
  if (!(c.adapter.*send)(payload)) return c.Fail(refused);
  return c.Ok();
}

ControlReply Report(ControlCall& c) {
  return SendPayload(c, &VirtualAdapter::SendReport, "payload must be 1 to 250 bytes");
}

ControlReply BadFrame(ControlCall& c) {
  return SendPayload(c, &VirtualAdapter::SendBadFrame, "payload must be at most 250 bytes");
}

ControlReply Touch(ControlCall& c) {
  std::uint32_t n[2] = {};
  if (!Numbers(c.w, 1, 2, n) || !Byte(n[0]) || !Byte(n[1])) return c.Fail("usage: touch X Y");
  c.adapter.SendTouch(static_cast<std::uint8_t>(n[0]), static_cast<std::uint8_t>(n[1]));
  return c.Ok();
}

template <void (VirtualAdapter::*act)()>
ControlReply Act(ControlCall& c) {
  (c.adapter.*act)();
  return c.Ok();
}

// "on" or "off"; any other word makes the line no command.
template <void (VirtualAdapter::*set)(bool)>
ControlReply Switch(ControlCall& c) {
  if (c.w[1] != "on" && c.w[1] != "off") return c.Unknown();
  (c.adapter.*set)(c.w[1] == "on");
  return c.Ok();
}

ControlReply Drop(ControlCall& c) {
  std::uint32_t n = 0;
  if (!Numbers(c.w, 1, 1, &n) || n == 0) return c.Fail("usage: drop N (N >= 1)");
  c.adapter.DropReply(n);
  return c.Ok();
}

ControlReply ScheduleFault(ControlCall& c) {
  static constexpr std::pair<std::string_view, Fault> kFaults[] = {
      {"unplug", Fault::kUnplug}, {"silence", Fault::kSilence},
      {"corrupt", Fault::kCorrupt}, {"late", Fault::kLate},
      {"double", Fault::kDouble}, {"unasked", Fault::kUnasked}};
  const auto* kind = std::find_if(std::begin(kFaults), std::end(kFaults),
                                  [&](const auto& f) { return f.first == c.w[2]; });
  const bool timed = c.w.size() == 4;
  std::uint32_t n[2] = {};
  if (kind == std::end(kFaults) || c.w.size() > 4 || !ParseNumber(c.w[1], &n[0]) || n[0] == 0 ||
      (timed && !ParseNumber(c.w[3], &n[1]))) {
    return c.Fail("usage: fault N unplug|silence|corrupt|late|double|unasked [MS] (N >= 1)");
  }
  c.adapter.FaultAt(n[0], kind->second, timed ? n[1] : 0);
  return c.Ok();
}

ControlReply ScheduleDriverFault(ControlCall& c) {
  const std::optional<DriverFault> kind = DriverFaultNamed(c.w[1]);
  const bool every = c.w[2] == "every";
  std::uint32_t n = 0;
  if (!kind || (!every && c.w[2] != "at") || !ParseNumber(c.w[3], &n) || (!every && n == 0)) {
    return c.Fail("usage: driverfault cut|fail|shortread|queue at N | every N (every 0: none)");
  }
  if (every) {
    c.adapter.DriverFaultEvery(*kind, n);
  } else {
    c.adapter.DriverFaultAt(*kind, n);
  }
  return c.Ok();
}

ControlReply BadFrames(ControlCall& c) {
  c.reply.lines.push_back("bad " + std::to_string(c.adapter.bad_frames()) + " faulted " +
                          std::to_string(c.adapter.faulted_frames()) + " driverfaults " +
                          std::to_string(c.adapter.driver_faults()));
  return c.Ok();
}

ControlReply SetVersion(ControlCall& c) {
  std::uint32_t n[2] = {};
  if (!Numbers(c.w, 1, 2, n) || !Byte(n[0]) || !Byte(n[1])) return c.Fail("usage: version MAJOR MINOR");
  c.adapter.SetVersion(static_cast<std::uint8_t>(n[0]), static_cast<std::uint8_t>(n[1]));
  return c.Ok();
}

ControlReply SetDevice(ControlCall& c) {
  std::uint32_t n = 0;
  if (!Numbers(c.w, 1, 1, &n) || !Byte(n)) return c.Fail("usage: device CODE");
  c.adapter.SetDevice(static_cast<std::uint8_t>(n));
  return c.Ok();
}

ControlReply Received(ControlCall& c) {
  for (const Bytes& p : c.adapter.Received()) c.reply.lines.push_back(HexBytes(p, ""));
  return c.Ok();
}

ControlReply Beeps(ControlCall& c) {
  for (std::uint8_t b : c.adapter.Beeps()) c.reply.lines.push_back(HexBytes(&b, 1, ""));
  return c.Ok();
}

const char* ModeName(const VirtualAdapter& adapter) {
  return adapter.mode() == Mode::kApplication ? "app" : "boot";
}

ControlReply ModeLine(ControlCall& c) {
  c.reply.lines.push_back(ModeName(c.adapter));
  return c.Ok();
}

ControlReply Calls(ControlCall& c) {
  for (const DriverCall& call : c.adapter.Calls()) c.reply.lines.push_back(call.text);
  return c.Ok();
}

ControlReply Memory(ControlCall& c) {
  std::uint32_t n[2] = {};
  if (!Numbers(c.w, 1, 2, n) || n[0] > 0xFFFF || n[1] > kMemorySize) {
    return c.Fail("usage: memory ADDRESS LENGTH");
  }
  c.reply.lines.push_back(HexBytes(c.adapter.Memory(static_cast<std::uint16_t>(n[0]), n[1]), ""));
  return c.Ok();
}

ControlReply Status(ControlCall& c) {
  auto [major, minor] = c.adapter.version();
  char text[160];
  std::snprintf(text, sizeof text, "present %d open %d mode %s version %u.%u device 0x%02X",
                c.adapter.present() ? 1 : 0, c.adapter.open() ? 1 : 0, ModeName(c.adapter), major, minor,
                c.adapter.device());
  c.reply.lines.push_back(text);
  return c.Ok();
}

ControlReply Wait(ControlCall& c) {
  std::uint32_t n[2] = {};
  if ((c.w[1] == "open" || c.w[1] == "closed") && Numbers(c.w, 2, 1, n)) {
    const bool open = c.w[1] == "open";
    return c.WaitUntil(n[0], [&](auto slice) { return c.adapter.WaitOpen(open, slice); });
  }
  if (c.w[1] == "received" && Numbers(c.w, 2, 2, n)) {
    return c.WaitUntil(n[1], [&](auto slice) { return c.adapter.WaitReceived(n[0], slice); });
  }
  return c.Fail("usage: wait open MS | wait closed MS | wait received N MS");
}

ControlReply Shutdown(ControlCall& c) {
  c.reply.shutdown = true;
  return c.Ok();
}

// How many words may follow a command's name. A line with another count is
// not that command: it is answered as an unknown one.
struct Arity {
  std::size_t min;
  std::size_t max;
};
constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);
constexpr Arity kNoWords{0, 0};
constexpr Arity kOneWord{1, 1};
constexpr Arity kAnyWords{0, kUnbounded};  // the handler checks them and says its usage
constexpr Arity AtLeast(std::size_t n) { return {n, kUnbounded}; }

struct ControlCommand {
  std::string_view name;
  Arity arity;
  ControlReply (*handler)(ControlCall&);
};

// The control commands (sim/README.md lists them for the scripts).
constexpr ControlCommand kControlCommands[] = {
    {"report", kAnyWords, Report},
    {"badframe", kAnyWords, BadFrame},
    {"touch", kAnyWords, Touch},
    {"release", kNoWords, Act<&VirtualAdapter::SendRelease>},
    {"unplug", kNoWords, Act<&VirtualAdapter::Unplug>},
    {"replug", kNoWords, Act<&VirtualAdapter::Replug>},
    {"silence", kOneWord, Switch<&VirtualAdapter::SetSilent>},
    {"hold", kOneWord, Switch<&VirtualAdapter::SetHeld>},
    {"pacing", kOneWord, Switch<&VirtualAdapter::SetPacing>},
    {"latency", kOneWord, Switch<&VirtualAdapter::SetLatencyTimer>},
    {"drop", kAnyWords, Drop},
    {"fault", AtLeast(2), ScheduleFault},
    {"driverfault", {3, 3}, ScheduleDriverFault},
    {"badframes", kNoWords, BadFrames},
    {"boot", kNoWords, Act<&VirtualAdapter::EnterBootloader>},
    {"version", kAnyWords, SetVersion},
    {"device", kAnyWords, SetDevice},
    {"received", kNoWords, Received},
    {"beeps", kNoWords, Beeps},
    {"mode", kNoWords, ModeLine},
    {"calls", kNoWords, Calls},
    {"memory", kAnyWords, Memory},
    {"status", kNoWords, Status},
    {"clear", kNoWords, Act<&VirtualAdapter::ClearLogs>},
    {"wait", AtLeast(1), Wait},
    {"shutdown", kNoWords, Shutdown},
};

}  // namespace

ControlReply ControlSession::Handle(const std::string& line) {
  ControlCall c{adapter_, cancel_, line, SplitWords(line)};
  if (c.w.empty()) return c.Fail("empty command");
  const auto* command = std::find_if(std::begin(kControlCommands), std::end(kControlCommands),
                                     [&](const ControlCommand& k) { return k.name == c.w[0]; });
  const std::size_t words = c.w.size() - 1;
  if (command == std::end(kControlCommands) || words < command->arity.min || words > command->arity.max) {
    return c.Unknown();
  }
  return command->handler(c);
}

}  // namespace velmar::sim
