// win-driver COMMAND ARGS...: finds windows by caption and operates them as a
// user would: waits for them, lists and reads their controls, clicks, picks
// tabs, combo box entries and menu items, types keys, answers message boxes.
// Exit code 0 on success; 1 with one line on stderr saying why.
#include <algorithm>
#include <array>
#include <cctype>
#include <cwchar>
#include <initializer_list>
#include <optional>
#include <utility>

#include "tool.h"
// commctrl.h and tlhelp32.h need windows.h (from tool.h) first
#include <commctrl.h>
#include <tlhelp32.h>

#if !defined(__x86_64__)
#error "win-driver runs code in other x86_64 processes (Remote::Call)"
#endif

namespace {

using Args = std::vector<std::string>;
using tool::Die;
using tool::Line;
using tool::NumberArg;
using tool::Widen;

constexpr UINT kReplyMs = 5000;         // how long a window may take to handle a message
constexpr ULONGLONG kWaitMs = 10000;    // default for the commands that wait
constexpr UINT kMenuGetHmenu = 0x01E1;  // MN_GETHMENU: a pop-up menu window's menu

unsigned long long Handle(HWND w) { return reinterpret_cast<unsigned long long>(w); }

// The text for one line of output, UTF-8 with control characters as \xNN.
std::string Shown(std::wstring_view text) { return tool::Printable(tool::Narrow(text), false); }

LRESULT Send(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(w, message, wparam, lparam, SMTO_NORMAL, kReplyMs, &result)) {
    Die("window 0x%llX did not handle message 0x%X within %u ms (error %lu)", Handle(w), message, kReplyMs,
        GetLastError());
  }
  return LRESULT(result);
}

void Post(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!PostMessageW(w, message, wparam, lparam)) {
    Die("cannot post message 0x%X to window 0x%llX (error %lu)", message, Handle(w), GetLastError());
  }
}

// The caption as the system keeps it: no message to a program that may hang.
std::wstring Caption(HWND w) {
  std::wstring text(GetWindowTextLengthW(w) + 1, L'\0');
  text.resize(GetWindowTextW(w, text.data(), int(text.size())));
  return text;
}

// A control's text as its program reports it (an edit's current contents).
std::wstring Text(HWND w) {
  const auto length = size_t(Send(w, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(length + 1, L'\0');
  text.resize(std::min(length, size_t(Send(w, WM_GETTEXT, length + 1, LPARAM(text.data())))));
  return text;
}

std::wstring WithoutAmpersands(std::wstring text) {
  std::erase(text, L'&');
  return text;
}

bool IsClass(HWND w, const wchar_t* name) {
  wchar_t actual[256];
  return GetClassNameW(w, actual, 256) && _wcsicmp(actual, name) == 0;
}

int Id(HWND w) { return GetDlgCtrlID(w); }
HWND Parent(HWND w) { return GetAncestor(w, GA_PARENT); }

BOOL CALLBACK Collect(HWND w, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
  return TRUE;
}

// The top-level windows (parent null) or all descendants of `parent` that
// `keep` accepts, in Z order.
template <class Keep>
std::vector<HWND> Find(HWND parent, Keep keep) {
  std::vector<HWND> all;
  parent ? EnumChildWindows(parent, Collect, LPARAM(&all)) : EnumWindows(Collect, LPARAM(&all));
  std::erase_if(all, [&](HWND w) { return !keep(w); });
  return all;
}

// The top-level windows with that caption, the visible ones first.
std::vector<HWND> TopLevel(const std::string& caption) {
  const std::wstring wanted = Widen(caption);
  auto found = Find(nullptr, [&](HWND w) { return Caption(w) == wanted; });
  std::stable_partition(found.begin(), found.end(), IsWindowVisible);
  return found;
}

HWND Top(const std::string& caption) {
  const auto found = TopLevel(caption);
  if (found.empty()) Die("no window \"%s\"", caption.c_str());
  return found.front();
}

// Polls `done` every 20 ms for at most `ms` milliseconds; true once it held.
template <class Done>
bool Until(ULONGLONG ms, Done done) {
  for (const ULONGLONG end = tool::Now() + ms;; Sleep(20)) {
    if (done()) return true;
    if (tool::Now() >= end) return false;
  }
}

ULONGLONG WaitArg(const Args& a, size_t i) { return a.size() > i ? NumberArg(a[i]) : kWaitMs; }

// id:N (control ID), text:T (exact text) or class:C:K (the K-th descendant
// of class C, from 0; class:C is the first).
HWND Control(HWND top, const std::string& selector) {
  const auto kids = Find(top, [](HWND) { return true; });
  const auto first = [&](auto keep) -> HWND {
    const auto found = std::find_if(kids.begin(), kids.end(), keep);
    return found == kids.end() ? nullptr : *found;
  };
  HWND found = nullptr;
  if (selector.starts_with("id:")) {
    const auto id = NumberArg(selector.substr(3));
    found = first([&](HWND w) { return UINT(Id(w)) == UINT(id); });
  } else if (selector.starts_with("text:")) {
    const std::wstring text = Widen(selector.substr(5));
    found = first([&](HWND w) { return Text(w) == text; });
  } else if (selector.starts_with("class:")) {
    const size_t colon = selector.find(':', 6);
    const std::wstring name = Widen(selector.substr(6, colon - 6));
    auto skip = colon == std::string::npos ? 0 : NumberArg(selector.substr(colon + 1));
    found = first([&](HWND w) { return IsClass(w, name.c_str()) && skip-- == 0; });
  } else {
    Die("a control is id:N, text:T or class:C:K, not %s", selector.c_str());
  }
  if (!found) Die("no control %s in window 0x%llX", selector.c_str(), Handle(top));
  return found;
}

// Memory in the process of another window: for messages whose parameters
// point to data (the system copies the data of standard messages only), and
// for calls into that process, because under Wine menus and fonts are
// readable only from inside the process that owns them.
class Remote {
 public:
  explicit Remote(HWND w) {
    GetWindowThreadProcessId(w, &pid_);
    process_ = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                               PROCESS_VM_READ | PROCESS_VM_WRITE,
                           FALSE, pid_);
    base_ = process_ ? static_cast<char*>(VirtualAllocEx(process_, nullptr, kSize, MEM_COMMIT | MEM_RESERVE,
                                                         PAGE_EXECUTE_READWRITE))
                     : nullptr;
    if (!base_) Die("cannot reach the process of window 0x%llX (error %lu)", Handle(w), GetLastError());
  }
  ~Remote() {
    VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
    CloseHandle(process_);
  }
  Remote(const Remote&) = delete;
  Remote& operator=(const Remote&) = delete;

  // The other process's address of byte `offset` of the data area.
  LPARAM At(size_t offset) const { return LPARAM(base_ + kData + offset); }

  template <class T>
  void Put(size_t offset, const T& value) {
    Copy(WriteProcessMemory(process_, base_ + kData + offset, &value, sizeof value, nullptr));
  }
  template <class T>
  T Get(size_t offset) const {
    T value{};
    Copy(ReadProcessMemory(process_, base_ + kData + offset, &value, sizeof value, nullptr));
    return value;
  }

  // Runs module!function(args) (at most four arguments) on a thread of its
  // own in the other process and returns its result.
  uintptr_t Call(const wchar_t* module, const char* function, std::initializer_list<uintptr_t> args) {
    // push rbx; mov rbx, rcx; sub rsp, 32; mov rcx/rdx/r8/r9, [rbx+8/16/24/32];
    // call [rbx]; mov [rbx+40], rax; add rsp, 32; pop rbx; ret
    static constexpr unsigned char kCode[] = {0x53, 0x48, 0x89, 0xCB, 0x48, 0x83, 0xEC, 0x20, 0x48,
                                              0x8B, 0x4B, 0x08, 0x48, 0x8B, 0x53, 0x10, 0x4C, 0x8B,
                                              0x43, 0x18, 0x4C, 0x8B, 0x4B, 0x20, 0xFF, 0x13, 0x48,
                                              0x89, 0x43, 0x28, 0x48, 0x83, 0xC4, 0x20, 0x5B, 0xC3};
    static_assert(sizeof kCode <= kBlock);
    uintptr_t block[6] = {Address(module, function)};
    std::copy(args.begin(), args.begin() + std::min<size_t>(args.size(), 4), block + 1);
    Copy(WriteProcessMemory(process_, base_, kCode, sizeof kCode, nullptr));
    Copy(WriteProcessMemory(process_, base_ + kBlock, block, sizeof block, nullptr));
    const HANDLE thread =
        CreateRemoteThread(process_, nullptr, 0, LPTHREAD_START_ROUTINE(base_), base_ + kBlock, 0, nullptr);
    if (!thread) Die("cannot start a thread in process %lu (error %lu)", pid_, GetLastError());
    const DWORD waited = WaitForSingleObject(thread, kReplyMs);
    CloseHandle(thread);
    if (waited != WAIT_OBJECT_0) Die("%s did not return in process %lu", function, pid_);
    Copy(ReadProcessMemory(process_, base_ + kBlock, block, sizeof block, nullptr));
    return block[5];
  }

 private:
  static constexpr size_t kSize = 4096, kBlock = 64, kData = 128;

  void Copy(BOOL done) const {
    if (!done) Die("cannot access the memory of process %lu (error %lu)", pid_, GetLastError());
  }

  // The address of module!function over there: the same distance from the
  // base of the module that holds its code as here.
  uintptr_t Address(const wchar_t* module, const char* function) const {
    const HMODULE here = LoadLibraryW(module);
    const auto code = reinterpret_cast<uintptr_t>(here ? GetProcAddress(here, function) : nullptr);
    HMODULE holder = nullptr;
    wchar_t path[MAX_PATH] = L"";
    if (!code ||
        !GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(code), &holder) ||
        !GetModuleFileNameW(holder, path, MAX_PATH)) {
      Die("no function %s in %ls", function, module);
    }
    const wchar_t* name = std::wcsrchr(path, L'\\') ? std::wcsrchr(path, L'\\') + 1 : path;
    const HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid_);
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    uintptr_t there = 0;
    for (BOOL more = modules != INVALID_HANDLE_VALUE && Module32FirstW(modules, &entry); more && !there;
         more = Module32NextW(modules, &entry)) {
      if (_wcsicmp(entry.szModule, name) == 0) there = reinterpret_cast<uintptr_t>(entry.modBaseAddr);
    }
    if (modules != INVALID_HANDLE_VALUE) CloseHandle(modules);
    if (!there) Die("%ls is not loaded in process %lu", name, pid_);
    return there + (code - reinterpret_cast<uintptr_t>(holder));
  }

  DWORD pid_ = 0;
  HANDLE process_ = nullptr;
  char* base_ = nullptr;
};

constexpr size_t kTextAt = 256;  // where in the data area texts are returned
constexpr int kTextMax = 256;    // characters

std::wstring RemoteText(const Remote& remote) {
  auto text = remote.Get<std::array<wchar_t, kTextMax>>(kTextAt);
  text.back() = L'\0';
  return text.data();
}

std::vector<std::wstring> Tabs(Remote& remote, HWND tabs) {
  std::vector<std::wstring> names;
  for (LRESULT i = 0, count = Send(tabs, TCM_GETITEMCOUNT, 0, 0); i < count; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = reinterpret_cast<wchar_t*>(remote.At(kTextAt));
    item.cchTextMax = kTextMax;
    remote.Put(0, item);
    remote.Put(kTextAt, L'\0');
    Send(tabs, TCM_GETITEMW, i, remote.At(0));
    names.push_back(RemoteText(remote));
  }
  return names;
}

// The font a control draws with, as face/height/weight. Under Wine neither
// WM_GETFONT nor a font's description crosses processes: both are asked for
// inside the program.
// The control's font as its program made it; none for the system font, and
// a face without a name when the program's font cannot be read.
std::optional<LOGFONTW> RemoteFont(Remote& remote, HWND w) {
  const uintptr_t font = remote.Call(L"user32.dll", "SendMessageW", {uintptr_t(w), WM_GETFONT, 0, 0});
  if (!font) return std::nullopt;
  if (!remote.Call(L"gdi32.dll", "GetObjectW", {font, sizeof(LOGFONTW), uintptr_t(remote.At(0))})) return LOGFONTW{};
  return remote.Get<LOGFONTW>(0);
}

std::string FontOf(Remote& remote, HWND w) {
  const auto face = RemoteFont(remote, w);
  if (!face) return "system";
  if (face->lfFaceName[0] == L'\0') return "?";
  return tool::Narrow(face->lfFaceName) + "/" + std::to_string(face->lfHeight) + "/" +
         std::to_string(face->lfWeight);
}

// The width of a control's text in its font, measured here with the same
// font, and the width of its client area: "TEXT CLIENT" in pixels.
void TextWidth(const Args& a) {
  const HWND w = Control(Top(a[0]), a[1]);
  Remote remote(w);
  const auto face = RemoteFont(remote, w);
  if (!face || face->lfFaceName[0] == L'\0') Die("cannot read the font of %s", a[1].c_str());
  const HFONT same = CreateFontIndirectW(&*face);
  const std::wstring text = Caption(w);
  HDC dc = GetDC(nullptr);
  const HGDIOBJ was = SelectObject(dc, same);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
  SelectObject(dc, was);
  ReleaseDC(nullptr, dc);
  DeleteObject(same);
  RECT client{};
  GetClientRect(w, &client);
  Line("%ld %ld", size.cx, client.right);
}

// A text as a field of a `controls` line: | as \x7C too.
std::string Field(std::wstring_view text) {
  std::string field;
  for (const char c : Shown(text)) field += c == '|' ? std::string("\\x7C") : std::string(1, c);
  return field;
}

std::string Flags(Remote& remote, HWND w) {
  const LONG style = GetWindowLongW(w, GWL_STYLE);
  std::string flags = style & WS_VISIBLE ? "visible" : "hidden";
  flags += IsWindowEnabled(w) ? ",enabled" : ",disabled";
  const auto range = [](LRESULT pos, long long low, long long high) {
    return ",pos=" + std::to_string(pos) + " range=" + std::to_string(low) + ".." + std::to_string(high);
  };
  if (IsClass(w, L"Button")) {
    const LRESULT check = Send(w, BM_GETCHECK, 0, 0);
    flags += check == BST_CHECKED ? ",checked" : check == BST_INDETERMINATE ? ",indeterminate" : "";
  } else if (IsClass(w, L"Edit") && (style & ES_READONLY)) {
    flags += ",readonly";
  } else if (IsClass(w, L"ComboBox")) {
    flags += ",sel=" + std::to_string(Send(w, CB_GETCURSEL, 0, 0));
  } else if (IsClass(w, L"ScrollBar")) {
    int low = 0, high = 0;
    Send(w, SBM_GETRANGE, WPARAM(&low), LPARAM(&high));
    flags += range(Send(w, SBM_GETPOS, 0, 0), low, high);
  } else if (IsClass(w, L"msctls_progress32")) {
    flags +=
        range(Send(w, PBM_GETPOS, 0, 0), Send(w, PBM_GETRANGE, TRUE, 0), Send(w, PBM_GETRANGE, FALSE, 0));
  } else if (IsClass(w, L"ListBox")) {
    flags += ",extent=" + std::to_string(Send(w, LB_GETHORIZONTALEXTENT, 0, 0));
  } else if (IsClass(w, WC_LISTVIEWW)) {
    const auto header = reinterpret_cast<HWND>(Send(w, LVM_GETHEADER, 0, 0));
    const LRESULT count = header ? Send(header, HDM_GETITEMCOUNT, 0, 0) : 0;
    flags += ",columns=";
    for (LRESULT i = 0; i < count; ++i) {
      flags += (i ? "/" : "") + std::to_string(Send(w, LVM_GETCOLUMNWIDTH, WPARAM(i), 0));
    }
    RECT client{}, head{};
    GetClientRect(w, &client);
    if (header) GetWindowRect(header, &head);
    flags += ",width=" + std::to_string(client.right);
    // How many rows the space under the header holds, with the pixels of a
    // cut row after a +; known once the list has a row to measure.
    if (Send(w, LVM_GETITEMCOUNT, 0, 0) > 0) {
      const auto row = int(HIWORD(Send(w, LVM_APPROXIMATEVIEWRECT, 1, MAKELPARAM(-1, -1))));
      const int body = client.bottom - (head.bottom - head.top);
      if (row > 0) {
        flags += ",rows=" + std::to_string(body / row) + (body % row ? "+" + std::to_string(body % row) + "px" : "");
      }
    }
  } else if (IsClass(w, WC_TABCONTROLW)) {
    std::wstring list;
    const auto names = Tabs(remote, w);
    for (size_t i = 0; i < names.size(); ++i) list += (i ? L"/" : L"") + names[i];
    flags += ",tabs=" + Field(list) + ",cur=" + std::to_string(Send(w, TCM_GETCURSEL, 0, 0));
  }
  return flags + ",font=" + FontOf(remote, w);
}

void Controls(const Args& a) {
  const HWND top = Top(a[0]);
  RECT client{};
  GetClientRect(top, &client);
  Line("WINDOW|%s|%ld,%ld|0x%08lX|0x%08lX", Field(Caption(top)).c_str(), client.right, client.bottom,
       GetWindowLongW(top, GWL_STYLE), GetWindowLongW(top, GWL_EXSTYLE));
  Remote remote(top);
  for (HWND w : Find(top, [](HWND) { return true; })) {
    wchar_t name[256] = L"";
    GetClassNameW(w, name, 256);
    RECT box{};
    GetWindowRect(w, &box);
    POINT origin{box.left, box.top};
    ScreenToClient(Parent(w), &origin);
    Line("%s|%d|%s|%ld,%ld,%ld,%ld|%s", Shown(name).c_str(), Id(w), Field(Text(w)).c_str(), origin.x,
         origin.y, box.right - box.left, box.bottom - box.top, Flags(remote, w).c_str());
  }
}

void Wait(const Args& a, bool visible, bool gone) {
  const ULONGLONG ms = WaitArg(a, 1);
  HWND found = nullptr;
  const bool done = Until(ms, [&] {
    const auto all = TopLevel(a[0]);
    found = all.empty() || (visible && !IsWindowVisible(all.front())) ? nullptr : all.front();
    return gone ? !found : found != nullptr;
  });
  if (!done) Die("window \"%s\" %s after %llu ms", a[0].c_str(), gone ? "still there" : "not there", ms);
  if (!gone) Line("0x%llX", Handle(found));
}

// A user's click on a button, check box or radio button: the notification
// its parent handles; the check state is the program's business.
void Click(const Args& a) {
  const HWND w = Control(Top(a[0]), a[1]);
  Post(Parent(w), WM_COMMAND, MAKEWPARAM(Id(w), BN_CLICKED), LPARAM(w));
}

void Press(HWND button) { Send(button, BM_CLICK, 0, 0); }

void SelectTab(const Args& a) {
  const HWND top = Top(a[0]);
  const HWND tabs = Control(top, "class:SysTabControl32");
  const HWND parent = Parent(tabs);
  Remote remote(tabs);
  const auto names = Tabs(remote, tabs);
  const auto index = std::find(names.begin(), names.end(), Widen(a[1])) - names.begin();
  if (index == LONG_PTR(names.size())) Die("no tab \"%s\"", a[1].c_str());
  // As a click does it: the parent may refuse while the old tab is current.
  // Sent from inside the program: the system carries WM_NOTIFY within a
  // process only.
  const auto notify = [&](UINT code) {
    remote.Put(0, NMHDR{tabs, UINT_PTR(Id(tabs)), code});
    return remote.Call(L"user32.dll", "SendMessageW",
                       {uintptr_t(parent), WM_NOTIFY, uintptr_t(Id(tabs)), uintptr_t(remote.At(0))});
  };
  if (notify(TCN_SELCHANGING)) Die("the program refused to leave the current tab");
  Send(tabs, TCM_SETCURSEL, index, 0);
  notify(TCN_SELCHANGE);
}

void SelectComboEntry(const Args& a) {
  const HWND combo = Control(Top(a[0]), a[1]);
  const auto index = WPARAM(NumberArg(a[2]));
  if (Send(combo, CB_SETCURSEL, index, 0) == CB_ERR && int(index) != -1) Die("no entry %s", a[2].c_str());
  Send(Parent(combo), WM_COMMAND, MAKEWPARAM(Id(combo), CBN_SELCHANGE), LPARAM(combo));
}

// A list's entries: a list box's lines, or a list view's rows with their
// columns two spaces apart.
std::vector<std::wstring> Entries(HWND list) {
  std::vector<std::wstring> entries;
  if (IsClass(list, WC_LISTVIEWW)) {
    const auto header = reinterpret_cast<HWND>(Send(list, LVM_GETHEADER, 0, 0));
    const LRESULT columns = header ? std::max<LRESULT>(Send(header, HDM_GETITEMCOUNT, 0, 0), 1) : 1;
    Remote remote(list);
    for (LRESULT i = 0, count = Send(list, LVM_GETITEMCOUNT, 0, 0); i < count; ++i) {
      std::wstring row;
      for (LRESULT c = 0; c < columns; ++c) {
        LVITEMW item{};
        item.iSubItem = int(c);
        item.pszText = reinterpret_cast<wchar_t*>(remote.At(kTextAt));
        item.cchTextMax = kTextMax;
        remote.Put(0, item);
        remote.Put(kTextAt, L'\0');
        Send(list, LVM_GETITEMTEXTW, WPARAM(i), remote.At(0));
        row += (c ? L"  " : L"") + RemoteText(remote);
      }
      entries.push_back(std::move(row));
    }
    return entries;
  }
  const auto count = Send(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    std::wstring text(size_t(std::max<LRESULT>(Send(list, LB_GETTEXTLEN, WPARAM(i), 0), 0)) + 1, L'\0');
    const LRESULT n = Send(list, LB_GETTEXT, WPARAM(i), LPARAM(text.data()));
    text.resize(n > 0 ? size_t(n) : 0);
    entries.push_back(std::move(text));
  }
  return entries;
}

// The first entry that holds TEXT, picked as a click would: a list box's
// selection, then the notification to its parent; a list view's row
// selected, which notifies its parent itself.
void SelectListEntry(const Args& a) {
  const HWND list = Control(Top(a[0]), a[1]);
  const std::wstring wanted = tool::Widen(a[2]);
  const auto entries = Entries(list);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].find(wanted) == std::wstring::npos) continue;
    if (IsClass(list, WC_LISTVIEWW)) {
      Remote remote(list);
      LVITEMW state{};
      state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      state.state = LVIS_SELECTED | LVIS_FOCUSED;
      remote.Put(0, state);
      Send(list, LVM_SETITEMSTATE, WPARAM(i), remote.At(0));
      return;
    }
    Send(list, LB_SETCURSEL, WPARAM(i), 0);
    Send(Parent(list), WM_COMMAND, MAKEWPARAM(Id(list), LBN_SELCHANGE), LPARAM(list));
    return;
  }
  Die("no entry holds \"%s\"", a[2].c_str());
}

void ListEntries(const Args& a) {
  for (const std::wstring& entry : Entries(Control(Top(a[0]), a[1]))) Line("%s", tool::Narrow(entry).c_str());
}

void Scroll(const Args& a) {
  const HWND bar = Control(Top(a[0]), a[1]);
  const auto pos = NumberArg(a[2]);
  if (pos > 0xFFFF) Die("a scroll position is 0 to 65535");
  const UINT message = GetWindowLongW(bar, GWL_STYLE) & SBS_VERT ? WM_VSCROLL : WM_HSCROLL;
  Send(Parent(bar), message, MAKEWPARAM(SB_THUMBPOSITION, pos), LPARAM(bar));
  Send(Parent(bar), message, MAKEWPARAM(SB_ENDSCROLL, 0), LPARAM(bar));
}

// Keyboard focus and the foreground need the target thread's input state:
// shared for the moment with AttachThreadInput. A control that a click just
// posted to its program enables takes the focus only once that click is
// handled, so this tries again for a while.
void Focus(const Args& a) {
  const HWND top = Top(a[0]);
  const HWND w = Control(top, a[1]);
  const DWORD self = GetCurrentThreadId(), target = GetWindowThreadProcessId(w, nullptr);
  bool foreground = false, focused = false;
  Until(kWaitMs, [&] {
    const bool attached = AttachThreadInput(self, target, TRUE);
    if (IsWindowEnabled(w)) {
      SetForegroundWindow(top);
      SetFocus(w);
    }
    foreground = GetForegroundWindow() == top;
    focused = GetFocus() == w;
    if (attached) AttachThreadInput(self, target, FALSE);
    return foreground && focused;
  });
  if (!IsWindowEnabled(w)) Die("cannot give the keyboard focus to %s: it stays disabled", a[1].c_str());
  if (!foreground) {
    const HWND front = GetForegroundWindow();
    Die("cannot give the keyboard focus to %s: the foreground is 0x%llX \"%s\", not its window", a[1].c_str(),
        Handle(front), front ? Shown(Caption(front)).c_str() : "");
  }
  if (!focused) Die("cannot give the keyboard focus to %s", a[1].c_str());
}

BYTE VirtualKey(std::string name) {
  static constexpr std::pair<std::string_view, BYTE> kNamed[] = {
      {"ctrl", VK_CONTROL},   {"alt", VK_MENU},      {"shift", VK_SHIFT},   {"win", VK_LWIN},
      {"enter", VK_RETURN},   {"esc", VK_ESCAPE},    {"tab", VK_TAB},       {"space", VK_SPACE},
      {"backspace", VK_BACK}, {"insert", VK_INSERT}, {"delete", VK_DELETE}, {"home", VK_HOME},
      {"end", VK_END},        {"pgup", VK_PRIOR},    {"pgdn", VK_NEXT},     {"left", VK_LEFT},
      {"up", VK_UP},          {"right", VK_RIGHT},   {"down", VK_DOWN}};
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [named, vk] : kNamed) {
    if (named == name) return vk;
  }
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    return BYTE(std::toupper(static_cast<unsigned char>(name[0])));
  }
  const auto f = name.starts_with('f') ? tool::Number(name.substr(1)) : std::nullopt;
  if (f && *f >= 1 && *f <= 24) return BYTE(VK_F1 + *f - 1);
  const auto code = name.starts_with("0x") ? tool::Number(name) : std::nullopt;
  if (code && *code >= 1 && *code <= 0xFE) return BYTE(*code);
  Die("unknown key \"%s\"", name.c_str());
}

void Key(BYTE vk, bool up) {
  const bool extended =
      (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE || vk == VK_LWIN;
  keybd_event(vk, BYTE(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)),
              (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0), 0);
  Sleep(30);
}

// Each CHORD is keys joined by +: the keys before the last are held, in order.
void Keys(const Args& a) {
  for (const auto& keys : a) {
    std::vector<BYTE> chord;
    for (size_t start = 0, end; start <= keys.size(); start = end + 1) {
      end = std::min(keys.find('+', start), keys.size());
      chord.push_back(VirtualKey(keys.substr(start, end - start)));
    }
    for (const BYTE vk : chord) Key(vk, false);
    for (auto vk = chord.rbegin(); vk != chord.rend(); ++vk) Key(*vk, true);
  }
}

// A number or the name of a registered message.
UINT MessageArg(const std::string& s) {
  const auto number = tool::Number(s);
  const UINT message = number ? UINT(*number) : RegisterWindowMessageA(s.c_str());
  if (!message) Die("no message %s", s.c_str());
  return message;
}

void PostOrSend(const Args& a, bool send) {
  const HWND w = Top(a[0]);
  const UINT message = MessageArg(a[1]);
  const auto wparam = WPARAM(NumberArg(a[2]));
  const auto lparam = LPARAM(NumberArg(a[3]));
  if (send) {
    Line("%lld", static_cast<long long>(Send(w, message, wparam, lparam)));
  } else {
    Post(w, message, wparam, lparam);
  }
}

HWND WaitForMessageBox(const Args& a, size_t ms_at) {
  const std::wstring title = Widen(a[0]);
  const ULONGLONG ms = WaitArg(a, ms_at);
  std::vector<HWND> boxes;
  if (!Until(ms, [&] {
        boxes = Find(nullptr, [&](HWND w) {
          return IsWindowVisible(w) && IsClass(w, L"#32770") && Caption(w) == title;
        });
        return !boxes.empty();
      })) {
    Line("none");
    Die("no message box \"%s\" within %llu ms", a[0].c_str(), ms);
  }
  return boxes.front();
}

// The message: the static text with ID 0xFFFF, else the longest one.
void MessageBoxText(const Args& a) {
  std::wstring message;
  for (HWND w : Find(WaitForMessageBox(a, 1), [](HWND w) { return IsClass(w, L"Static"); })) {
    const std::wstring text = Text(w);
    if (Id(w) == 0xFFFF) {
      message = text;
      break;
    }
    if (text.size() > message.size()) message = text;
  }
  Line("%s", Shown(message).c_str());
}

void PressMessageBoxButton(const Args& a) {
  const HWND box = WaitForMessageBox(a, 2);
  const std::wstring wanted = WithoutAmpersands(Widen(a[1]));
  const auto buttons =
      Find(box, [&](HWND w) { return IsClass(w, L"Button") && WithoutAmpersands(Text(w)) == wanted; });
  if (buttons.empty()) Die("no button \"%s\" in message box \"%s\"", a[1].c_str(), a[0].c_str());
  Press(buttons.front());
}

// Mouse events at a point of the screen, 30 ms apart. Each carries the point
// itself: under Wine the X pointer may move the cursor back in between.
void MouseAt(POINT at, std::initializer_list<DWORD> buttons) {
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const auto x = DWORD(MulDiv(at.x - left, 65535, width - 1)),
             y = DWORD(MulDiv(at.y - top, 65535, height - 1));
  SetCursorPos(at.x, at.y);
  for (const DWORD button : buttons) {
    Sleep(30);
    mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_MOVE | button, x, y, 0, 0);
  }
}

void LeftClick(POINT at) { MouseAt(at, {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}); }

// The texts of the tooltips the window owns (a notification area's tips for
// its icons), one line per tool: "tip TEXT", or "balloon TEXT" for a balloon.
void Tips(const Args& a) {
  const HWND owner = Top(a[0]);
  const auto tips = Find(nullptr, [owner](HWND w) {
    return IsClass(w, TOOLTIPS_CLASSW) && GetWindow(w, GW_OWNER) == owner;
  });
  if (tips.empty()) return;
  Remote remote(owner);
  for (const HWND tip : tips) {
    const bool balloon = GetWindowLongW(tip, GWL_STYLE) & TTS_BALLOON;
    for (LRESULT i = 0, count = Send(tip, TTM_GETTOOLCOUNT, 0, 0); i < count; ++i) {
      TTTOOLINFOW tool{};
      tool.cbSize = sizeof tool;
      tool.lpszText = reinterpret_cast<wchar_t*>(remote.At(kTextAt));
      remote.Put(0, tool);
      remote.Put(kTextAt, L'\0');
      if (!Send(tip, TTM_ENUMTOOLSW, WPARAM(i), remote.At(0))) continue;
      Line("%s %s", balloon ? "balloon" : "tip", Shown(RemoteText(remote)).c_str());
    }
  }
}

// An open pop-up menu's item, chosen with the mouse at the item's place.
void ChooseMenuItem(const Args& a) {
  const std::wstring wanted = WithoutAmpersands(Widen(a[0]));
  const ULONGLONG ms = WaitArg(a, 1);
  std::vector<HWND> menus;
  const auto open = [] {
    return Find(nullptr, [](HWND w) { return IsWindowVisible(w) && IsClass(w, L"#32768"); });
  };
  if (!Until(ms, [&] { return !(menus = open()).empty(); })) Die("no open menu within %llu ms", ms);
  for (const HWND menu : menus) {
    const auto items = uintptr_t(Send(menu, kMenuGetHmenu, 0, 0));
    Remote remote(menu);
    const auto count = int(remote.Call(L"user32.dll", "GetMenuItemCount", {items}));
    for (int i = 0; i < count; ++i) {
      MENUITEMINFOW item{};
      item.cbSize = sizeof item;
      item.fMask = MIIM_STRING | MIIM_STATE;
      item.dwTypeData = reinterpret_cast<wchar_t*>(remote.At(kTextAt));
      item.cch = kTextMax - 1;
      remote.Put(0, item);
      remote.Put(kTextAt, L'\0');
      if (!remote.Call(L"user32.dll", "GetMenuItemInfoW",
                       {items, uintptr_t(i), TRUE, uintptr_t(remote.At(0))}))
        continue;
      const std::wstring text = RemoteText(remote);
      if (WithoutAmpersands(text.substr(0, text.find(L'\t'))) != wanted) continue;
      if (remote.Get<MENUITEMINFOW>(0).fState & MFS_DISABLED)
        Die("menu item \"%s\" is disabled", a[0].c_str());
      if (!remote.Call(L"user32.dll", "GetMenuItemRect", {0, items, uintptr_t(i), uintptr_t(remote.At(0))})) {
        Die("no place for menu item \"%s\"", a[0].c_str());
      }
      const auto place = remote.Get<RECT>(0);
      // A menu that has only just opened may not track the mouse yet, and a
      // busy machine can lose the click: while it stays open, click again.
      for (int attempt = 0; attempt < 3; ++attempt) {
        LeftClick({(place.left + place.right) / 2, (place.top + place.bottom) / 2});
        if (Until(2000, [&] { return !IsWindowVisible(menu); })) return;
      }
      Die("the menu stayed open after three clicks");
    }
  }
  Die("no menu item \"%s\"", a[0].c_str());
}

struct Command {
  std::string_view usage;  // name, then the arguments: [optional], last... repeated
  void (*run)(const Args&);
};

constexpr Command kCommands[] = {
    {"wait CAPTION [MS]", [](const Args& a) { Wait(a, false, false); }},
    {"wait-visible CAPTION [MS]", [](const Args& a) { Wait(a, true, false); }},
    {"wait-gone CAPTION [MS]", [](const Args& a) { Wait(a, false, true); }},
    {"controls CAPTION", Controls},
    {"text-width CAPTION SELECTOR", TextWidth},
    {"text CAPTION SELECTOR",
     [](const Args& a) { Line("%s", Shown(Text(Control(Top(a[0]), a[1]))).c_str()); }},
    {"click CAPTION SELECTOR", Click},
    {"press CAPTION SELECTOR", [](const Args& a) { Press(Control(Top(a[0]), a[1])); }},
    {"tab CAPTION TAB_TEXT", SelectTab},
    {"combo CAPTION SELECTOR INDEX", SelectComboEntry},
    {"scroll CAPTION SELECTOR POS", Scroll},
    {"list CAPTION SELECTOR TEXT", SelectListEntry},
    {"entries CAPTION SELECTOR", ListEntries},
    {"focus CAPTION SELECTOR", Focus},
    {"keys CHORD...", Keys},
    {"post CAPTION MSG WPARAM LPARAM", [](const Args& a) { PostOrSend(a, false); }},
    {"send CAPTION MSG WPARAM LPARAM", [](const Args& a) { PostOrSend(a, true); }},
    {"close CAPTION", [](const Args& a) { Post(Top(a[0]), WM_CLOSE, 0, 0); }},
    {"msgbox TITLE [MS]", MessageBoxText},
    {"msgbox-press TITLE BUTTON_TEXT [MS]", PressMessageBoxButton},
    {"menu ITEM_TEXT [MS]", ChooseMenuItem},
    {"tips CAPTION", Tips},
    {"hover X Y", [](const Args& a) { MouseAt({LONG(NumberArg(a[0])), LONG(NumberArg(a[1]))}, {0, 0}); }},
    {"cursor",
     [](const Args&) {
       POINT p{};
       GetCursorPos(&p);
       Line("%ld %ld", p.x, p.y);
     }},
    {"count CAPTION", [](const Args& a) { Line("%zu", TopLevel(a[0]).size()); }},
    {"pixel X Y",
     [](const Args& a) {
       HDC screen = GetDC(nullptr);
       const COLORREF c = GetPixel(screen, int(NumberArg(a[0])), int(NumberArg(a[1])));
       ReleaseDC(nullptr, screen);
       Line("%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
     }},
};

// Whether `args` fit the usage line of a command.
bool Fits(std::string_view usage, size_t args) {
  size_t required = 0, allowed = 0;
  for (size_t at = usage.find(' '); at != std::string_view::npos; at = usage.find(' ', at + 1)) {
    const auto word = usage.substr(at + 1, usage.find(' ', at + 1) - at - 1);
    allowed = word.ends_with("...") ? SIZE_MAX : allowed + 1;
    if (!word.starts_with('[')) ++required;
  }
  return args >= required && args <= allowed;
}

}  // namespace

int main() {
  auto args = tool::Start();
  for (const Command& command : kCommands) {
    const auto name = command.usage.substr(0, command.usage.find(' '));
    if (args.empty() || args[0] != name) continue;
    args.erase(args.begin());
    if (!Fits(command.usage, args.size()))
      Die("usage: win-driver %.*s", int(command.usage.size()), command.usage.data());
    command.run(args);
    return 0;
  }
  std::string usage = "usage: win-driver COMMAND ARGS... with COMMAND one of: ";
  for (const Command& command : kCommands)
    usage += std::string(command.usage) + (&command == std::end(kCommands) - 1 ? "" : "; ");
  Die("%s", usage.c_str());
}
