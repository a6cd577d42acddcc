// How an unattended update ended, as the loader's exit code. Both editions of
// the loader (Boot.exe and the Linux velmar-boot) end with these numbers, so
// that one script can drive either.
#pragma once

#include <string>
#include <vector>

namespace velmar::loader {

enum class Outcome : int {
  kUpdated = 0,               // the update completed and the adapter confirmed the new version
  kUsage = 1,                 // not started: the command line is not understood
  kNoDevice = 2,              // no adapter
  kNoAnswer = 3,              // the adapter did not answer (time out)
  kWriteFailed = 4,           // a block could not be written
  kCheckFailed = 5,           // the bootloader's check over the image failed
  kVersionNotConfirmed = 6,   // the adapter reports another version than the image's
  kCancelled = 7,             // the window was closed before the update began
  kNoImage = 8,               // the loader's own image is missing or damaged
  kNoDriver = 9,              // the adapter's driver (FTD2XX.DLL) is not installed
};

struct OutcomeRow {
  Outcome outcome;
  // In lines short enough for the /? box beside the code (on an 800-pixel
  // screen it wraps what is longer, back under the codes, or cuts it).
  const char* meaning;
};

// Every outcome, in the order of its code.
inline constexpr OutcomeRow kOutcomes[] = {
    {Outcome::kUpdated, "обновлено, версия подтверждена"},
    {Outcome::kUsage, "не запущено: неизвестный ключ,\n/quiet или /log без /update,\nили /log без имени файла"},
    {Outcome::kNoDevice, "нет адаптера"},
    {Outcome::kNoAnswer, "адаптер не ответил"},
    {Outcome::kWriteFailed, "блок не записан"},
    {Outcome::kCheckFailed, "проверка образа не прошла"},
    {Outcome::kVersionNotConfirmed, "новая версия не подтверждена"},
    {Outcome::kCancelled, "закрыто до начала обновления"},
    {Outcome::kNoImage, "образ загрузчика отсутствует\nили повреждён"},
    {Outcome::kNoDriver, "не установлен драйвер FTD2XX.DLL"},
};

constexpr int ExitCode(Outcome outcome) { return static_cast<int>(outcome); }

// The switches the loader takes.
struct Switches {
  bool update = false;  // /update: the update starts by itself and the window closes at its end
  bool quiet = false;   // /quiet: no message boxes; their texts go to the log
  bool help = false;    // /?: the switches and exit codes in a box
  bool log = false;     // texts go to the log (/quiet or /log)
  std::string log_path;  // after /log; empty: the default place
  std::string error;     // why the command line is not understood; empty when it is
};

// The arguments after the program's name. Switches start with / or - and
// match without regard to case; /log takes the next argument as its path.
// /quiet and /log belong to /update.
Switches ParseSwitches(const std::vector<std::string>& args);

// The text of the /? box: the switches and every exit code, in lines short
// enough for the box not to wrap them.
std::string UsageText();

}  // namespace velmar::loader
