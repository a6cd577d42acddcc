# Linux on another processor with Debian's cross toolchain for the GNU triplet
# that the toolchain file including this one names in velmar_cross_triplet
# (aarch64-linux-gnu, arm-linux-gnueabihf). The libraries are Debian's
# multiarch development packages of that architecture (libudev-dev:arm64 and
# so on), found by pkg-config in /usr/lib/TRIPLET/pkgconfig only, so that a
# library of this machine's own architecture is never linked by mistake.
# Tests run under QEMU's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${velmar_cross_processor})
set(CMAKE_C_COMPILER ${velmar_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${velmar_cross_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${velmar_cross_triplet})
set(CMAKE_FIND_ROOT_PATH /usr/${velmar_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${velmar_cross_triplet}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
find_program(VELMAR_QEMU_USER NAMES qemu-${velmar_qemu_arch} qemu-${velmar_qemu_arch}-static NO_CMAKE_FIND_ROOT_PATH)
if(VELMAR_QEMU_USER)
  # The loader and the libraries are those of the multiarch packages
  # (libc6:arm64 puts /lib/ld-linux-aarch64.so.1 in place), as on the board.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMAR_QEMU_USER})
endif()
