// Which reply answers which command, event by event: a script of commands
// placed, waits run out and replies arriving, and what each reply is taken
// for. The bootloader answers in order, so a reply is always the oldest
// awaited one of its kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/reply_ledger.h"

namespace velmar::loader {
namespace {

using Verdict = ReplyLedger::Verdict;

// "B" begin a command, "P02" place an attempt waiting for 02, "T" its wait
// ran out, "L" its payload was lost, "F" forget what the current command is
// still owed, "C" a new line; "A02" a reply 02 came: its verdict is
// recorded as "answer", "late" or "unasked".
std::vector<std::string> Play(const std::vector<std::string>& script, ReplyLedger& ledger) {
  std::vector<std::string> verdicts;
  for (const std::string& step : script) {
    const auto lead = [&] { return static_cast<std::uint8_t>(std::stoul(step.substr(1), nullptr, 16)); };
    switch (step[0]) {
      case 'B': ledger.Begin(); break;
      case 'P': ledger.Placed(lead()); break;
      case 'L': ledger.Lost(); break;
      case 'F': ledger.ForgetCurrent(); break;
      case 'C': ledger.Clear(); break;
      case 'A':
        switch (ledger.Arrived(lead())) {
          case Verdict::kAnswer: verdicts.push_back("answer"); break;
          case Verdict::kLate: verdicts.push_back("late"); break;
          case Verdict::kUnasked: verdicts.push_back("unasked"); break;
        }
        break;
      default: ADD_FAILURE() << "no step " << step;
    }
  }
  return verdicts;
}

TEST(ReplyLedger, EachReplyIsTakenForTheOldestAwaitedOfItsKind) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> verdicts;
    bool owes;  // the current command is still owed a reply at the end
    std::size_t awaited;
  };
  const Case cases[] = {
      {"answered in time", {"B", "P02", "A02"}, {"answer"}, false, 0},
      {"another command's reply is no answer", {"B", "P01", "A02", "A04", "A01"}, {"unasked", "unasked", "answer"},
       false, 0},
      // Block 10 placed twice; its first reply comes during the second wait,
      // the second right behind: both are block 10's, block 11 gets its own.
      {"a block's reply late past its wait", {"B", "P02", "P02", "A02", "A02", "B", "P02", "A02"},
       {"answer", "answer", "answer"}, false, 0},
      {"what comes after the listening is forgotten",
       {"B", "P02", "P02", "A02", "F", "B", "P02", "A02", "A02"}, {"answer", "answer", "unasked"}, false, 0},
      // Without the listening, the second attempt's reply is owed by the
      // time block 11 waits: it is passed over as late.
      {"a late reply of an earlier command pays off its debt", {"B", "P02", "P02", "A02", "B", "P02", "A02", "A02"},
       {"answer", "late", "answer"}, false, 0},
      // The check's reply proves the block's missing reply will never come.
      {"a later kind's reply settles what was never answered", {"B", "P02", "B", "P01", "A01", "A02"},
       {"answer", "unasked"}, false, 0},
      {"a lost payload is owed nothing", {"B", "P02", "L", "P02", "A02"}, {"answer"}, false, 0},
      {"a new line owes nothing from before", {"B", "P02", "P02", "C", "P02", "A02"}, {"answer"}, false, 0},
      {"an attempt still owed after the answer", {"B", "P00", "P00", "A00"}, {"answer"}, true, 1},
      {"a doubled reply with no command waiting", {"B", "P02", "A02", "A02"}, {"answer", "unasked"}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyLedger ledger;
    EXPECT_EQ(Play(c.script, ledger), c.verdicts);
    EXPECT_EQ(ledger.Owes(), c.owes);
    EXPECT_EQ(ledger.awaited(), c.awaited);
  }
}

}  // namespace
}  // namespace velmar::loader
