# zlib, found once for the whole tree: Debian's for native trees, MinGW's static one
# (libz-mingw-w64-dev, compiled for the same processor) for the Windows trees. Sets
# VESTREL_ZLIB to what to link, empty where there is none (the 32-bit static tree).
set(VESTREL_ZLIB "")
if(NOT CMAKE_CROSSCOMPILING)
  find_package(ZLIB)
  if(ZLIB_FOUND)
    set(VESTREL_ZLIB ZLIB::ZLIB)
  endif()
elseif(WIN32)
  find_library(VESTREL_MINGW_ZLIB NAMES libz.a)
  if(VESTREL_MINGW_ZLIB)
    set(VESTREL_ZLIB ${VESTREL_MINGW_ZLIB})
  endif()
endif()
