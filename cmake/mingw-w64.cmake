# Shared part of the MinGW-w64 toolchain files; ARKVANE_WIN_TRIPLE names the target.
# Boost, LZO and GoogleTest come from the cache that ./dev windows fills
# (ARKVANE_WIN_CACHE, default ~/.cache/arkvane-win/<triple>); zlib from the
# system's MinGW package. Everything links statically, so an executable needs
# only Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${ARKVANE_WIN_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ARKVANE_WIN_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ARKVANE_WIN_TRIPLE}-windres)

if(DEFINED ENV{ARKVANE_WIN_CACHE})
  set(ARKVANE_WIN_DEPS $ENV{ARKVANE_WIN_CACHE}/${ARKVANE_WIN_TRIPLE})
else()
  set(ARKVANE_WIN_DEPS $ENV{HOME}/.cache/arkvane-win/${ARKVANE_WIN_TRIPLE})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${ARKVANE_WIN_TRIPLE} ${ARKVANE_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# Test programs and the sample writer run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
