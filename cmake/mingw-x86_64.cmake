# Windows x86_64, mingw-w64 with posix threads; tests run under Wine.
set(velmar_mingw_arch x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
find_program(VELMAR_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VELMAR_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMAR_WINE64})
endif()
