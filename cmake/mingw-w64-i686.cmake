# 32-bit Windows: the build players use, the only one that can load the game's redux runtime.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ARKVANE_WIN_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
