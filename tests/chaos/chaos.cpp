// velmar-chaos: a seeded random campaign over the tray service, firmware
// loaders and the virtual adapter, each program with its real link thread,
// time running several times faster than real time. Each scenario is a short
// script drawn from its seed (plugs and unplugs, an adapter slow or silent for
// a while, keys and touches at any phase of the poll, device clicks, loaders
// started, cancelled, closed or killed at any step, a second loader, the tray
// service restarted); after it, the invariants are checked. A violation
// prints the seed, the script and what broke; --seed runs that script again.
//
// A run records where each step took effect (how many commands the adapter
// had received then); --replay applies each step at that point again instead
// of at its time, so what the adapter met, and in which of its exchanges,
// comes back whatever the machine's load.
//
//   velmar-chaos [--seconds N] [--seed S [--replay STEP:COMMANDS,...]] [--speed K] [--jobs N] [--verbose]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "link/frame.h"
#include "tests/chaos/script.h"
#include "tests/chaos/world.h"

namespace velmar::chaos {
namespace {

using namespace std::chrono_literals;

// Where a step took effect: its index in the script, and how many commands
// the adapter had received by then.
struct Decision {
  std::size_t step = 0;
  std::uint64_t commands = 0;
};
using Decisions = std::vector<Decision>;

// "3:0,0:12,...": the decisions as --replay takes them.
std::string ReplayText(const Decisions& decisions) {
  std::string text;
  for (const Decision& d : decisions)
    text += (text.empty() ? "" : ",") + std::to_string(d.step) + ":" + std::to_string(d.commands);
  return text;
}

std::optional<Decisions> ParseReplay(const std::string& text) {
  Decisions out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, end - at);
    const std::size_t colon = item.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == item.size() ||
        item.find_first_not_of("0123456789:") != std::string::npos)
      return std::nullopt;
    out.push_back({std::stoul(item.substr(0, colon)), std::stoull(item.substr(colon + 1))});
    at = end + 1;
  }
  return out;
}

struct Options {
  double seconds = 60;
  std::optional<std::uint64_t> seed;
  std::optional<Decisions> replay;
  unsigned speed = 4;
  unsigned jobs = 4;  // worlds side by side
  bool verbose = false;
};

// How long the world waits for what a check looks for, in its own time.
constexpr std::uint32_t kSettleMs = 6000;
constexpr std::uint32_t kLoaderEndMs = 60000;
// The tray service's window may be kept from its messages this long at most.
constexpr std::uint32_t kTrayBlockLimitMs = 1000;

bool WaitUntil(World& w, std::uint32_t ms, const std::function<bool()>& done) {
  const std::uint32_t start = w.Now();
  while (!done()) {
    if (w.Now() - start >= ms) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

const char* OutcomeName(loader::Outcome o) {
  switch (o) {
    case loader::Outcome::kUpdated: return "0 updated";
    case loader::Outcome::kUsage: return "1 usage";
    case loader::Outcome::kNoDevice: return "2 no adapter";
    case loader::Outcome::kNoAnswer: return "3 no answer";
    case loader::Outcome::kWriteFailed: return "4 write failed";
    case loader::Outcome::kCheckFailed: return "5 check failed";
    case loader::Outcome::kVersionNotConfirmed: return "6 version not confirmed";
    case loader::Outcome::kCancelled: return "7 cancelled";
    case loader::Outcome::kNoImage: return "8 no image";
    case loader::Outcome::kNoDriver: return "9 no driver";
  }
  return "?";
}

// ---------------------------------------------------------------- the mailbox

std::string Kind(const Bytes& p) {
  if (p.empty()) return "?";
  switch (p[0]) {
    case 0xF0: return "a beep";
    case 0xF5: return "a poll";
    case 0xFA: return "a device selection";
    default: return "a payload";
  }
}

Bytes Wire(const Bytes& payload) {
  TxFrameBuffer out{};
  const std::size_t n = EncodeFrame(payload.data(), payload.size(), out);
  return Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

// What the tray service placed for the adapter, and what its link thread
// wrote, in the order they met. Every beep and every device selection placed
// must be written, unless a later one of its kind took its place before it
// went out: no poll, and neither of the two, may push it out. A program that
// ended (the tray service restarted) takes what still waited with it.
void CheckMailbox(World& w, TrayProgram& t, bool ended) {
  std::vector<MailboxEvent> events;
  {
    std::lock_guard lock(w.mailbox_mu);
    events = t.mailbox;
  }
  struct Pending {
    Bytes bytes;
    std::uint32_t at = 0;
    std::size_t from = 0;  // where in what went the frame may start
  };
  std::map<std::uint8_t, Pending> pending;  // by command: F0 beep, FA device selection
  // What went on the wire, write after write: a frame the driver took in
  // parts, after the bytes that ended one cut before it, is found whole; a
  // write the driver refused counts whole.
  Bytes went;
  for (const MailboxEvent& e : events) {
    if (!e.write) {
      if (!e.bytes.empty() && (e.bytes[0] == 0xF0 || e.bytes[0] == 0xFA))
        pending[e.bytes[0]] = {e.bytes, e.at, went.size()};
      continue;
    }
    went.insert(went.end(), e.bytes.begin(), e.bytes.end());
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      const Bytes wire = Wire(it->second.bytes);
      if (std::search(went.begin() + static_cast<std::ptrdiff_t>(it->second.from), went.end(), wire.begin(),
                      wire.end()) == went.end())
        continue;
      pending.erase(it);
      break;
    }
  }
  if (ended) return;
  for (const auto& [command, p] : pending)
    w.Violate("a beep or a device selection reaches the wire",
              Kind(p.bytes) + " placed at " + std::to_string(p.at) + " ms was never written");
}

// ---------------------------------------------------------------- loaders

// Whether two loaders ran at the same time; one still running has no end.
bool Overlaps(const LoaderProgram& a, const LoaderProgram& b) {
  const auto end = [](const LoaderProgram& l) { return l.ended ? l.ended_at.load() : UINT32_MAX; };
  return a.started_at < end(b) && b.started_at < end(a);
}

void CheckLoader(World& w, LoaderProgram& l) {
  const std::string who = "loader " + std::to_string(l.hwnd) + " (" + OutcomeName(l.outcome) + ")";
  if (l.killed) return;
  const auto version = w.adapter.version();
  const bool runs_image = version.first == kImageVersion.major && version.second == kImageVersion.minor;
  const bool app = w.adapter.mode() == sim::Mode::kApplication;
  bool alone = true;
  for (auto& other : w.loaders())
    if (other.get() != &l && Overlaps(l, *other)) alone = false;
  if (!alone) return;

  if (l.outcome == loader::Outcome::kUpdated && !runs_image)
    w.Violate("an update reports success only when the adapter runs the image's version",
              who + ": the adapter runs " + std::to_string(version.first) + "." + std::to_string(version.second));

  // After the restart: if the adapter runs the image's version and nothing
  // disturbed it since, the update went through and must say so.
  if (l.reset && runs_image && app && !w.DisturbedBetween(l.reset_at, l.ended_at) &&
      (l.outcome == loader::Outcome::kNoAnswer || l.outcome == loader::Outcome::kVersionNotConfirmed))
    w.Violate("every failure code agrees with the adapter's state",
              who + ": the restarted adapter runs the image's version");

  // An adapter this loader put into its bootloader from its firmware, and
  // never wrote to, is given back running its firmware (unless a fault
  // struck from the moment the loader first asked the adapter what it runs).
  const std::uint32_t asked = l.probe_at != 0 && l.probe_at < l.entry_at ? l.probe_at.load() : l.entry_at.load();
  if (l.entry && l.entered_firmware && l.blocks == 0 && !w.DisturbedBetween(asked, l.ended_at) && !app)
    w.Violate("a loader gives back the firmware it stopped",
              who + ": the adapter ran its firmware, was put into its bootloader, no block was written, and "
                    "it stays in its bootloader");

  // Undisturbed from start to end, a loader updates, or is cancelled.
  if (!w.DisturbedBetween(l.started_at, l.ended_at) && l.outcome != loader::Outcome::kUpdated &&
      l.outcome != loader::Outcome::kCancelled)
    w.Violate("an undisturbed loader updates or is cancelled", who);
}

// ---------------------------------------------------------------- running

class Runner {
 public:
  Runner(const Script& s, unsigned speed, bool verbose, const std::optional<Decisions>& replay)
      : s_(s), w_(speed), verbose_(verbose), replay_(replay) {}
  const Decisions& decisions() const { return decisions_; }

  std::vector<Violation> Run() {
    Prepare();
    Play();
    Finish();
    Check();
    return w_.Violations();
  }
  World& world() { return w_; }

 private:
  void Prepare() {
    // MAP bound to Ctrl+F5, Track > to Page Down; the rest as stored.
    {
      std::lock_guard lock(w_.store_mu);
      w_.store.SetText("MAP_Enable", "1");
      w_.store.SetText("mapKey", "116");
      w_.store.SetText("mapStat", "1");
      w_.store.SetText("FF_Enable", "1");
      w_.store.SetText("FFKey", "34");
      w_.store.SetText("FFStat", "0");
    }
    if (!s_.plugged) w_.Unplug();
    w_.StartTray();
    {
      std::lock_guard lock(w_.store_mu);
      w_.saved = w_.store.values;
    }
    if (s_.plugged) WaitUntil(w_, 3000, [&] { return w_.tray()->LinkOpen(); });
  }

  // Step i of the script, or a copy of it that waited for its trigger.
  void Do(std::size_t i, const Step& step) {
    decisions_.push_back({i, w_.adapter.commands()});
    if (verbose_) std::printf("  %s\n", step.Text().c_str());
    w_.Note(step.What());
    TrayProgram* tray = w_.tray();
    switch (step.op) {
      case Op::kUnplug: w_.Unplug(); break;
      case Op::kReplug: w_.Replug(); break;
      case Op::kSilence: w_.SetSilent(true); break;
      case Op::kSpeak: w_.SetSilent(false); break;
      case Op::kLate:
      case Op::kDouble:
        for (int n = 1; n <= step.a; ++n)
          w_.adapter.FaultAt(static_cast<std::uint32_t>(n), step.op == Op::kLate ? sim::Fault::kLate : sim::Fault::kDouble,
                             static_cast<std::uint32_t>(step.b));
        break;
      case Op::kUnasked:
        w_.adapter.FaultAt(1, sim::Fault::kUnasked, static_cast<std::uint32_t>(step.b));
        break;
      case Op::kKey: {
        static const Bytes keys[] = {{0xA1, 0x84, 0x02}, {0xA1, 0x40, 0x94}, {0xA1, 0x84, 0x04}, {0xA1, 0x40, 0x9A}};
        w_.adapter.SendReport(keys[step.a]);
        break;
      }
      case Op::kTouches:
        touches_.emplace_back([this, step] {
          const std::uint32_t start = w_.Now();
          const std::uint32_t gap = 1000 / static_cast<std::uint32_t>(step.b);
          for (std::uint8_t x = 60; w_.Now() - start < static_cast<std::uint32_t>(step.a) && !stop_; ++x) {
            w_.adapter.SendTouch(x, 0x80);
            w_.clock.Sleep(gap);
          }
          w_.adapter.SendRelease();
        });
        break;
      case Op::kDevice:
        tray->Post("click device", [n = step.a](tray::TrayWindow& f) { f.SelectDevice(n); });
        break;
      case Op::kEdit:
      case Op::kSave: {
        const bool save = step.op == Op::kSave;
        const std::uint8_t code = static_cast<std::uint8_t>(0x41 + (step.at % 26));
        tray->Post(save ? "Сохранить" : "edit", [this, save, code](tray::TrayWindow& f) {
          f.Settings.Keys[1].KeyCode = code;  // DEST, not bound
          if (!save) return;
          f.SaveClick();
          std::lock_guard lock(w_.store_mu);
          w_.saved = w_.store.values;
        });
        break;
      }
      case Op::kLoader:
        started_.resize(std::max<std::size_t>(started_.size(), static_cast<std::size_t>(step.a) + 1), nullptr);
        started_[static_cast<std::size_t>(step.a)] =
            &w_.StartLoader(step.b != 0, s_.seed * 31 + static_cast<std::uint64_t>(step.a));
        break;
      case Op::kAct: {
        LoaderProgram* l = Loader(step.a);
        if (l == nullptr) break;
        switch (step.act) {
          case Act::kUpdate: l->Click(loader::ControlId::kLoadButton); break;
          case Act::kCancel: l->Click(loader::ControlId::kCancelButton); break;
          case Act::kClose: l->CloseBox(); break;
          case Act::kKill:
            // A process killed after it put the adapter into its bootloader,
            // before the restart, may leave it there.
            if (l->entry && !l->reset) w_.may_be_stranded = true;
            l->Kill();
            break;
        }
        break;
      }
      case Op::kDriverFaults:
        w_.SetDriverFaults(static_cast<std::uint32_t>(step.a), static_cast<std::uint32_t>(step.b),
                           static_cast<std::uint32_t>(step.count), step.delay);
        break;
      case Op::kRestartTray: {
        const std::uint32_t from = w_.Now();
        w_.RestartTray();
        w_.Disturbance(from, w_.Now() + 3000);
        break;
      }
    }
  }

  LoaderProgram* Loader(int i) {
    return static_cast<std::size_t>(i) < started_.size() ? started_[static_cast<std::size_t>(i)] : nullptr;
  }

  // Whether an act waiting for its trigger is due now.
  bool Due(Step& step, std::uint32_t now) {
    if (step.trigger == Trigger::kAtTime) return now >= step.at;
    LoaderProgram* l = Loader(step.a);
    if (l == nullptr || l->ended) return l != nullptr;  // nothing left to do
    switch (step.trigger) {
      case Trigger::kOffered:
        if (!l->offered) return false;
        if (step.count == 0) {  // the moment it showed
          step.count = 1;
          step.at = now + step.delay;
        }
        return now >= step.at;
      case Trigger::kBlocks: return l->blocks >= step.count;
      case Trigger::kRestarted: return l->reset;
      case Trigger::kAtTime: break;
    }
    return true;
  }

  void Play() {
    if (replay_) {
      Replay(*replay_);
      return;
    }
    const std::uint32_t t0 = w_.Now();
    struct Waiting {
      std::size_t index;
      Step step;  // its trigger's state
    };
    std::vector<Waiting> waiting;  // acts behind a trigger
    std::size_t next = 0;
    while (next < s_.steps.size() || !waiting.empty()) {
      const std::uint32_t now = w_.Now() - t0;
      while (next < s_.steps.size() && s_.steps[next].at <= now) {
        const std::size_t i = next++;
        const Step& step = s_.steps[i];
        if (step.op == Op::kAct && step.trigger != Trigger::kAtTime)
          waiting.push_back({i, step});
        else
          Do(i, step);
      }
      for (auto it = waiting.begin(); it != waiting.end();) {
        if (Due(it->step, now)) {
          if (LoaderProgram* l = Loader(it->step.a); l && !l->ended) Do(it->index, it->step);
          it = waiting.erase(it);
        } else {
          ++it;
        }
      }
      // A trigger that never comes (the update never began) gives up.
      if (next >= s_.steps.size() && now > s_.length + kLoaderEndMs) break;
      NoteEndedLoaders();
      std::this_thread::sleep_for(1ms);
    }
    while (w_.Now() - t0 < s_.length) std::this_thread::sleep_for(1ms);
  }

  // The steps of a recorded run, each once the adapter has received as many
  // commands as it had when the step took effect then, in the order they
  // took effect; the first step that waits past its time gives the rest up.
  void Replay(const Decisions& decisions) {
    const std::uint32_t t0 = w_.Now();
    for (const Decision& d : decisions) {
      if (d.step >= s_.steps.size()) {
        w_.Note("the replay names no step " + std::to_string(d.step));
        break;
      }
      if (!WaitUntil(w_, kLoaderEndMs, [&] { return w_.adapter.commands() >= d.commands; })) {
        w_.Note("the replay went another way: step " + std::to_string(d.step) + " waited in vain for command " +
                std::to_string(d.commands));
        break;
      }
      const Step& step = s_.steps[d.step];
      if (step.op == Op::kAct) {
        LoaderProgram* l = Loader(step.a);
        if (l == nullptr || l->ended) continue;
      }
      Do(d.step, step);
      NoteEndedLoaders();
    }
    while (w_.Now() - t0 < s_.length) {
      NoteEndedLoaders();
      std::this_thread::sleep_for(1ms);
    }
  }

  // Each loader's end, as it comes: what it leaves the adapter in.
  void NoteEndedLoaders() {
    for (auto& l : w_.loaders()) {
      if (!l->ended || noted_.count(l.get())) continue;
      noted_.insert(l.get());
      w_.Note("loader " + std::to_string(l->hwnd) + " ended: " + OutcomeName(l->outcome) +
              (l->took_over ? ", took over" : "") + ", " + std::to_string(l->blocks) + " blocks, " +
              std::to_string(l->boxes.size()) + " boxes");
      if (l->entry && w_.adapter.mode() == sim::Mode::kBootloader) w_.may_be_stranded = true;
      if (l->reset && !l->killed && w_.adapter.mode() == sim::Mode::kApplication) w_.may_be_stranded = false;
      CheckLoader(w_, *l);
    }
  }

  // Every loader ends: a running update runs to its end; a window still
  // open is closed. The adapter is plugged in and answers.
  void Finish() {
    stop_ = true;
    for (auto& t : touches_) t.join();
    touches_.clear();
    for (auto& l : w_.loaders()) {
      if (l->ended) continue;
      WaitUntil(w_, kLoaderEndMs, [&] { return l->ended || (!l->unattended && !(l->blocks > 0 && !l->reset)); });
      if (!l->ended && !l->unattended) l->CloseBox();
      if (!l->WaitEnded(kLoaderEndMs))
        w_.Violate("every loader ends", "loader " + std::to_string(l->hwnd) + " still runs");
    }
    NoteEndedLoaders();
    w_.SetSilent(false);
    w_.SetDriverFaults(0, 0, 0, 0);
    if (!w_.adapter.present()) w_.Replug();
  }

  void Check() {
    TrayProgram& tray = *w_.tray();
    WaitUntil(w_, kSettleMs, [&] { return tray.LinkOpen() && w_.adapter.open(); });
    if (w_.adapter.mode() == sim::Mode::kBootloader) {
      if (!w_.may_be_stranded)
        w_.Violate("the adapter ends running its firmware",
                   "it is in its bootloader, and no loader was cut short there");
      // An update cut short: the next loader finishes it.
      LoaderProgram& next = w_.StartLoader(true, s_.seed);
      w_.Note("the next loader starts to finish the cut update");
      if (!next.WaitEnded(kLoaderEndMs) || next.outcome != loader::Outcome::kUpdated)
        w_.Violate("the next loader finishes a cut update", std::string("it ended ") + OutcomeName(next.outcome));
      NoteEndedLoaders();
    }
    if (!WaitUntil(w_, kSettleMs, [&] { return tray.LinkOpen() && w_.adapter.open(); }))
      w_.Violate("the adapter ends held by the tray service", "the tray service's link is not open");
    tray.icon = -1;
    if (!WaitUntil(w_, kSettleMs, [&] { return tray.icon == 0; }))
      w_.Violate("the adapter ends held by the tray service", "no version report reached the tray service");
    if (w_.adapter.mode() != sim::Mode::kApplication)
      w_.Violate("the adapter ends running its firmware", "it is in its bootloader");

    if (const std::uint64_t bad = w_.adapter.bad_frames(), faulted = w_.adapter.faulted_frames(); bad != faulted)
      w_.Violate("no frame reaches the adapter broken unless the driver's faults broke it on the line",
                 std::to_string(bad) + " bad frames from the PC, " + std::to_string(faulted) + " of them the faults'");

    std::map<std::string, tray::SettingsStore::Value> stored;
    {
      std::lock_guard lock(w_.store_mu);
      stored = w_.store.values;
    }
    if (stored != w_.saved) w_.Violate("nothing stored changes but by a save", "the settings key differs");
    tray::KeyBinding dest{};
    tray.Ask("look", [&](tray::TrayWindow& f) { dest = f.Settings.Keys[1]; });

    std::vector<TrayProgram*> trays{&tray};
    for (auto& t : w_.old_trays()) trays.push_back(t.get());
    for (TrayProgram* t : trays) {
      CheckMailbox(w_, *t, t != &tray);
      if (t->loop.LongestBlockMs() > kTrayBlockLimitMs)
        w_.Violate("the tray service's window never waits a second",
                   std::to_string(t->loop.LongestBlockMs()) + " ms in " + t->loop.LongestBlockAt());
    }
  }

  const Script& s_;
  World w_;
  const bool verbose_;
  const std::optional<Decisions>& replay_;
  Decisions decisions_;
  std::vector<LoaderProgram*> started_;
  std::vector<std::thread> touches_;
  std::atomic<bool> stop_{false};
  std::set<LoaderProgram*> noted_;
};

void PrintScript(const Script& s) {
  std::printf("script of seed %llu (%s at the start):\n", static_cast<unsigned long long>(s.seed),
              s.plugged ? "plugged in" : "unplugged");
  for (const Step& step : s.steps) std::printf("  %s\n", step.Text().c_str());
}

struct Outcome {
  std::vector<Violation> violations;
  std::vector<std::string> notes;
  Decisions decisions;
};

Outcome RunOne(const Script& script, const Options& o) {
  Runner runner(script, o.speed, o.verbose, o.replay);
  Outcome out;
  out.violations = runner.Run();
  if (!out.violations.empty()) out.notes = runner.world().Notes();
  out.decisions = runner.decisions();
  return out;
}

// Scenarios side by side, each in a world of its own, until the time is up
// or one breaks an invariant.
int Main(const Options& o) {
  std::random_device device;
  const std::uint64_t base = o.seed ? *o.seed : (std::uint64_t{device()} << 32 | device());
  const auto start = std::chrono::steady_clock::now();
  std::mutex mu;
  std::uint64_t next = 0;
  int scenarios = 0;
  std::size_t steps = 0, violated = 0;
  auto worker = [&] {
    for (;;) {
      std::uint64_t seed;
      {
        std::lock_guard lock(mu);
        const bool time_up = std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(o.seconds);
        if (violated != 0 || (o.seed && next > 0) || (!o.seed && time_up)) return;
        seed = base + next++;
        std::printf("scenario of seed %llu begins\n", static_cast<unsigned long long>(seed));
        std::fflush(stdout);
      }
      const Script script = Generate(seed);
      const Outcome out = RunOne(script, o);
      std::lock_guard lock(mu);
      ++scenarios;
      steps += script.steps.size();
      std::printf("scenario of seed %llu: %zu steps, %d loaders: %s\n", static_cast<unsigned long long>(seed),
                  script.steps.size(), script.loaders, out.violations.empty() ? "held" : "VIOLATION");
      if (o.verbose) std::printf("its steps took effect at: --replay %s\n", ReplayText(out.decisions).c_str());
      if (!out.violations.empty()) {
        ++violated;
        std::printf("\nVIOLATION in seed %llu\n", static_cast<unsigned long long>(seed));
        // The same script, each step at the point of the adapter's
        // conversation where it took effect in this run.
        std::printf("replay it: velmar-chaos --seed %llu --speed %u --replay %s\n",
                    static_cast<unsigned long long>(seed), o.speed, ReplayText(out.decisions).c_str());
        for (const Violation& v : out.violations)
          std::printf("  broken: %s: %s\n", v.invariant.c_str(), v.detail.c_str());
        PrintScript(script);
        std::printf("what happened (ms of the world's time):\n");
        for (const std::string& n : out.notes) std::printf("  %s\n", n.c_str());
      }
      std::fflush(stdout);
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < (o.seed ? 1u : o.jobs); ++i) workers.emplace_back(worker);
  for (auto& w : workers) w.join();
  std::printf("%d scenarios, %zu steps, %zu with a violation\n", scenarios, steps, violated);
  return violated == 0 ? 0 : 1;
}

}  // namespace
}  // namespace velmar::chaos

int main(int argc, char** argv) {
  velmar::chaos::Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "velmar-chaos: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--seconds") {
      o.seconds = std::stod(value());
    } else if (arg == "--seed") {
      o.seed = std::stoull(value());
    } else if (arg == "--speed") {
      o.speed = static_cast<unsigned>(std::stoul(value()));
    } else if (arg == "--jobs") {
      o.jobs = std::max(1u, static_cast<unsigned>(std::stoul(value())));
    } else if (arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "--replay") {
      o.replay = velmar::chaos::ParseReplay(value());
      if (!o.replay) {
        std::fprintf(stderr, "velmar-chaos: --replay takes STEP:COMMANDS,... as a violation prints it\n");
        return 2;
      }
    } else {
      std::fprintf(stderr,
                   "usage: velmar-chaos [--seconds N] [--seed S [--replay STEP:COMMANDS,...]] [--speed K] [--jobs N] "
                   "[--verbose]\n");
      return 2;
    }
  }
  if (o.replay && !o.seed) {
    std::fprintf(stderr, "velmar-chaos: --replay goes with the --seed of its run\n");
    return 2;
  }
  return velmar::chaos::Main(o);
}
