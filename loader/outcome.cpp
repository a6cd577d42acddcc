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
        if (error.empty()) error = "После /log нужно имя файла";
        continue;
      }
      s.log = true;
      s.log_path = args[++i];
    } else if (error.empty()) {
      error = "Неизвестный ключ: " + arg;
    }
  }
  if (error.empty() && !s.help && !s.update && s.log) error = s.quiet ? "/quiet только вместе с /update" : "/log только вместе с /update";
  s.error = error;
  return s;
}

std::string UsageText() {
  std::string text =
      "Boot.exe [/update [/quiet] [/log ФАЙЛ]]\n"
      "\n"
      "/update: обновляет прошивку адаптера, как\n"
      "только известна его версия, и закрывается.\n"
      "/quiet: без окон сообщений; их тексты и\n"
      "строка состояния идут в журнал.\n"
      "/log ФАЙЛ: журнал (по умолчанию\n"
      "%TEMP%\\Velmar\\Boot.log).\n"
      "/?: этот текст.\n"
      "\n"
      "Коды завершения /update:\n";
  // The code, a tab, its meaning; a second line of it under the first.
  for (const OutcomeRow& row : kOutcomes) {
    std::string meaning = row.meaning;
    for (std::size_t at = meaning.find('\n'); at != std::string::npos; at = meaning.find('\n', at + 2))
      meaning.insert(at + 1, "\t");
    text += std::to_string(ExitCode(row.outcome)) + "\t" + meaning + "\n";
  }
  text += "\nБез /update код завершения 0.";
  return text;
}

}  // namespace velmar::loader
