// A user-interface thread's message queue, as a window's thread has it:
// posted messages, sent messages (the sender waits, and a sender that is a
// user-interface thread itself goes on handling what is sent to it while it
// waits), timers that fire when nothing else is waiting, and a bounded wait
// that a link thread can end. Each program of the campaign runs one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/clock.h"
#include "loader/ports.h"
#include "tray/ports.h"

namespace velmar::chaos {

class UiLoop;

// Real time, `speed` times faster.
class ScaledClock final : public Clock {
 public:
  explicit ScaledClock(unsigned speed) : speed_(speed) {}
  std::uint32_t TickCount() override;
  void Sleep(std::uint32_t ms) override;
  // How long ms of this clock last in real time.
  std::chrono::microseconds Real(std::uint32_t ms) const {
    return std::chrono::microseconds(std::uint64_t{ms} * 1000 / speed_);
  }

 private:
  const unsigned speed_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A window timer: fires on the loop's thread once its interval has passed,
// and only when no message waits. Both programs' timer ports.
class LoopTimer final : public tray::TimerPort, public loader::TimerPort {
 public:
  LoopTimer(UiLoop& loop, std::uint32_t interval_ms, std::function<void()> handler);
  void SetEnabled(bool enabled) override;
  bool Enabled() const override;
  void SetInterval(std::uint32_t ms) override;
  std::uint32_t Interval() const override;

 private:
  friend class UiLoop;
  UiLoop& loop_;
  std::function<void()> handler_;
  bool enabled_ = false;
  std::uint32_t interval_;
  std::uint32_t due_ = 0;
};

class UiLoop {
 public:
  UiLoop(ScaledClock& clock, std::string name);
  UiLoop(const UiLoop&) = delete;
  UiLoop& operator=(const UiLoop&) = delete;

  // --- any thread
  void Post(std::string what, std::function<void()> fn);
  // Runs fn on the loop's thread and waits until it has run. `from` is the
  // loop of a sending user-interface thread, which handles what is sent to it
  // meanwhile; null for another thread. timeout_ms 0 waits without limit.
  // False when fn did not run in time (it is then dropped if it had not
  // started) or the loop has ended.
  bool Send(std::string what, std::function<void()> fn, std::uint32_t timeout_ms, UiLoop* from);
  // Ends WaitFor early (the link thread has a frame).
  void Wake();
  // Run returns once the handler running now has returned; nothing sent or
  // posted runs any more.
  void Quit();
  bool Ended() const;

  // --- the loop's thread
  // Handles messages and timers until Quit.
  void Run();
  // Everything waiting now: sent, posted, due timers.
  void DispatchWaiting();
  // Until ready() holds, a message waits, or ms have passed.
  void WaitFor(std::uint32_t ms, const std::function<bool()>& ready);
  // A modal loop (a message box the user reads for ms): everything, for ms.
  void RunFor(std::uint32_t ms);
  // A timer of this loop, disabled until enabled.
  LoopTimer& AddTimer(std::uint32_t interval_ms, std::function<void()> handler);

  // The longest the thread went without looking at its queue, in ms of the
  // clock, and what it was doing then.
  std::uint32_t LongestBlockMs() const;
  std::string LongestBlockAt() const;

  ScaledClock& clock() { return clock_; }

 private:
  struct Job {
    std::string what;
    std::function<void()> fn;
    enum class State { kWaiting, kRunning, kDone, kDropped } state = State::kWaiting;
    std::condition_variable* waiter = nullptr;  // told when it is done or dropped
  };
  // Runs the first job of the queue, if any; true if it did. Called unlocked.
  bool RunOneOf(std::deque<std::shared_ptr<Job>>& queue);
  bool RunOneSent();
  bool RunOnePosted();
  bool RunOneTimer();
  void RunJob(const std::shared_ptr<Job>& job);
  // A moment the thread looks at its queue.
  void Looked();
  // With the lock held: waits until something is sent or posted, the next
  // timer is due, the loop is woken or ended, or at most ms have passed.
  void WaitLocked(std::unique_lock<std::mutex>& lock, std::uint32_t ms);
  // With the lock held: the ms until the next timer is due (0: one is due).
  std::uint32_t UntilTimerLocked() const;

  ScaledClock& clock_;
  const std::string name_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Job>> sent_;
  std::deque<std::shared_ptr<Job>> posted_;
  std::vector<std::unique_ptr<LoopTimer>> timers_;
  bool quit_ = false;
  bool woken_ = false;
  int depth_ = 0;  // nesting of handlers on the loop's thread

  // Loop thread only.
  std::uint32_t last_look_ = 0;
  std::string doing_ = "start";
  std::uint32_t longest_ = 0;
  std::string longest_at_;
  mutable std::mutex block_mu_;
};

}  // namespace velmar::chaos
