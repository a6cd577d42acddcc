// velmar-boot's exit codes: the Windows loader's codes for an unattended
// update (loader/outcome.h), under the names velmar-boot uses.
#pragma once

#include "loader/outcome.h"

namespace velmar::linux_port {

enum class BootExit : int {
  kDone = 0,            // written, checked, and the new version confirmed
  kUsage = 1,           // bad arguments or an image file that cannot be used
  kNoAdapter = 2,       // no adapter found ("НЕТ УСТРОЙСТВА")
  kNoAnswer = 3,        // the adapter or its bootloader did not answer ("НЕТ СВЯЗИ", "Time out")
  kWriteFailed = 4,     // a block was not taken ("Error Write")
  kCheckFailed = 5,     // the written image failed the bootloader's check ("Ошибка CRC")
  kNotConfirmed = 6,    // written and checked, but the new version did not come back ("Нет связи")
};

// One script drives either edition: the numbers are the same.
static_assert(static_cast<int>(BootExit::kDone) == loader::ExitCode(loader::Outcome::kUpdated));
static_assert(static_cast<int>(BootExit::kUsage) == loader::ExitCode(loader::Outcome::kUsage));
static_assert(static_cast<int>(BootExit::kNoAdapter) == loader::ExitCode(loader::Outcome::kNoDevice));
static_assert(static_cast<int>(BootExit::kNoAnswer) == loader::ExitCode(loader::Outcome::kNoAnswer));
static_assert(static_cast<int>(BootExit::kWriteFailed) == loader::ExitCode(loader::Outcome::kWriteFailed));
static_assert(static_cast<int>(BootExit::kCheckFailed) == loader::ExitCode(loader::Outcome::kCheckFailed));
static_assert(static_cast<int>(BootExit::kNotConfirmed) ==
              loader::ExitCode(loader::Outcome::kVersionNotConfirmed));

}  // namespace velmar::linux_port
