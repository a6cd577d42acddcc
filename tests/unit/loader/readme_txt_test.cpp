// dist/README.txt, the text beside the programs in a release: its English
// and its Russian half tell the same things (the same switches, the same
// texts of the programs, the same files), and both list every exit code of
// the unattended update, the Russian one in the words of Boot.exe's /? box.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "loader/outcome.h"

namespace velmar::loader {
namespace {

struct Half {
  std::set<std::string> switches;        // /update, /D=, /?
  std::set<std::string> quoted;          // "адаптер не найден", "exit code N"
  std::set<std::string> files;           // Boot.exe, Boot.log, FTD2XX.DLL
  std::map<int, std::string> exit_codes;  // the list "  N  meaning", its lines joined
};

Half Read(const std::string& text) {
  Half h;
  std::istringstream in(text);
  std::string line;
  int code = -1;
  const std::regex code_line("^  ([0-9]+)  (.*)$"), more("^     (\\S.*)$");
  const std::regex switch_word("(^|[\\s\\[|])(/[A-Za-z?]+=?)"), quote("\"([^\"]*)\"");
  const std::regex file("[A-Za-z0-9_-]+\\.(exe|log|DLL|txt)");
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (std::regex_match(line, m, code_line)) {
      code = std::stoi(m[1]);
      h.exit_codes[code] = m[2];
    } else if (code >= 0 && std::regex_match(line, m, more)) {
      h.exit_codes[code] += " " + m[1].str();
    } else {
      code = -1;
    }
    for (std::sregex_iterator i(line.begin(), line.end(), switch_word), end; i != end; ++i) h.switches.insert((*i)[2]);
    for (std::sregex_iterator i(line.begin(), line.end(), quote), end; i != end; ++i) h.quoted.insert((*i)[1]);
    for (std::sregex_iterator i(line.begin(), line.end(), file), end; i != end; ++i) h.files.insert((*i)[0]);
  }
  return h;
}

std::string Joined(std::set<std::string> s) {
  std::string out;
  for (const auto& w : s) out += " [" + w + "]";
  return out;
}

TEST(ReadmeTxt, BothLanguagesTellTheSameAndListEveryExitCode) {
  std::ifstream in(VELMAR_README_TXT, std::ios::binary);
  ASSERT_TRUE(in) << VELMAR_README_TXT;
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  const std::size_t cut = text.find("\n---");
  ASSERT_NE(cut, std::string::npos) << "no line --- between the languages";
  const Half en = Read(text.substr(0, cut)), ru = Read(text.substr(cut + 4));

  EXPECT_EQ(Joined(en.switches), Joined(ru.switches));
  EXPECT_EQ(Joined(en.quoted), Joined(ru.quoted));
  EXPECT_EQ(Joined(en.files), Joined(ru.files));
  for (const char* must : {"/update", "/quiet", "/log", "/?", "/S", "/AllUsers", "/CurrentUser", "/UpdateFirmware",
                           "/D=", "/RemoveSettings"})
    EXPECT_TRUE(ru.switches.count(must)) << must;
  EXPECT_TRUE(ru.files.count("Boot.log"));
  EXPECT_TRUE(ru.quoted.count("адаптер не отвечает")) << "the yellow icon";

  const std::size_t n = std::size(kOutcomes);
  ASSERT_EQ(en.exit_codes.size(), n);
  ASSERT_EQ(ru.exit_codes.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string meaning = kOutcomes[i].meaning;
    for (char& c : meaning)
      if (c == '\n') c = ' ';
    const int code = ExitCode(kOutcomes[i].outcome);
    EXPECT_TRUE(en.exit_codes.count(code)) << code;
    EXPECT_EQ(ru.exit_codes.count(code) ? ru.exit_codes.at(code) : "", meaning) << "exit code " << code;
  }
}

}  // namespace
}  // namespace velmar::loader
