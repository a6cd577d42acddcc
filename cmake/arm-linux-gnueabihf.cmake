# Linux armhf (a Raspberry Pi on a 32-bit system), Debian's cross toolchain.
set(velmar_cross_triplet arm-linux-gnueabihf)
set(velmar_cross_processor arm)
set(velmar_qemu_arch arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
