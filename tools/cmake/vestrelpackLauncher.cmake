# A launcher as a target of the vendor's build, and as a package of CPack's External
# generator. Included by vestrelpackConfig.cmake, which defines vestrelpack::vestrelpack.
#
#   vestrelpack_add_launcher(<target> OUTPUT <Setup.exe>
#                            (MANIFEST <file> [DIR <folder>] | DIR <folder> COMMAND <cmd>...)
#                            [ARCH i686|x86_64 | STUB <SetVestrel.exe>] [CODEC <codec>] [LEVEL <n>]
#                            [OPTIONS <build option>...] [DEPENDS <file or target>...] [ALL])
#   vestrelpack_cpack_external((MANIFEST <file> | COMMAND <cmd>...)
#                              [ARCH i686|x86_64 | STUB <SetVestrel.exe>] [CODEC <codec>] [LEVEL <n>]
#                              [OPTIONS <build option>...])
#
# vestrelpack_add_launcher runs `vestrelpack build` when an input changed: the manifest and
# every file it names, or every file and folder of DIR (a file added, changed or removed),
# the stub, the tool, the pictures and icon of OPTIONS and whatever DEPENDS names. What it
# read is written after each build as a depfile, so that files another target makes into
# DIR count without a new configure. Relative paths are taken from the current source
# folder, OUTPUT from the current binary folder.
#
# vestrelpack_cpack_external adds the External generator to CPACK_GENERATOR; `cpack` then
# packs the staged install tree (DIR) into <CPACK_PACKAGE_FILE_NAME>.exe. Call it before
# include(CPack).
#
# Not for: a project file (`vestrelpack build PROJECT`): the tool does not read one yet.

# The arguments of `vestrelpack build` that both functions share, from the caller's arg_
# variables, into ${out_var}, and the files they read (the stub, pictures and icon) into
# ${inputs_var}.
function(_vestrelpack_build_args out_var inputs_var)
  set(args build -q)
  set(inputs "")
  # The options of build that name an input file, besides --stub, --manifest and --dir.
  set(file_options --splash-logo --splash-title --icon)
  if(arg_STUB AND arg_ARCH)
    message(FATAL_ERROR "vestrelpack: STUB and ARCH together: a stub of your own has its own architecture")
  endif()
  if(arg_STUB)
    get_filename_component(stub "${arg_STUB}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND args --stub "${stub}")
    list(APPEND inputs "${stub}")
  else()
    set(arch i686)
    if(arg_ARCH)
      set(arch ${arg_ARCH})
      list(APPEND args --arch ${arch})
    endif()
    if(NOT arch MATCHES "^(i686|x86_64)$")
      message(FATAL_ERROR "vestrelpack: ARCH ${arch}: i686 or x86_64")
    endif()
    if(vestrelpack_STUB_${arch})
      list(APPEND inputs "${vestrelpack_STUB_${arch}}")
    endif()
  endif()
  if(arg_CODEC)
    list(APPEND args --codec ${arg_CODEC})
  endif()
  if(DEFINED arg_LEVEL)
    list(APPEND args --level ${arg_LEVEL})
  endif()
  set(next_is_file NO)
  foreach(option IN LISTS arg_OPTIONS)
    if(next_is_file)
      get_filename_component(file "${option}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND inputs "${file}")
      set(next_is_file NO)
    elseif(option IN_LIST file_options)
      set(next_is_file YES)
    elseif(option MATCHES "^(--[a-z-]+)=(.+)$" AND CMAKE_MATCH_1 IN_LIST file_options)
      get_filename_component(file "${CMAKE_MATCH_2}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND inputs "${file}")
    endif()
  endforeach()
  list(APPEND args ${arg_OPTIONS})
  set(${out_var} "${args}" PARENT_SCOPE)
  set(${inputs_var} "${inputs}" PARENT_SCOPE)
endfunction()

function(vestrelpack_add_launcher target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALL" "OUTPUT;MANIFEST;DIR;ARCH;STUB;CODEC;LEVEL" "COMMAND;OPTIONS;DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vestrelpack_add_launcher(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_OUTPUT)
    message(FATAL_ERROR "vestrelpack_add_launcher(${target}): no OUTPUT")
  endif()
  # A PROJECT <file> argument belongs here, passed as build's first argument, once the
  # tool reads project files.
  if(arg_MANIFEST AND arg_COMMAND)
    message(FATAL_ERROR "vestrelpack_add_launcher(${target}): MANIFEST or COMMAND, not both: the manifest holds the commands")
  endif()
  if(NOT arg_MANIFEST AND NOT (arg_DIR AND arg_COMMAND))
    message(FATAL_ERROR "vestrelpack_add_launcher(${target}): MANIFEST <file>, or DIR <folder> and COMMAND <cmd>")
  endif()

  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  _vestrelpack_build_args(args inputs)
  set(depfile_args -DOUTPUT=${output})
  if(arg_MANIFEST)
    get_filename_component(manifest "${arg_MANIFEST}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND args --manifest "${manifest}")
    list(APPEND inputs "${manifest}")
    list(APPEND depfile_args -DMANIFEST=${manifest})
  endif()
  if(arg_DIR)
    get_filename_component(dir "${arg_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    # Written into its own input folder, the launcher would be packed into the next one.
    string(FIND "${output}" "${dir}/" inside)
    if(inside EQUAL 0)
      message(FATAL_ERROR "vestrelpack_add_launcher(${target}): OUTPUT ${output} is inside DIR ${dir}")
    endif()
    list(APPEND args --dir "${dir}")
    list(APPEND depfile_args -DDIR=${dir})
  endif()
  foreach(command IN LISTS arg_COMMAND)
    list(APPEND args --command "${command}")
  endforeach()
  list(APPEND args -o "${output}")

  set(depfile "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.vestrelpack.d")
  list(APPEND depfile_args -DDEPFILE=${depfile})
  add_custom_command(OUTPUT "${output}"
                     COMMAND vestrelpack::vestrelpack ${args}
                     COMMAND "${CMAKE_COMMAND}" ${depfile_args} -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vestrelpackDepfile.cmake"
                     DEPENDS "$<TARGET_FILE:vestrelpack::vestrelpack>" ${inputs} ${arg_DEPENDS}
                     DEPFILE "${depfile}"
                     WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                     COMMENT "vestrelpack: building ${arg_OUTPUT}"
                     VERBATIM)
  set(all "")
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${target} ${all} DEPENDS "${output}")
  set_target_properties(${target} PROPERTIES VESTRELPACK_OUTPUT "${output}")
endfunction()

# The build's arguments go to the package script in a file of their own: CPackConfig.cmake
# does not keep quotes and backslashes of a command line intact.
function(vestrelpack_cpack_external)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "MANIFEST;ARCH;STUB;CODEC;LEVEL" "COMMAND;OPTIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vestrelpack_cpack_external: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(arg_MANIFEST AND arg_COMMAND)
    message(FATAL_ERROR "vestrelpack_cpack_external: MANIFEST or COMMAND, not both: the manifest holds the commands")
  endif()
  if(NOT arg_MANIFEST AND NOT arg_COMMAND)
    message(FATAL_ERROR "vestrelpack_cpack_external: MANIFEST <file> or COMMAND <cmd>")
  endif()
  _vestrelpack_build_args(args inputs)
  if(arg_MANIFEST)
    get_filename_component(manifest "${arg_MANIFEST}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND args --manifest "${manifest}")
  endif()
  foreach(command IN LISTS arg_COMMAND)
    list(APPEND args --command "${command}")
  endforeach()
  # Relative pictures and icons are the current source folder's, as in vestrelpack_add_launcher.
  set(content "set(vestrelpack_tool [==[$<TARGET_FILE:vestrelpack::vestrelpack>]==])\n")
  string(APPEND content "set(vestrelpack_working_dir [==[${CMAKE_CURRENT_SOURCE_DIR}]==])\n")
  string(APPEND content "set(vestrelpack_args)\n")
  foreach(arg IN LISTS args)
    string(APPEND content "list(APPEND vestrelpack_args [==[${arg}]==])\n")
  endforeach()
  set(args_file "${CMAKE_BINARY_DIR}/vestrelpack-cpack-args.cmake")
  file(GENERATE OUTPUT "${args_file}" CONTENT "${content}")

  # CPack takes these from the scope that includes it.
  set(generators ${CPACK_GENERATOR})
  if(NOT "External" IN_LIST generators)
    list(APPEND generators External)
  endif()
  set(CPACK_GENERATOR "${generators}" PARENT_SCOPE)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON PARENT_SCOPE)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vestrelpackCPack.cmake" PARENT_SCOPE)
  set(CPACK_VESTRELPACK_ARGS_FILE "${args_file}" PARENT_SCOPE)
endfunction()
