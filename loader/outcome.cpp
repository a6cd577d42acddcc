#include "loader/outcome.h"

#include <cctype>

namespace velmar::loader {

namespace {

std::string Lower(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Switches ParseSwitches(const std::vector<std::string>& args) {
  // The first fault is reported; the rest is still read, so that /quiet
  // keeps its box away wherever it stands.
  Switches s;
  std::string error;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::string name = arg.size() > 1 && (arg[0] == '/' || arg[0] == '-') ? Lower(arg.substr(1)) : "";
    if (name == "update") {
      s.update = true;
    } else if (name == "quiet") {
      s.quiet = true;
      s.log = true;
    } else if (name == "?" || name == "help") {
      s.help = true;
    } else if (name == "log") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        if (error.empty()) error = "/log needs a file name";
        continue;
      }
      s.log = true;
      s.log_path = args[++i];
    } else if (error.empty()) {
      error = "Unknown switch: " + arg;
    }
  }
  if (error.empty() && !s.help && !s.update && s.log) error = s.quiet ? "/quiet needs /update" : "/log needs /update";
  s.error = error;
  return s;
}

std::string UsageText() {
  std::string text =
      "Boot.exe [/update [/quiet] [/log FILE]]\n"
      "\n"
      "/update: updates the adapter's firmware as\n"
      "soon as its version is known, then closes.\n"
      "/quiet: no message boxes; their texts and the\n"
      "status line go to the log.\n"
      "/log FILE: the log (by default\n"
      "%TEMP%\\Velmar\\Boot.log).\n"
      "/?: this text.\n"
      "\n"
      "Exit codes of /update:\n";
  // The code, a tab, its meaning; a second line of it under the first.
  for (const OutcomeRow& row : kOutcomes) {
    std::string meaning = row.meaning;
    for (std::size_t at = meaning.find('\n'); at != std::string::npos; at = meaning.find('\n', at + 2))
      meaning.insert(at + 1, "\t");
    text += std::to_string(ExitCode(row.outcome)) + "\t" + meaning + "\n";
  }
  text += "\nWithout /update the exit code is 0.";
  return text;
}

}  // namespace velmar::loader
