// The notification icon against a stand-in shell: the registration retried
// while the shell does not take it, and bounded; the icon's image kept for a
// later registration; the icon added again after a shell restart.
#include "win32/velmar/tray_icon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar::win32 {
namespace {

struct FakeShell {
  int refuse = 0;  // calls to refuse before the shell takes icons
  std::vector<DWORD> calls;
  std::vector<HICON> icons;
  std::vector<std::wstring> tips;      // the tip of each call that carried one
  std::vector<std::wstring> balloons;  // "title|text" of each call that carried one
  TrayIcon::Notify Notify() {
    return [this](DWORD message, NOTIFYICONDATAW& data) {
      calls.push_back(message);
      icons.push_back(data.hIcon);
      if (data.uFlags & NIF_TIP) tips.push_back(data.szTip);
      if (data.uFlags & NIF_INFO) balloons.push_back(std::wstring(data.szInfoTitle) + L"|" + data.szInfo);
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

TEST(TrayIcon, TheTipAndTheBalloonReachTheShellOnceTheIconIsIn) {
  FakeShell shell;
  shell.refuse = 2;
  TrayIcon icon(nullptr, WM_APP, L"Velmar Interface", shell.Notify());
  icon.Add();
  // Asked for before the shell took the icon: both go with its registration.
  icon.SetTip("Velmar Interface: адаптер не найден");
  icon.ShowBalloon("Velmar Interface", "Не установлен драйвер FTD2XX.DLL");
  EXPECT_TRUE(shell.balloons.empty());
  icon.RetryAdd();
  ASSERT_TRUE(icon.added());
  EXPECT_EQ(shell.tips.back(), L"Velmar Interface: адаптер не найден");
  EXPECT_EQ(shell.balloons, std::vector<std::wstring>{L"Velmar Interface|Не установлен драйвер FTD2XX.DLL"});
  // A changed tip goes at once, the same one not again; a shell restart
  // adds the icon with its tip, and the balloon shown is not shown again.
  shell.calls.clear();
  icon.SetTip("Velmar Interface: адаптер 3.2, CD DISC");
  icon.SetTip("Velmar Interface: адаптер 3.2, CD DISC");
  EXPECT_EQ(shell.calls, std::vector<DWORD>{NIM_MODIFY});
  EXPECT_EQ(shell.tips.back(), L"Velmar Interface: адаптер 3.2, CD DISC");
  icon.Restore();
  EXPECT_EQ(shell.tips.back(), L"Velmar Interface: адаптер 3.2, CD DISC");
  EXPECT_EQ(shell.balloons.size(), 1u);
}

}  // namespace
}  // namespace velmar::win32
