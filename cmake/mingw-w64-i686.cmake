# 32-bit Windows: the build players use, the only one that can load the game's redux runtime.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ARKVANE_WIN_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# Doubles in SSE2 registers, as in every other build: x87's 80-bit registers
# round twice, as far as a control word the process does not set allows, so
# a number read back could differ in its last bit from the one written.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
