// WM_NOTIFY's pointer as another program may send it: a notification is
// believed only when its header lies in readable memory and names the
// control by handle and ID.
#include "win32/widgets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace velmar::win32 {
namespace {

constexpr int kId = 1951;
const HWND kControl = reinterpret_cast<HWND>(std::uintptr_t{0x1234});
const HWND kOther = reinterpret_cast<HWND>(std::uintptr_t{0x5678});

// Two pages, the first readable and the second only reserved, and a page
// that may not be read.
struct Memory {
  Memory() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    page = info.dwPageSize;
    pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_NOACCESS));
    if (pages != nullptr) VirtualAlloc(pages, page, MEM_COMMIT, PAGE_READWRITE);
    locked = static_cast<char*>(VirtualAlloc(nullptr, page, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
  }
  ~Memory() {
    VirtualFree(pages, 0, MEM_RELEASE);
    VirtualFree(locked, 0, MEM_RELEASE);
  }
  // The header copied to the end of the readable page.
  LPARAM Place(HWND from, UINT_PTR id) const {
    const NMHDR hdr{from, id, 0};
    char* at = pages + page - sizeof hdr;
    std::memcpy(at, &hdr, sizeof hdr);
    return reinterpret_cast<LPARAM>(at);
  }

  char* pages = nullptr;
  char* locked = nullptr;
  std::size_t page = 0;
};

TEST(NotificationFrom, BelievesOnlyReadableHeadersThatNameTheControl) {
  Memory m;
  ASSERT_NE(m.pages, nullptr);
  ASSERT_NE(m.locked, nullptr);
  const LPARAM good = m.Place(kControl, kId);
  EXPECT_EQ(NotificationFrom(kControl, kId, kId, good), reinterpret_cast<const NMHDR*>(good));
  EXPECT_EQ(NotificationFrom(nullptr, kId, kId, good), nullptr) << "no control";
  EXPECT_EQ(NotificationFrom(kControl, kId, kId, good, sizeof(NMHDR) + 1), nullptr)
      << "a larger structure running into a reserved page";

  struct Case {
    const char* what;
    WPARAM wparam;
    LPARAM lparam;  // 0: a header from `from` with `id`, placed at the end of the readable page
    HWND from;
    UINT_PTR id;
  };
  const Case cases[] = {
      {"null", kId, 0, nullptr, 0},
      {"a small number", kId, 0x10, nullptr, 0},
      {"an address whose end wraps around", kId, static_cast<LPARAM>(~std::uintptr_t{0} - 3), nullptr, 0},
      {"a page that may not be read", kId, reinterpret_cast<LPARAM>(m.locked), nullptr, 0},
      {"a page only reserved", kId, reinterpret_cast<LPARAM>(m.pages + m.page), nullptr, 0},
      {"another control's header", kId, 0, kOther, kId},
      {"a header with another ID", kId, 0, kControl, kId + 1},
      {"wParam naming another ID", kId + 1, 0, kControl, kId},
  };
  for (const Case& k : cases) {
    const LPARAM lparam = k.lparam != 0 || k.from == nullptr ? k.lparam : m.Place(k.from, k.id);
    EXPECT_EQ(NotificationFrom(kControl, kId, k.wparam, lparam), nullptr) << k.what;
  }
}

}  // namespace
}  // namespace velmar::win32
