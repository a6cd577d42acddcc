# Linux arm64 (a Raspberry Pi 3, 4 or 5 on a 64-bit system), Debian's cross toolchain.
set(velmar_cross_triplet aarch64-linux-gnu)
set(velmar_cross_processor aarch64)
set(velmar_qemu_arch aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
