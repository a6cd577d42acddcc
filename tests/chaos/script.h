// A scenario of the campaign: a short random script drawn from a seed. The
// same seed gives the same script; the timing of what the programs do with it
// is the machine's, so a run records where in the adapter's conversation each
// step took effect, and a replay applies each at that same point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmar::chaos {

enum class Op {
  kUnplug,
  kReplug,
  kSilence,      // the adapter answers nothing
  kSpeak,        // and answers again
  kLate,         // the next `a` commands are answered `b` ms late
  kDouble,       // the next `a` commands' replies are sent twice, the copy `b` ms after
  kUnasked,      // `b` ms after the next command's reply, one nobody asked for (02 00)
  kKey,          // a: 0 MAP (bound, beeps), 1 Track > (bound), 2 DEST (not bound), 3 a key outside the table
  kTouches,      // a touch held and moved for a ms, b reports a second, then released
  kDevice,       // the user picks device a (1 to 5)
  kEdit,         // the user changes DEST's key and does not save
  kSave,         // the user changes DEST's key and saves
  kLoader,       // loader a starts; b: unattended (/update /quiet)
  kAct,          // loader a: b the act, c the trigger (below)
  kRestartTray,  // "Выход", and the tray service starts again
  // The driver from now on: every a-th write cut part way, every b-th write
  // failing, every count-th read short, every delay-th queue query failing
  // (0: not that fault); all of them 0 to end the faults.
  kDriverFaults,
};

enum class Act { kUpdate, kCancel, kClose, kKill };
enum class Trigger {
  kAtTime,     // at `at`
  kOffered,    // `delay` ms after "Загрузка" shows
  kBlocks,     // once `count` blocks have been placed
  kRestarted,  // once the restart has been placed
};

struct Step {
  std::uint32_t at = 0;  // ms of the world's time from the scenario's start
  Op op = Op::kKey;
  int a = 0, b = 0;
  Act act = Act::kCancel;
  Trigger trigger = Trigger::kAtTime;
  int count = 0;
  std::uint32_t delay = 0;
  std::string What() const;  // what happens
  std::string Text() const;  // when, and what
};

struct Script {
  std::uint64_t seed = 0;
  bool plugged = true;  // the adapter is plugged in when the tray service starts
  std::vector<Step> steps;  // in time order
  std::uint32_t length = 0;
  int loaders = 0;
};

Script Generate(std::uint64_t seed);

}  // namespace velmar::chaos
