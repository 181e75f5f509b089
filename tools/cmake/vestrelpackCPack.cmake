# CPACK_EXTERNAL_PACKAGE_SCRIPT of vestrelpack_cpack_external: packs the install tree that
# CPack staged into <CPACK_PACKAGE_FILE_NAME>.exe, with the arguments the project gave.
# CPack runs it with its configuration's variables set.
cmake_minimum_required(VERSION 3.20)

include("${CPACK_VESTRELPACK_ARGS_FILE}")  # vestrelpack_tool, vestrelpack_working_dir, vestrelpack_args
set(staged "${CPACK_TEMPORARY_DIRECTORY}")
if(CPACK_PACKAGING_INSTALL_PREFIX AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/")
  string(APPEND staged "${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
set(launcher "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.exe")
execute_process(COMMAND "${vestrelpack_tool}" ${vestrelpack_args} --dir "${staged}" -o "${launcher}"
                WORKING_DIRECTORY "${vestrelpack_working_dir}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "vestrelpack build of ${staged}: ${result}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${launcher}")
