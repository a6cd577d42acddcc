#include "tests/chaos/ui_loop.h"

#include <algorithm>
#include <thread>

namespace velmar::chaos {

namespace {

// One lock for every loop of the campaign (a handful of threads, and none is
// ever held while a handler runs); each loop and each waiting sender has a
// signal of its own.
std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}

}  // namespace

std::uint32_t ScaledClock::TickCount() {
  const auto real = std::chrono::steady_clock::now() - start_;
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(real).count() * speed_ /
                                    1000);
}

void ScaledClock::Sleep(std::uint32_t ms) { std::this_thread::sleep_for(Real(ms)); }

// ---------------------------------------------------------------- timers

LoopTimer::LoopTimer(UiLoop& loop, std::uint32_t interval_ms, std::function<void()> handler)
    : loop_(loop), handler_(std::move(handler)), interval_(interval_ms) {}

void LoopTimer::SetEnabled(bool enabled) {
  std::lock_guard lock(Mu());
  if (enabled && !enabled_) due_ = loop_.clock().TickCount() + interval_;
  enabled_ = enabled;
}

bool LoopTimer::Enabled() const {
  std::lock_guard lock(Mu());
  return enabled_;
}

void LoopTimer::SetInterval(std::uint32_t ms) {
  std::lock_guard lock(Mu());
  interval_ = ms;
  if (enabled_) due_ = loop_.clock().TickCount() + interval_;
}

std::uint32_t LoopTimer::Interval() const {
  std::lock_guard lock(Mu());
  return interval_;
}

// ---------------------------------------------------------------- loop

UiLoop::UiLoop(ScaledClock& clock, std::string name) : clock_(clock), name_(std::move(name)) {}

LoopTimer& UiLoop::AddTimer(std::uint32_t interval_ms, std::function<void()> handler) {
  std::lock_guard lock(Mu());
  timers_.push_back(std::make_unique<LoopTimer>(*this, interval_ms, std::move(handler)));
  return *timers_.back();
}

void UiLoop::Post(std::string what, std::function<void()> fn) {
  auto job = std::make_shared<Job>();
  job->what = std::move(what);
  job->fn = std::move(fn);
  std::lock_guard lock(Mu());
  if (quit_) return;
  posted_.push_back(std::move(job));
  cv_.notify_all();
}

bool UiLoop::Send(std::string what, std::function<void()> fn, std::uint32_t timeout_ms, UiLoop* from) {
  auto job = std::make_shared<Job>();
  job->what = std::move(what);
  job->fn = std::move(fn);
  std::condition_variable own;
  job->waiter = from != nullptr ? &from->cv_ : &own;
  const std::uint32_t start = clock_.TickCount();
  std::unique_lock lock(Mu());
  if (quit_) return false;
  sent_.push_back(job);
  cv_.notify_all();
  for (;;) {
    if (job->state == Job::State::kDone) return true;
    if (job->state == Job::State::kDropped) return false;
    const std::uint32_t waited = clock_.TickCount() - start;
    const bool late = timeout_ms != 0 && waited >= timeout_ms;
    if (late) {
      // Not yet begun: it never runs. Begun: it is not waited for.
      if (job->state == Job::State::kWaiting) {
        job->state = Job::State::kDropped;
        sent_.erase(std::remove(sent_.begin(), sent_.end(), job), sent_.end());
      }
      job->waiter = nullptr;
      return false;
    }
    // The sender handles what is sent to it meanwhile, as a thread waiting
    // in SendMessage does.
    if (from != nullptr && !from->sent_.empty() && !from->quit_) {
      lock.unlock();
      from->RunOneSent();
      lock.lock();
      continue;
    }
    const auto limit = timeout_ms != 0 ? clock_.Real(timeout_ms - waited) : std::chrono::microseconds(20000);
    job->waiter->wait_for(lock, limit);
  }
}

void UiLoop::Wake() {
  std::lock_guard lock(Mu());
  woken_ = true;
  cv_.notify_all();
}

void UiLoop::Quit() {
  std::lock_guard lock(Mu());
  quit_ = true;
  cv_.notify_all();
}

bool UiLoop::Ended() const {
  std::lock_guard lock(Mu());
  return quit_;
}

void UiLoop::RunJob(const std::shared_ptr<Job>& job) {
  const std::string outer = doing_;
  if (depth_ == 0) doing_ = job->what;
  ++depth_;
  job->fn();
  --depth_;
  doing_ = outer;
  std::lock_guard lock(Mu());
  job->state = Job::State::kDone;
  if (job->waiter != nullptr) job->waiter->notify_all();
}

bool UiLoop::RunOneOf(std::deque<std::shared_ptr<Job>>& queue) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(Mu());
    if (quit_ || queue.empty()) return false;
    job = queue.front();
    queue.pop_front();
    job->state = Job::State::kRunning;
  }
  RunJob(job);
  return true;
}

bool UiLoop::RunOneSent() { return RunOneOf(sent_); }
bool UiLoop::RunOnePosted() { return RunOneOf(posted_); }

bool UiLoop::RunOneTimer() {
  std::function<void()> handler;
  {
    std::lock_guard lock(Mu());
    if (quit_) return false;
    const std::uint32_t now = clock_.TickCount();
    for (auto& t : timers_) {
      if (!t->enabled_ || t->interval_ == 0 || static_cast<std::int32_t>(now - t->due_) < 0) continue;
      t->due_ = now + t->interval_;
      handler = t->handler_;
      break;
    }
  }
  if (!handler) return false;
  auto job = std::make_shared<Job>();
  job->what = "timer";
  job->fn = std::move(handler);
  RunJob(job);
  return true;
}

std::uint32_t UiLoop::UntilTimerLocked() const {
  std::uint32_t until = UINT32_MAX;
  const std::uint32_t now = clock_.TickCount();
  for (const auto& t : timers_) {
    if (!t->enabled_ || t->interval_ == 0) continue;
    const std::int32_t left = static_cast<std::int32_t>(t->due_ - now);
    until = std::min(until, left <= 0 ? 0u : static_cast<std::uint32_t>(left));
  }
  return until;
}

void UiLoop::WaitLocked(std::unique_lock<std::mutex>& lock, std::uint32_t ms) {
  if (woken_ || quit_ || !sent_.empty() || !posted_.empty()) return;
  const std::uint32_t until = std::min(ms, UntilTimerLocked());
  if (until == 0) return;
  // A timer enabled meanwhile is seen after a short while at the latest.
  cv_.wait_for(lock, std::min(clock_.Real(until), std::chrono::microseconds(5000)));
}

void UiLoop::Looked() {
  const std::uint32_t now = clock_.TickCount();
  const std::uint32_t gap = now - last_look_;
  last_look_ = now;
  std::lock_guard lock(block_mu_);
  if (gap > longest_) {
    longest_ = gap;
    longest_at_ = doing_;
  }
}

void UiLoop::Run() {
  last_look_ = clock_.TickCount();
  for (;;) {
    Looked();
    if (RunOneSent() || RunOnePosted() || RunOneTimer()) continue;
    std::unique_lock lock(Mu());
    if (quit_) break;
    WaitLocked(lock, UINT32_MAX);
    woken_ = false;
    lock.unlock();
    last_look_ = clock_.TickCount();  // waiting blocks nothing
  }
  // Nothing sent to a closed window is handled; its senders go on.
  std::lock_guard lock(Mu());
  for (auto& job : sent_) {
    job->state = Job::State::kDropped;
    if (job->waiter != nullptr) job->waiter->notify_all();
  }
  sent_.clear();
  posted_.clear();
}

void UiLoop::DispatchWaiting() {
  Looked();
  while (RunOneSent() || RunOnePosted()) {
  }
  while (RunOneTimer()) {
  }
  while (RunOneSent() || RunOnePosted()) {
  }
  Looked();
}

void UiLoop::WaitFor(std::uint32_t ms, const std::function<bool()>& ready) {
  Looked();
  const std::uint32_t start = clock_.TickCount();
  std::unique_lock lock(Mu());
  for (;;) {
    const std::uint32_t waited = clock_.TickCount() - start;
    if (woken_ || quit_ || !sent_.empty() || !posted_.empty() || UntilTimerLocked() == 0 || waited >= ms) break;
    lock.unlock();
    const bool frame = ready();
    lock.lock();
    if (frame) break;
    WaitLocked(lock, ms - waited);
  }
  woken_ = false;
  lock.unlock();
  last_look_ = clock_.TickCount();
}

void UiLoop::RunFor(std::uint32_t ms) {
  const std::uint32_t start = clock_.TickCount();
  for (std::uint32_t waited = 0; waited < ms && !Ended(); waited = clock_.TickCount() - start) {
    Looked();
    if (RunOneSent() || RunOnePosted() || RunOneTimer()) continue;
    std::unique_lock lock(Mu());
    WaitLocked(lock, ms - waited);
    woken_ = false;
    lock.unlock();
    last_look_ = clock_.TickCount();
  }
}

std::uint32_t UiLoop::LongestBlockMs() const {
  std::lock_guard lock(block_mu_);
  return longest_;
}

std::string UiLoop::LongestBlockAt() const {
  std::lock_guard lock(block_mu_);
  return longest_at_;
}

}  // namespace velmar::chaos
