// The two registered window messages of the inter-program relay and the
// sending of a relay text. Names and texts are single-byte, as the peer
// program expects them.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace velmar::win32 {

// The registered messages' names; every process that registers a name gets
// the same number.
inline constexpr char kRequestMessageName[] = "WM_Velmar_Request";
inline constexpr char kAnswerMessageName[] = "WM_Velmar_Answer";
UINT RequestMsg();
UINT AnswerMsg();

// How long a relay text waits for its receiver, in milliseconds.
inline constexpr UINT kRelaySendTimeoutMs = 500;

// Sends WM_COPYDATA to `to` with `from` in wParam: dwData 0, cbData the
// text's length (no terminating zero). Returns the receiver's result once it
// has handled the text, or nothing when the text was not delivered: no
// window (0), one that no longer exists, or one that does not answer within
// kRelaySendTimeoutMs (at once when the system already takes it for hung).
std::optional<LRESULT> SendRelayText(HWND to, HWND from, std::string_view text);

// True when this process runs elevated: its token says so.
bool ProcessIsElevated();

// ChangeWindowMessageFilterEx, where Windows has it (7 and later).
using ChangeMessageFilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
ChangeMessageFilterFn ChangeMessageFilter();

// Lets these messages reach `hwnd` from programs of lower integrity. Only an
// elevated process needs that (Windows' message filter would hold a peer
// that is not elevated back); any other process receives them anyway and
// opens no door to programs of low integrity, so nothing is changed unless
// `elevated`. Nothing either where the filter call is missing.
void AllowMessagesFromAnyProcess(HWND hwnd, std::initializer_list<UINT> messages,
                                 bool elevated = ProcessIsElevated(),
                                 ChangeMessageFilterFn change = ChangeMessageFilter());

// The text carried by a WM_COPYDATA's lParam.
std::string_view CopyDataText(LPARAM lparam);

}  // namespace velmar::win32
