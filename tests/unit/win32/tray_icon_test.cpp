// The notification icon against a stand-in shell: the registration retried
// while the shell does not take it, and bounded; the icon's image kept for a
// later registration; the icon added again after a shell restart.
#include "win32/velmar/tray_icon.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmar::win32 {
namespace {

struct FakeShell {
  int refuse = 0;  // calls to refuse before the shell takes icons
  std::vector<DWORD> calls;
  std::vector<HICON> icons;
  TrayIcon::Notify Notify() {
    return [this](DWORD message, NOTIFYICONDATAW& data) {
      calls.push_back(message);
      icons.push_back(data.hIcon);
      if (refuse > 0) {
        --refuse;
        return false;
      }
      return true;
    };
  }
};

TEST(TrayIcon, RegistrationIsRetriedUntilTheShellTakesItThenLeftAlone) {
  FakeShell shell;
  shell.refuse = 6;  // NIM_ADD and NIM_MODIFY refused for three rounds
  TrayIcon icon(nullptr, WM_APP, L"Velmar Interface", shell.Notify());
  EXPECT_FALSE(icon.Add());
  for (int i = 0; i < 5; ++i) icon.RetryAdd();
  EXPECT_TRUE(icon.added());
  EXPECT_EQ(shell.calls.size(), 7u);  // three refused rounds of two, then NIM_ADD
  EXPECT_EQ(shell.calls.back(), static_cast<DWORD>(NIM_ADD));
}

TEST(TrayIcon, RetriesStopAfterTheirBound) {
  FakeShell shell;
  shell.refuse = 1 << 30;
  TrayIcon icon(nullptr, WM_APP, L"Velmar Interface", shell.Notify());
  for (int i = 0; i < TrayIcon::kRetries + 50; ++i) icon.RetryAdd();
  EXPECT_FALSE(icon.added());
  EXPECT_EQ(shell.calls.size(), 2u * TrayIcon::kRetries);
}

TEST(TrayIcon, AnImageSetBeforeTheShellTookTheIconIsTheOneAddedAndARestartAddsItAgain) {
  FakeShell shell;
  shell.refuse = 2;
  TrayIcon icon(nullptr, WM_APP, L"Velmar Interface", shell.Notify());
  icon.Add();
  HICON red = shell.icons.back();
  icon.SetImage(0);  // nothing to modify yet
  EXPECT_EQ(shell.calls.size(), 2u);
  icon.RetryAdd();
  ASSERT_TRUE(icon.added());
  HICON green = shell.icons.back();
  EXPECT_NE(green, red);
  shell.calls.clear();
  icon.Restore();  // "TaskbarCreated"
  EXPECT_EQ(shell.calls, std::vector<DWORD>{NIM_ADD});
  EXPECT_EQ(shell.icons.back(), green);
}

}  // namespace
}  // namespace velmar::win32
