# Shared part of the MinGW toolchain files. The posix thread model gives std::thread
# (the launcher stub, which starts none, takes its run-time's locks from
# shell/RuntimeThreads_win32.cpp instead of winpthread); everything is linked statically
# so that the programs need no MinGW DLL at run time.
set(CMAKE_C_COMPILER ${VESTREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESTREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VESTREL_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VESTREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows test programs, i686 and x86_64 alike, run under the project's Wine
# (scripts/setup-wine.sh): 64-bit Wine 10, whose WoW64 mode runs the 32-bit ones.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine.sh)
