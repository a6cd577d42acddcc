#include "sim/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>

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
    if (got > 0) reply += " " + ToHex(buffer.data(), got);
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

template <typename Done>
bool ControlSession::WaitFor(std::uint32_t ms, Done done) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(ms);
  for (;;) {
    if (cancel_ != nullptr && *cancel_) return false;
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left <= milliseconds(0)) return done(milliseconds(0));
    if (done(std::min(left, milliseconds(50)))) return true;
  }
}

ControlReply ControlSession::Handle(const std::string& line) {
  ControlReply reply;
  Words w = SplitWords(line);
  auto ok = [&reply]() -> ControlReply& {
    reply.lines.push_back("ok");
    return reply;
  };
  auto fail = [&reply](const std::string& reason) -> ControlReply& {
    reply.lines.push_back("error " + reason);
    return reply;
  };
  if (w.empty()) return fail("empty command");
  std::string_view cmd = w[0];
  std::uint32_t n[3] = {};
  // "on" / "off" as the only argument.
  auto onoff = [&w](bool* on) {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return false;
    *on = w[1] == "on";
    return true;
  };
  bool on = false;

  if (cmd == "report" || cmd == "badframe") {
    std::vector<std::uint8_t> payload;
    if (!FromHex(RestAfterWords(line, 1), &payload)) return fail("bad hex payload");
    if (cmd == "report") {
      if (!adapter_.SendReport(payload)) return fail("payload must be 1 to 250 bytes");
    } else if (!adapter_.SendBadFrame(payload)) {
      return fail("payload must be at most 250 bytes");
    }
    return ok();
  }
  if (cmd == "touch") {
    if (!Numbers(w, 1, 2, n) || !Byte(n[0]) || !Byte(n[1])) return fail("usage: touch X Y");
    adapter_.SendTouch(static_cast<std::uint8_t>(n[0]), static_cast<std::uint8_t>(n[1]));
    return ok();
  }
  if (cmd == "release" && w.size() == 1) {
    adapter_.SendRelease();
    return ok();
  }
  if (cmd == "unplug" && w.size() == 1) {
    adapter_.Unplug();
    return ok();
  }
  if (cmd == "replug" && w.size() == 1) {
    adapter_.Replug();
    return ok();
  }
  if (cmd == "silence" && onoff(&on)) {
    adapter_.SetSilent(on);
    return ok();
  }
  if (cmd == "hold" && onoff(&on)) {
    adapter_.SetHeld(on);
    return ok();
  }
  if (cmd == "pacing" && onoff(&on)) {
    adapter_.SetPacing(on);
    return ok();
  }
  if (cmd == "latency" && onoff(&on)) {
    adapter_.SetLatencyTimer(on);
    return ok();
  }
  if (cmd == "drop") {
    if (!Numbers(w, 1, 1, n) || n[0] == 0) return fail("usage: drop N (N >= 1)");
    adapter_.DropReply(n[0]);
    return ok();
  }
  if (cmd == "fault" && w.size() >= 3) {
    static constexpr std::pair<std::string_view, Fault> kFaults[] = {
        {"unplug", Fault::kUnplug}, {"silence", Fault::kSilence},
        {"corrupt", Fault::kCorrupt}, {"late", Fault::kLate}};
    const auto* kind = std::find_if(std::begin(kFaults), std::end(kFaults),
                                    [&](const auto& f) { return f.first == w[2]; });
    const bool timed = w.size() == 4;
    if (kind == std::end(kFaults) || w.size() > 4 || !ParseNumber(w[1], &n[0]) || n[0] == 0 ||
        (timed && !ParseNumber(w[3], &n[1]))) {
      return fail("usage: fault N unplug|silence|corrupt|late [MS] (N >= 1)");
    }
    adapter_.FaultAt(n[0], kind->second, timed ? n[1] : 0);
    return ok();
  }
  if (cmd == "boot" && w.size() == 1) {
    adapter_.EnterBootloader();
    return ok();
  }
  if (cmd == "version") {
    if (!Numbers(w, 1, 2, n) || !Byte(n[0]) || !Byte(n[1])) return fail("usage: version MAJOR MINOR");
    adapter_.SetVersion(static_cast<std::uint8_t>(n[0]), static_cast<std::uint8_t>(n[1]));
    return ok();
  }
  if (cmd == "device") {
    if (!Numbers(w, 1, 1, n) || !Byte(n[0])) return fail("usage: device CODE");
    adapter_.SetDevice(static_cast<std::uint8_t>(n[0]));
    return ok();
  }
  if (cmd == "received" && w.size() == 1) {
    for (const Bytes& p : adapter_.Received()) reply.lines.push_back(ToHex(p));
    return ok();
  }
  if (cmd == "beeps" && w.size() == 1) {
    for (std::uint8_t b : adapter_.Beeps()) reply.lines.push_back(ToHex(&b, 1));
    return ok();
  }
  if (cmd == "mode" && w.size() == 1) {
    reply.lines.push_back(adapter_.mode() == Mode::kApplication ? "app" : "boot");
    return ok();
  }
  if (cmd == "calls" && w.size() == 1) {
    for (const DriverCall& c : adapter_.Calls()) reply.lines.push_back(c.text);
    return ok();
  }
  if (cmd == "memory") {
    if (!Numbers(w, 1, 2, n) || n[0] > 0xFFFF || n[1] > kMemorySize) {
      return fail("usage: memory ADDRESS LENGTH");
    }
    reply.lines.push_back(ToHex(adapter_.Memory(static_cast<std::uint16_t>(n[0]), n[1])));
    return ok();
  }
  if (cmd == "status" && w.size() == 1) {
    auto [major, minor] = adapter_.version();
    char text[160];
    std::snprintf(text, sizeof text, "present %d open %d mode %s version %u.%u device 0x%02X",
                  adapter_.present() ? 1 : 0, adapter_.open() ? 1 : 0,
                  adapter_.mode() == Mode::kApplication ? "app" : "boot", major, minor,
                  adapter_.device());
    reply.lines.push_back(text);
    return ok();
  }
  if (cmd == "clear" && w.size() == 1) {
    adapter_.ClearLogs();
    return ok();
  }
  if (cmd == "wait" && w.size() >= 2) {
    if ((w[1] == "open" || w[1] == "closed") && Numbers(w, 2, 1, n)) {
      bool open = w[1] == "open";
      return WaitFor(n[0], [&](auto slice) { return adapter_.WaitOpen(open, slice); })
                 ? ok()
                 : fail("timeout");
    }
    if (w[1] == "received" && Numbers(w, 2, 2, n)) {
      return WaitFor(n[1], [&](auto slice) { return adapter_.WaitReceived(n[0], slice); })
                 ? ok()
                 : fail("timeout");
    }
    return fail("usage: wait open MS | wait closed MS | wait received N MS");
  }
  if (cmd == "shutdown" && w.size() == 1) {
    reply.shutdown = true;
    return ok();
  }
  return fail("unknown command: " + std::string(line));
}

}  // namespace velmar::sim
