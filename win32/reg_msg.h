// The two registered window messages of the inter-program relay and the
// sending of a relay text. Names and texts are single-byte, as the peer
// program expects them.
#pragma once

#include <windows.h>

#include <string_view>

namespace velmar::win32 {

// "WM_Velmar_Request" and "WM_Velmar_Answer"; every process that registers
// the names gets the same numbers.
UINT RequestMsg();
UINT AnswerMsg();

// Sends WM_COPYDATA to `to` with `from` in wParam: dwData 0, cbData the
// text's length (no terminating zero). Returns when the receiver has handled
// it; a text for no window (0) or a vanished one is lost.
LRESULT SendRelayText(HWND to, HWND from, std::string_view text);

// The text carried by a WM_COPYDATA's lParam.
std::string_view CopyDataText(LPARAM lparam);

}  // namespace velmar::win32
