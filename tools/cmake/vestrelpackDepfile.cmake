# Run after `vestrelpack build` by vestrelpack_add_launcher: writes the depfile of what the
# build read, so that the launcher is built again when any of it changes.
#   cmake -DOUTPUT=Setup.exe -DDEPFILE=file.d (-DMANIFEST=file [-DDIR=folder] | -DDIR=folder) -P vestrelpackDepfile.cmake
# With a manifest: the files its entries name, in DIR or else the manifest's folder. With a
# folder alone: every file and folder below it, since a folder's time changes when an entry
# is added, removed or renamed, and a launcher of the folder holds its empty folders too.
cmake_minimum_required(VERSION 3.20)

set(inputs "")
if(MANIFEST)
  get_filename_component(base "${MANIFEST}" DIRECTORY)
  if(DIR)
    set(base "${DIR}")
  endif()
  # The tool's reading: '#' after blanks starts a comment, the first other line holds the
  # commands, then NAME=FILE up to the first '=', and =FOLDER\ makes a folder.
  file(STRINGS "${MANIFEST}" lines ENCODING UTF-8)
  set(seen_commands NO)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    if(NOT seen_commands)
      set(seen_commands YES)
      continue()
    endif()
    string(FIND "${line}" "=" equals)
    if(equals LESS 0 OR line MATCHES "^=.*\\\\$")
      continue()
    endif()
    math(EXPR begin "${equals} + 1")
    string(SUBSTRING "${line}" ${begin} -1 file)
    string(REPLACE "\\" "/" file "${file}")
    list(APPEND inputs "${base}/${file}")
  endforeach()
else()
  file(GLOB_RECURSE inputs LIST_DIRECTORIES true "${DIR}/*")
  list(APPEND inputs "${DIR}")
endif()

# Make's quoting, which Ninja and CMake read too: blanks and '#' after '\', '$' doubled.
set(content "${OUTPUT}:")
foreach(input IN LISTS inputs)
  string(REGEX REPLACE "([ #])" "\\\\\\1" input "${input}")
  string(REPLACE "$" "$$" input "${input}")
  string(APPEND content " \\\n  ${input}")
endforeach()
file(WRITE "${DEPFILE}" "${content}\n")
