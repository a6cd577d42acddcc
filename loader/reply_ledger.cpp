#include "loader/reply_ledger.h"

#include <algorithm>

namespace velmar::loader {

void ReplyLedger::Begin() { ++current_; }

void ReplyLedger::Placed(std::uint8_t lead) { awaited_.push_back({lead, current_}); }

void ReplyLedger::Lost() {
  if (!awaited_.empty() && awaited_.back().command == current_) awaited_.pop_back();
}

ReplyLedger::Verdict ReplyLedger::Arrived(std::uint8_t lead) {
  const auto it = std::find_if(awaited_.begin(), awaited_.end(), [lead](const Awaited& a) { return a.lead == lead; });
  if (it == awaited_.end()) return Verdict::kUnasked;
  const bool current = it->command == current_;
  // Everything placed before it that still waits was never answered.
  awaited_.erase(awaited_.begin(), std::next(it));
  return current ? Verdict::kAnswer : Verdict::kLate;
}

bool ReplyLedger::Owes() const {
  return std::any_of(awaited_.begin(), awaited_.end(), [this](const Awaited& a) { return a.command == current_; });
}

void ReplyLedger::ForgetCurrent() {
  awaited_.erase(std::remove_if(awaited_.begin(), awaited_.end(), [this](const Awaited& a) { return a.command == current_; }),
                 awaited_.end());
}

void ReplyLedger::Clear() { awaited_.clear(); }

}  // namespace velmar::loader
