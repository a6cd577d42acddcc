// The bootloader's image check (link/boot_check.h), as the virtual adapter's
// bootloader and its tools name it.
#pragma once

#include "link/boot_check.h"

namespace velmar::sim {

using velmar::BootCheck;
using velmar::BootCheckHigh;
using velmar::BootCheckLow;

}  // namespace velmar::sim
