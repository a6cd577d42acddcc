#include "win32/widgets.h"

#include "win32/text.h"

#include <commctrl.h>

#include <cstdint>
#include <string>

namespace velmar::win32 {

namespace {

// A container's background: its own brush (a panel's colour) or its class's.
HBRUSH Background(HWND hwnd) {
  if (auto own = reinterpret_cast<HBRUSH>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) return own;
  return reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND));
}

LRESULT CALLBACK ContainerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, Background(hwnd));
      return 1;
    }
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_NOTIFY:
      return SendMessageW(GetAncestor(hwnd, GA_ROOT), msg, wparam, lparam);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      wchar_t cls[16] = {};
      GetClassNameW(reinterpret_cast<HWND>(lparam), cls, 16);
      if (lstrcmpiW(cls, L"Edit") == 0) break;  // read-only edits keep their own look
      HBRUSH brush = Background(hwnd);
      LOGBRUSH lb{};
      GetObjectW(brush, sizeof lb, &lb);
      SetBkColor(reinterpret_cast<HDC>(wparam), lb.lbColor);
      return reinterpret_cast<LRESULT>(brush);
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Whether [at, at + size) lies in committed pages that may be read.
bool Readable(const void* at, std::size_t size) {
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  auto p = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t end = p + size;
  if (p == 0 || end < p) return false;
  while (p < end) {
    MEMORY_BASIC_INFORMATION m{};
    if (VirtualQuery(reinterpret_cast<const void*>(p), &m, sizeof m) != sizeof m) return false;
    if (m.State != MEM_COMMIT || (m.Protect & kReadable) == 0 || (m.Protect & PAGE_GUARD) != 0) return false;
    p = reinterpret_cast<std::uintptr_t>(m.BaseAddress) + m.RegionSize;
  }
  return true;
}

}  // namespace

const NMHDR* NotificationFrom(HWND from, int id, WPARAM wparam, LPARAM lparam, std::size_t size) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
  if (from == nullptr || size < sizeof(NMHDR) || !Readable(hdr, size)) return nullptr;
  const auto own = static_cast<UINT_PTR>(id);
  return hdr->hwndFrom == from && hdr->idFrom == own && wparam == own ? hdr : nullptr;
}

HWND Child(HWND parent, const wchar_t* cls, std::string_view text, DWORD style, int x, int y, int w, int h,
           int id, HFONT font, DWORD ex_style) {
  HWND hwnd = CreateWindowExW(ex_style, cls, Widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                              parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
  if (hwnd != nullptr && font != nullptr) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return hwnd;
}

bool RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HBRUSH background, UINT style) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  wc.lpfnWndProc = proc;
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

bool RegisterContainerClass(HINSTANCE instance, const wchar_t* name, HBRUSH background) {
  return RegisterWindowClass(instance, name, ContainerProc, background);
}

void SetContainerColor(HWND container, HBRUSH brush) {
  SetWindowLongPtrW(container, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(brush));
}

HFONT MakeFont(const wchar_t* face, int height, int weight) {
  LOGFONTW lf{};
  lf.lfHeight = -height;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
  return CreateFontIndirectW(&lf);
}

void AddColumns(HWND list, std::initializer_list<ListColumn> columns) {
  int i = 0;
  for (const ListColumn& c : columns) {
    std::wstring caption = Widen(c.caption);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = c.width;
    column.pszText = caption.data();
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i++), reinterpret_cast<LPARAM>(&column));
  }
}

void AddRow(HWND list, int index, std::initializer_list<std::string_view> texts) {
  int column = 0;
  for (std::string_view text : texts) {
    std::wstring wide = Widen(text);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.iSubItem = column;
    item.pszText = wide.data();
    if (column++ == 0) {
      SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    } else {
      SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    }
  }
}

void SetRowState(HWND list, int index, UINT mask, UINT state) {
  LVITEMW item{};
  item.stateMask = mask;
  item.state = state;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

void FitLastColumn(HWND list) {
  const auto header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  const auto count = header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  if (count <= 0) return;
  RECT client;
  GetClientRect(list, &client);
  int others = 0;
  for (int i = 0; i + 1 < count; ++i) others += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, i, 0));
  const int last = client.right - others;
  if (last > 0 && SendMessageW(list, LVM_GETCOLUMNWIDTH, count - 1, 0) != last) {
    SendMessageW(list, LVM_SETCOLUMNWIDTH, count - 1, MAKELPARAM(last, 0));
  }
}

void FitWholeRows(HWND list) {
  FitLastColumn(list);
  // A row's height, from the first row shown, or from a row put in and
  // taken out again while the list is empty.
  const bool empty = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 0;
  if (empty) {
    wchar_t text[] = L"0";
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.pszText = text;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  const auto top = SendMessageW(list, LVM_GETTOPINDEX, 0, 0);
  RECT row{};
  row.left = LVIR_BOUNDS;
  const bool measured = SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(top), reinterpret_cast<LPARAM>(&row)) != 0;
  if (empty) SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  const int height = row.bottom - row.top;
  if (!measured || height <= 0) return;
  RECT window, client;
  GetWindowRect(list, &window);
  GetClientRect(list, &client);
  // row.top is where the rows begin, under the header.
  const int rows = (client.bottom - row.top) / height;
  if (rows < 1) return;
  const int frame = (window.bottom - window.top) - client.bottom;
  SetWindowPos(list, nullptr, 0, 0, window.right - window.left, frame + row.top + rows * height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  FitLastColumn(list);
}

}  // namespace velmar::win32
