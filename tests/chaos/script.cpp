#include "tests/chaos/script.h"

#include <algorithm>
#include <random>

namespace velmar::chaos {

namespace {

class Draw {
 public:
  explicit Draw(std::uint64_t seed) : rng_(seed) {}
  std::uint32_t U(std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng_);
  }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }

 private:
  std::mt19937_64 rng_;
};

const char* ActName(Act a) {
  switch (a) {
    case Act::kUpdate: return "clicks Загрузка";
    case Act::kCancel: return "clicks Отмена";
    case Act::kClose: return "closes the window";
    case Act::kKill: return "is killed";
  }
  return "?";
}

// A period of driver faults from at for ms. Each kind is drawn on its own; a
// period of 2 or more never meets two calls in a row, so a cut write's rest,
// a short read's retry and a failed query's retry go through. Failing
// writes, which lose their payload, are the rarest.
void DriverFaults(Draw& d, Script& s, std::uint32_t at, std::uint32_t ms) {
  Step on{at, Op::kDriverFaults};
  on.a = d.Chance(0.7) ? static_cast<int>(d.U(2, 9)) : 0;
  on.b = d.Chance(0.3) ? static_cast<int>(d.U(15, 40)) : 0;
  on.count = d.Chance(0.3) ? static_cast<int>(d.U(2, 9)) : 0;
  on.delay = d.Chance(0.3) ? d.U(2, 50) : 0;
  if (on.a == 0 && on.b == 0 && on.count == 0 && on.delay == 0) on.a = 7;
  s.steps.push_back(on);
  s.steps.push_back({at + ms, Op::kDriverFaults});
}

}  // namespace

std::string Step::Text() const { return std::to_string(at) + " ms: " + What(); }

std::string Step::What() const {
  const std::string t;
  switch (op) {
    case Op::kUnplug: return t + "unplug";
    case Op::kReplug: return t + "replug";
    case Op::kSilence: return t + "the adapter falls silent";
    case Op::kSpeak: return t + "the adapter answers again";
    case Op::kLate: return t + "the next " + std::to_string(a) + " commands answered " + std::to_string(b) + " ms late";
    case Op::kDouble:
      return t + "the next " + std::to_string(a) + " commands' replies sent twice, " + std::to_string(b) + " ms apart";
    case Op::kUnasked: return t + "an unasked reply " + std::to_string(b) + " ms after the next command's";
    case Op::kKey: {
      static const char* keys[] = {"MAP (bound, beeps)", "Track > (bound)", "DEST (not bound)", "40 9A (no row)"};
      return t + "key " + keys[a];
    }
    case Op::kTouches:
      return t + "touch held " + std::to_string(a) + " ms, " + std::to_string(b) + " reports a second";
    case Op::kDevice: return t + "the user picks device " + std::to_string(a);
    case Op::kEdit: return t + "the user changes DEST's key, unsaved";
    case Op::kSave: return t + "the user changes DEST's key and saves";
    case Op::kLoader:
      return t + "loader " + std::to_string(a) + " starts" + (b ? " with /update /quiet" : "");
    case Op::kAct: {
      std::string when;
      switch (trigger) {
        case Trigger::kAtTime: when = ""; break;
        case Trigger::kOffered: when = " " + std::to_string(delay) + " ms after Загрузка shows"; break;
        case Trigger::kBlocks: when = " after " + std::to_string(count) + " blocks"; break;
        case Trigger::kRestarted: when = " after the restart"; break;
      }
      return t + "loader " + std::to_string(a) + " " + ActName(act) + when;
    }
    case Op::kRestartTray: return t + "the tray service is ended and started again";
    case Op::kDriverFaults: {
      std::string faults;
      auto one = [&faults](int n, const char* what) {
        if (n != 0) faults += std::string(faults.empty() ? "" : ", ") + "1 " + what + " in " + std::to_string(n);
      };
      one(a, "write cut");
      one(b, "write failing");
      one(count, "read short");
      one(static_cast<int>(delay), "queue query failing");
      return t + (faults.empty() ? "the driver's faults end" : "the driver's faults: " + faults);
    }
  }
  return t;
}

Script Generate(std::uint64_t seed) {
  Draw d(seed);
  Script s;
  s.seed = seed;
  auto add = [&s](Step step) { s.steps.push_back(step); };
  auto fault = [&](Op on, Op off, std::uint32_t at, std::uint32_t ms) {
    add({at, on});
    add({at + ms, off});
  };

  s.plugged = d.Chance(0.9);
  if (!s.plugged) add({d.U(300, 4000), Op::kReplug});

  std::uint32_t t = d.U(1500, 3000);
  s.loaders = static_cast<int>(d.U(1, 3));
  int index = 0;
  for (int i = 0; i < s.loaders; ++i) {
    const std::uint32_t start = t;
    const int me = index++;
    const bool unattended = d.Chance(0.3);
    // The tray service has no version to relay for a while: the adapter is
    // busy, or plugged in just after the loader started.
    if (d.Chance(0.55)) {
      fault(Op::kSilence, Op::kSpeak, start - std::min(start, d.U(0, 600)), d.U(2500, 4800));
    } else if (d.Chance(0.12)) {
      fault(Op::kUnplug, Op::kReplug, start - std::min(start, d.U(0, 300)), d.U(2500, 4500));
    }
    add({start, Op::kLoader, me, unattended ? 1 : 0});
    Step act{start, Op::kAct, me};
    bool kill = unattended ? d.Chance(0.15) : false;
    if (!unattended) {
      const std::uint32_t r = d.U(0, 99);
      if (r < 40) {
        act.act = Act::kUpdate;
        act.trigger = Trigger::kOffered;
        act.delay = d.U(0, 1500);
      } else if (r < 75) {
        act.act = Act::kCancel;
        act.trigger = Trigger::kOffered;
        act.delay = d.U(0, 1500);
      } else if (r < 85) {
        act.act = Act::kClose;
        act.at = start + d.U(0, 9000);
      } else {
        kill = true;
      }
      if (!kill) add(act);
    }
    if (kill) {
      act.act = Act::kKill;
      switch (d.U(0, 3)) {
        case 0: act.at = start + d.U(0, 300); break;     // before the answer
        case 1: act.at = start + d.U(3000, 5500); break;  // during the take-over
        case 2:
          act.trigger = Trigger::kBlocks;
          act.count = static_cast<int>(d.U(1, 110));
          break;
        default: act.trigger = Trigger::kRestarted; break;
      }
      add(act);
    }
    // The user touches the screen while the update runs.
    if (d.Chance(0.5)) add({start + d.U(3000, 6000), Op::kTouches, static_cast<int>(d.U(6000, 14000)),
                            static_cast<int>(d.U(20, 100))});
    // The adapter answers out of time while the update runs: a little late,
    // or past the command's wait; twice; or unasked.
    if (d.Chance(0.2)) add({start + d.U(0, 8000), Op::kLate, static_cast<int>(d.U(1, 3)),
                            static_cast<int>(d.Chance(0.5) ? d.U(30, 400) : d.U(1100, 2800))});
    if (d.Chance(0.15)) add({start + d.U(2000, 12000), Op::kDouble, static_cast<int>(d.U(1, 3)),
                             static_cast<int>(d.U(0, 400))});
    if (d.Chance(0.15)) add({start + d.U(2000, 12000), Op::kUnasked, 1, static_cast<int>(d.U(0, 400))});
    // The driver cuts, fails, reads short now and then while the update runs.
    if (d.Chance(0.35)) DriverFaults(d, s, start - std::min(start, d.U(0, 600)), d.U(4000, 15000));
    // Now and then a second loader while this one runs.
    if (d.Chance(0.1)) {
      const int other = index++;
      const std::uint32_t at = start + d.U(500, 8000);
      add({at, Op::kLoader, other, 0});
      Step second{at, Op::kAct, other};
      second.act = d.Chance(0.5) ? Act::kCancel : Act::kClose;
      second.trigger = second.act == Act::kCancel ? Trigger::kOffered : Trigger::kAtTime;
      second.delay = d.U(0, 1000);
      second.at = at + d.U(0, 6000);
      add(second);
    }
    t = start + d.U(9000, 16000);
  }
  s.loaders = index;

  // Mostly MAP, which beeps; the others now and then.
  for (std::uint32_t n = d.U(4, 10); n > 0; --n) {
    const std::uint32_t r = d.U(0, 99);
    add({d.U(0, t), Op::kKey, r < 55 ? 0 : r < 75 ? 1 : r < 88 ? 2 : 3});
  }
  for (std::uint32_t n = d.U(0, 3); n > 0; --n) add({d.U(0, t), Op::kDevice, static_cast<int>(d.U(1, 5))});
  for (std::uint32_t n = d.U(0, 2); n > 0; --n)
    add({d.U(0, t), Op::kTouches, static_cast<int>(d.U(300, 4000)), static_cast<int>(d.U(20, 100))});
  for (std::uint32_t n = d.U(0, 2); n > 0; --n) add({d.U(0, t), Op::kEdit});
  if (d.Chance(0.5)) add({d.U(0, t), Op::kSave});
  if (d.Chance(0.15)) fault(Op::kUnplug, Op::kReplug, d.U(0, t), d.U(200, 2000));
  if (d.Chance(0.1)) add({d.U(2000, t), Op::kRestartTray});
  if (d.Chance(0.2)) DriverFaults(d, s, d.U(0, t), d.U(1000, 8000));

  std::stable_sort(s.steps.begin(), s.steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
  s.length = t + 2000;
  return s;
}

}  // namespace velmar::chaos
