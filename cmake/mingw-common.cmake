# Shared part of the MinGW toolchain files. The posix thread model gives std::thread;
# everything is linked statically so that the programs need no MinGW DLL at run time.
set(CMAKE_C_COMPILER ${VESTREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESTREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VESTREL_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VESTREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows test programs run under wine64 (off the PATH in Debian's package).
find_program(VESTREL_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT VESTREL_WINE64)
  find_program(VESTREL_WINE64 NAMES wine64 wine)
endif()
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64" AND VESTREL_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VESTREL_WINE64})
endif()
