// Which reply answers which command, for a stop-and-wait bootloader whose
// replies carry no address: it takes its commands one at a time, in the
// order they reach it, and answers each it takes once, in that order. A
// reply can come after its command's wait ran out, even after the command
// was placed again: it is then still on its way while the next attempt
// waits, and must not be taken for that attempt's reply, nor the attempt's
// own reply for the next command's.
//
// The ledger keeps, oldest first, the reply each placed payload still
// waits for. A reply that comes is the one owed to the oldest payload
// waiting for a reply that starts so; since the replies come in order,
// every payload placed before that one whose reply has not come was never
// answered (it broke on the line, or its reply did), and is forgotten.
//
// The attempts of one command carry the same payload, and their replies say
// the same: the first of them to come answers the command. The replies of
// its other attempts are still owed; the loader listens for them before it
// places the next command (they come right behind, the bootloader having
// taken those attempts already) and forgets what has not come by then. So
// no reply of an earlier command ever answers a later one.
//
// What it cannot tell apart: a reply sent twice, or sent unasked, that
// comes while a command waits for one of its kind. Such a reply answers the
// command, whose own reply then comes unasked (a block is then taken as
// written a little early: the bootloader still writes the blocks in order
// before it checks them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace velmar::loader {

class ReplyLedger {
 public:
  enum class Verdict {
    kAnswer,   // a reply to the current command
    kLate,     // a reply owed to an earlier command: passed over
    kUnasked,  // no payload waits for a reply of its kind: passed over
  };

  // A new command: its attempts follow.
  void Begin();
  // An attempt of the current command was placed, waiting for a reply that
  // starts with lead.
  void Placed(std::uint8_t lead);
  // The last attempt placed never reached the adapter: nothing answers it.
  void Lost();
  // A reply starting with lead came.
  Verdict Arrived(std::uint8_t lead);
  // Replies still owed to the current command's attempts.
  bool Owes() const;
  // What the current command is still owed will not come.
  void ForgetCurrent();
  // A new line (the adapter was opened again): nothing owed from before comes.
  void Clear();
  // Replies awaited: owed to earlier commands, and to the current one.
  std::size_t awaited() const { return awaited_.size(); }

 private:
  struct Awaited {
    std::uint8_t lead;
    std::uint64_t command;
  };
  std::deque<Awaited> awaited_;  // oldest first
  std::uint64_t current_ = 0;
};

}  // namespace velmar::loader
