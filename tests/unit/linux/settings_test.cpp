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
#include "tests/unit/linux/temp_folder.h"

namespace velmar::linux_port {
namespace {

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    path_ = dir_ + "/velmar/velmar.ini";
  }
  std::string File() {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  testing::TempFolder folder_{"ini"};
  const std::string dir_ = folder_.path();
  std::string path_;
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

// A section left with only its header (the learned keys, all removed) takes
// the next value under that header, wherever the section stands, and not
// in the section before it.
TEST_F(IniTest, AValueWrittenIntoASectionOfOnlyItsHeaderStaysInIt) {
  const std::string keys = "Software\\Kelvane\\Velmar Adapter\\Keys";
  struct Case {
    const char* file;
    const char* expected;
  };
  for (const Case& c : {
           Case{"[A]\nx=1\n[K]\n", "[A]\nx=1\n[K]\n40 9A=1,1,32\n"},
           Case{"[A]\nx=1\n[K]\n[B]\ny=2\n", "[A]\nx=1\n[K]\n40 9A=1,1,32\n[B]\ny=2\n"},
           Case{"[K]\n[B]\ny=2\n", "[K]\n40 9A=1,1,32\n[B]\ny=2\n"},
       }) {
    std::filesystem::create_directories(dir_ + "/velmar");
    std::string file = c.file, expected = c.expected;
    for (std::string* t : {&file, &expected})
      for (auto at = t->find("[K]"); at != std::string::npos; at = t->find("[K]", at + 1))
        t->replace(at, 3, "[" + keys + "]");
    std::ofstream(path_) << file;
    IniStore store(path_);
    ASSERT_TRUE(store.OpenKey(keys));
    ASSERT_TRUE(store.Write("40 9A", "1,1,32"));
    store.CloseKey();
    EXPECT_EQ(File(), expected) << c.file;
    // After a restart: read back from its section, and only there.
    EXPECT_EQ(IniStore::ReadValue(path_, keys, "40 9A"), "1,1,32") << c.file;
    for (const char* other : {"A", "B"}) EXPECT_EQ(IniStore::ReadValue(path_, other, "40 9A"), std::nullopt);
  }
}

// A save replaces the file: a reader that opened it before still reads the
// old file whole, and never a half-written one.
TEST_F(IniTest, ASaveReplacesTheFileAndLeavesAnOpenReaderTheOldOne) {
  std::filesystem::create_directories(dir_ + "/velmar");
  std::ofstream(path_) << "[K]\na=old\n";
  std::ifstream before(path_);
  ASSERT_TRUE(before.is_open());
  IniStore store(path_);
  ASSERT_TRUE(store.OpenKey("K"));
  ASSERT_TRUE(store.Write("a", "new value, longer than the old"));
  ASSERT_TRUE(store.Write("b", "2"));
  store.CloseKey();
  std::stringstream old_text;
  old_text << before.rdbuf();
  EXPECT_EQ(old_text.str(), "[K]\na=old\n");
  EXPECT_EQ(File(), "[K]\na=new value, longer than the old\nb=2\n");
  EXPECT_FALSE(std::filesystem::exists(path_ + ".new"));
}

// Each save is synced to the disk: a save that changes no value leaves the
// file as it is, the same file.
TEST_F(IniTest, AValueWrittenAsItStandsLeavesTheFileAsItIs) {
  IniStore store(path_);
  tray::TraySettings s;
  ASSERT_EQ(tray::SaveSettings(store, tray::kSettingsKeyPath, s), std::nullopt);
  const std::string text = File();
  struct stat before, after;
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  ASSERT_EQ(tray::SaveSettings(store, tray::kSettingsKeyPath, s), std::nullopt);
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was written again";
  EXPECT_EQ(File(), text);
  s.Keys[0].KeyCode = 0x74;  // F5
  ASSERT_EQ(tray::SaveSettings(store, tray::kSettingsKeyPath, s), std::nullopt);
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_NE(File(), text);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".new"));
  tray::TraySettings back;
  ASSERT_EQ(tray::LoadSettings(store, tray::kSettingsKeyPath, back), std::nullopt);
  EXPECT_EQ(back.Keys[0].KeyCode, s.Keys[0].KeyCode);
}

// A save is written at the close of its key, all its values at once: until
// then the file is as it was, and a file that cannot be written fails the
// close, and with it the save, with the reason.
TEST_F(IniTest, ASaveIsWrittenWholeAtTheCloseAndAFailedOneSaysSo) {
  std::filesystem::create_directories(dir_ + "/velmar");
  std::ofstream(path_) << "[K]\na=1\nb=2\n";
  IniStore store(path_);
  ASSERT_TRUE(store.OpenKey("K"));
  ASSERT_TRUE(store.Write("a", "10"));
  ASSERT_TRUE(store.DeleteValue("b"));
  ASSERT_TRUE(store.Write("c", "3"));
  EXPECT_EQ(store.Read("a").text, "10");
  EXPECT_EQ(File(), "[K]\na=1\nb=2\n");
  EXPECT_TRUE(store.CloseKey());
  EXPECT_EQ(File(), "[K]\na=10\nc=3\n");

  IniStore unwritable("/proc/velmar-no-such-folder/velmar.ini");
  ASSERT_TRUE(unwritable.OpenKey("K"));
  EXPECT_TRUE(unwritable.Write("a", "1"));
  EXPECT_FALSE(unwritable.CloseKey());
  EXPECT_NE(unwritable.error().find("cannot write /proc/velmar-no-such-folder/velmar.ini.new"), std::string::npos)
      << unwritable.error();
  tray::TraySettings s;
  EXPECT_EQ(tray::SaveSettings(unwritable, tray::kSettingsKeyPath, s),
            "Failed to set data for key " + std::string(tray::kSettingsKeyPath));
}

// A folder where the file should be is not read as an empty file: loading
// fails, and the store says why, for the message beside the model's.
TEST_F(IniTest, AFolderInPlaceOfTheFileFailsTheLoadWithItsReason) {
  std::filesystem::create_directories(path_);
  IniStore store(path_);
  EXPECT_FALSE(store.OpenKey("K"));
  EXPECT_EQ(store.error(), path_ + " is a folder, not a settings file");
  tray::TraySettings s;
  EXPECT_NE(tray::LoadSettings(store, tray::kSettingsKeyPath, s), std::nullopt);
  std::filesystem::remove(path_);
  EXPECT_TRUE(store.OpenKey("K"));  // a missing file is an empty one
  EXPECT_EQ(store.error(), "");
}

}  // namespace
}  // namespace velmar::linux_port

#include <sys/socket.h>
#include <sys/wait.h>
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

// A peer of another user is refused even where the socket's mode lets it
// connect (here opened up on purpose): a child that drops to another uid
// and then connects.
TEST_F(IniTest, TheSocketRefusesAPeerOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  std::string error;
  const std::string path = dir_ + "/velmar.sock";
  const int listener = ListenSocket(path, &error);
  ASSERT_GE(listener, 0) << error;
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // nobody; the connection is held until the parent has looked at it.
    if (setgid(65534) != 0 || setuid(65534) != 0 || getuid() != 65534) _exit(2);
    const int fd = ConnectSocket(path);
    if (fd < 0) _exit(3);
    char byte;
    [[maybe_unused]] ssize_t n = read(fd, &byte, 1);
    _exit(0);
  }
  int server = -1;
  for (int i = 0; i < 2000 && server < 0; ++i) {
    server = accept(listener, nullptr, nullptr);
    if (server < 0) usleep(1000);
  }
  int status = 0;
  if (server < 0) {
    waitpid(child, &status, 0);
    FAIL() << "the child did not connect, exit " << WEXITSTATUS(status);
  }
  EXPECT_FALSE(PeerIsSameUser(server));
  close(server);
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(listener);
}

}  // namespace
}  // namespace velmar::linux_port
