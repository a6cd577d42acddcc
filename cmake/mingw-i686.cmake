# Windows i686 (32-bit car PCs), mingw-w64 with posix threads.
set(velmar_mingw_arch i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
# 32-bit programs run under Wine's 32-bit half (Debian's wine32:i386).
find_program(VELMAR_WINE32 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(VELMAR_WINE32 AND EXISTS /usr/lib/wine/wineserver32)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMAR_WINE32})
endif()
