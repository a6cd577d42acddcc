# Windows with mingw-w64 and posix threads, for the processor that the
# toolchain file including this one names in velmar_mingw_arch (x86_64, i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${velmar_mingw_arch})
set(CMAKE_C_COMPILER ${velmar_mingw_arch}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${velmar_mingw_arch}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${velmar_mingw_arch}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${velmar_mingw_arch}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
