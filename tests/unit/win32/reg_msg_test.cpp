// The relay's registered messages, and the message filter: only an elevated
// process opens it, for exactly the messages its peer sends, and nothing
// breaks where Windows lacks the call.
#include "win32/reg_msg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velmar::win32 {
namespace {

struct Change {
  HWND hwnd;
  UINT message;
  DWORD action;
};
std::vector<Change> changes;

BOOL WINAPI RecordChange(HWND hwnd, UINT message, DWORD action, void*) {
  changes.push_back({hwnd, message, action});
  return TRUE;
}

// The peer registers the same names: the messages are the ones it sends.
TEST(RelayMessages, TheRegisteredNamesStayAsTheyAre) {
  EXPECT_STREQ(kRequestMessageName, "WM_Velmar_Request");
  EXPECT_STREQ(kAnswerMessageName, "WM_Velmar_Answer");
  EXPECT_EQ(RequestMsg(), RegisterWindowMessageA("WM_Velmar_Request"));
  EXPECT_EQ(AnswerMsg(), RegisterWindowMessageA("WM_Velmar_Answer"));
  EXPECT_NE(RequestMsg(), AnswerMsg());
}

TEST(MessageFilter, OpenedOnlyByAnElevatedProcess) {
  const HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x4242});
  struct Case {
    const char* name;
    bool elevated;
    ChangeMessageFilterFn change;
    HWND hwnd;
    std::size_t calls;
  };
  const Case cases[] = {
      {"not elevated: nothing is opened", false, RecordChange, window, 0},
      {"elevated: each message is let through", true, RecordChange, window, 2},
      {"elevated, no window", true, RecordChange, nullptr, 0},
      {"elevated, a Windows without the call", true, nullptr, window, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changes.clear();
    AllowMessagesFromAnyProcess(c.hwnd, {AnswerMsg(), WM_COPYDATA}, c.elevated, c.change);
    ASSERT_EQ(changes.size(), c.calls);
    for (std::size_t i = 0; i < changes.size(); ++i) {
      EXPECT_EQ(changes[i].hwnd, window);
      EXPECT_EQ(changes[i].message, i == 0 ? AnswerMsg() : UINT{WM_COPYDATA});
      EXPECT_EQ(changes[i].action, DWORD{1}) << "MSGFLT_ALLOW";
    }
  }
}

}  // namespace
}  // namespace velmar::win32
