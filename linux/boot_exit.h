// velmar-boot's exit codes, one table, so they can follow the Windows
// loader's codes for an unattended update.
#pragma once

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

}  // namespace velmar::linux_port
