// The settings file: the 38 values round trip through the same load and save
// as the registry, in their section, beside what else the file holds.
#include "linux/ini_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tray/settings.h"

namespace velmar::linux_port {
namespace {

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/velmar-ini-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    path_ = dir_ + "/velmar/velmar.ini";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string File() {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_, path_;
};

TEST_F(IniTest, TheSettingsRoundTripInTheirSectionAndTheRestIsKept) {
  std::filesystem::create_directories(dir_ + "/velmar");
  std::ofstream(path_) << "; my notes\n[Linux]\nMonitors=0,0,800,480\n";
  IniStore store(path_);
  tray::TraySettings s;
  s.Keys[0] = {1, 3, 0x74};
  s.Keys[9] = {1, 7, 0xFF};
  s.XRez = 700.0 / 210;
  s.YRez = -2;
  s.XError = -17;
  s.MCount = 1;
  s.RB_Enable = 1;
  s.RBTime = 5;
  ASSERT_EQ(tray::SaveSettings(store, tray::kSettingsKeyPath, s), std::nullopt);
  const std::string file = File();
  EXPECT_EQ(file.rfind("; my notes\n[Linux]\nMonitors=0,0,800,480\n[Software\\Kelvane\\Velmar Adapter]\n", 0), 0u)
      << file;
  EXPECT_NE(file.find("\nmapKey=116\n"), std::string::npos);
  EXPECT_NE(file.find("\nXRez=3.33333333333333\n"), std::string::npos) << file;
  std::size_t values = 0;
  for (const std::string& name : tray::SettingNames())
    if (file.find("\n" + name + "=") != std::string::npos) ++values;
  EXPECT_EQ(values, tray::SettingNames().size());
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  tray::TraySettings loaded;
  IniStore again(path_);
  ASSERT_EQ(tray::LoadSettings(again, tray::kSettingsKeyPath, loaded), std::nullopt);
  EXPECT_EQ(loaded.Keys, s.Keys);
  EXPECT_DOUBLE_EQ(loaded.XRez, 3.3333);  // four decimals, as from the registry
  EXPECT_EQ(loaded.XError, -17);
  EXPECT_EQ(loaded.RBTime, 5);
  EXPECT_EQ(IniStore::ReadValue(path_, "Linux", "Monitors"), "0,0,800,480");
}

TEST_F(IniTest, ValuesAreTakenAsWrittenAndAMissingFileIsEmpty) {
  IniStore store(path_);
  ASSERT_TRUE(store.OpenKey("K"));
  EXPECT_EQ(store.Read("a").kind, tray::SettingsStore::Kind::kMissing);
  store.CloseKey();
  std::filesystem::create_directories(dir_ + "/velmar");
  std::ofstream(path_) << "[K]\r\na= F5\r\n b =CTRL+ F5\n[L]\na=other\nnoequals\n";
  ASSERT_TRUE(store.OpenKey("K"));
  EXPECT_EQ(store.Read("a").text, " F5");
  EXPECT_EQ(store.Read("b").text, "CTRL+ F5");
  EXPECT_EQ(store.Read("noequals").kind, tray::SettingsStore::Kind::kMissing);
  ASSERT_TRUE(store.Write("a", "1"));
  EXPECT_FALSE(store.Write("c", "two\nlines"));
  store.CloseKey();
  // Lines are written back with "\n" ends and a name as it was read.
  EXPECT_EQ(File(), "[K]\na=1\nb=CTRL+ F5\n[L]\na=other\nnoequals\n");
}

TEST_F(IniTest, AFileThatCannotBeWrittenFailsTheWrite) {
  IniStore store("/proc/velmar-no-such-folder/velmar.ini");
  ASSERT_TRUE(store.OpenKey("K"));
  EXPECT_FALSE(store.Write("a", "1"));
  EXPECT_FALSE(store.error().empty());
  tray::TraySettings s;
  EXPECT_NE(tray::SaveSettings(store, tray::kSettingsKeyPath, s), std::nullopt);
}

}  // namespace
}  // namespace velmar::linux_port

#include <sys/socket.h>
#include <unistd.h>

#include "linux/socket.h"

namespace velmar::linux_port {
namespace {

// The socket is the user's alone, and its lines are whole lines.
TEST_F(IniTest, TheSocketIsForItsUserOnlyAndCarriesLines) {
  std::string error;
  const std::string path = dir_ + "/velmar.sock";
  const int listener = ListenSocket(path, &error);
  ASSERT_GE(listener, 0) << error;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const int client = ConnectSocket(path);
  ASSERT_GE(client, 0);
  int server = -1;
  for (int i = 0; i < 100 && server < 0; ++i) {
    server = accept(listener, nullptr, nullptr);
    if (server < 0) usleep(1000);
  }
  ASSERT_GE(server, 0);
  EXPECT_TRUE(PeerIsSameUser(server));
  ASSERT_TRUE(WriteLine(client, "02B1"));
  ASSERT_TRUE(WriteLine(client, "03B000\r"));
  LineReader reader;
  std::string line;
  ASSERT_TRUE(ReadLine(server, reader, &line, 1000));
  EXPECT_EQ(line, "02B1");
  ASSERT_TRUE(ReadLine(server, reader, &line, 1000));
  EXPECT_EQ(line, "03B000");
  EXPECT_FALSE(ReadLine(server, reader, &line, 20));
  // An endless line ends the connection instead of filling memory.
  const std::string flood(4096, 'A');
  bool open = true;
  for (int i = 0; i < 8 && open; ++i) {
    ASSERT_EQ(send(client, flood.data(), flood.size(), 0), static_cast<ssize_t>(flood.size()));
    usleep(2000);
    open = reader.Fill(server);
  }
  EXPECT_FALSE(open);
  close(client);
  close(server);
  close(listener);
  EXPECT_EQ(ConnectSocket(""), -1);
}

}  // namespace
}  // namespace velmar::linux_port
