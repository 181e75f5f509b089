# GoogleTest: the system package on a native build; built from Debian's source copy
# (/usr/src/googletest) for cross builds, whose compilers cannot use the native libraries.
if(CMAKE_CROSSCOMPILING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    if(TARGET ${t})
      target_compile_options(${t} PRIVATE -w)
      if(NOT TARGET GTest::${t})
        add_library(GTest::${t} ALIAS ${t})
      endif()
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# vestrel_emulated_tests(TEST...): tests run through the emulator. Its exit code 77
# (scripts/wine.sh: an i686 program on a host that runs no 32-bit code) means skipped.
function(vestrel_emulated_tests)
  if(ARGN)
    set_tests_properties(${ARGN} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()

# vestrel_add_gtest(NAME SOURCES... [LIBS ...]): one test program; each of its tests
# becomes a CTest test. Cross builds run it through the emulator (wine64, qemu-i386).
function(vestrel_add_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # Discovery would start the emulator at build time; list the tests from the sources.
    gtest_add_tests(TARGET ${name} TEST_PREFIX "${VESTREL_TEST_PREFIX}"
                    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} TEST_LIST tests)
    vestrel_emulated_tests(${tests})
  else()
    gtest_discover_tests(${name} TEST_PREFIX "${VESTREL_TEST_PREFIX}"
                         DISCOVERY_MODE PRE_TEST
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()
