// What the adapter, the peer program and a user meet of the link, exactly as
// they meet it: the description the adapter is opened by, the serial line it
// is set to, the fixed relay texts and commands, and the trace's environment
// variable. A rename in the code must never change one of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "link/d2xx.h"
#include "link/line_settings.h"
#include "link/relay_text.h"
#include "link/trace_file.h"
#include "tests/unit/outside_names.h"

namespace velmar {
namespace {

TEST(OutsideNames, TheTextsThePeersMeetStayAsTheyAre) {
  const testing::OutsideName<std::string_view> names[] = {
      {"the adapter's description", kAdapterDescription, "Velmar adapter"},
      {"environment: the trace file", kTraceVariable, "VELMAR_TRACE"},
      {"relay: ask for the version", relay::kAskVersion, "02B1"},
      {"relay: let the adapter go", relay::kReleaseAdapter, "03B000"},
      {"relay: take the adapter back", relay::kReclaimAdapter, "03B001"},
      {"relay: the adapter opened", relay::kLinkOpened, "03A501"},
      {"relay: the adapter closed", relay::kLinkClosed, "03A500"},
      {"relay: the release argument", relay::kRelease, "00"},
      {"relay: the reclaim argument", relay::kReclaim, "01"},
  };
  testing::ExpectOutsideNames(names);
  EXPECT_EQ(std::wstring_view(kTraceVariableWide), L"VELMAR_TRACE");
}

TEST(OutsideNames, TheNumbersTheAdapterAndThePeersMeetStayAsTheyAre) {
  const testing::OutsideName<std::uint32_t> names[] = {
      {"line: baud rate", line::kBaudRate, 19200},
      {"line: data bits", line::kWordLength, 8},
      {"line: stop bits (FT_STOP_BITS_1)", line::kStopBits, 0},
      {"line: parity (FT_PARITY_NONE)", line::kParity, 0},
      {"line: flow control (FT_FLOW_NONE)", line::kFlowControl, 0},
      {"line: XON", line::kXon, 0x11},
      {"line: XOFF", line::kXoff, 0x13},
      {"open by description (FT_OPEN_BY_DESCRIPTION)", kFtOpenByDescription, 2},
      {"list the number only (FT_LIST_NUMBER_ONLY)", kFtListNumberOnly, 0x80000000u},
      {"event on received bytes (FT_EVENT_RXCHAR)", kFtEventRxChar, 1},
      {"relay command: the beep", relay::kBeep, 0xF0},
      {"relay command: the link enabled", relay::kLinkEnabled, 0xB0},
      {"relay command: the version request", relay::kVersionRequest, 0xB1},
      {"relay command: the link's state", relay::kLinkState, 0xA5},
  };
  testing::ExpectOutsideNames(names);
}

}  // namespace
}  // namespace velmar
