# Makes the installation disc as a folder:
#   cmake -DDISC=<folder> -DMANIFEST=<build>/packaging/disc-manifest.cmake -P makedisc.cmake
# The build's "disc" target runs it for <build>/disc. The manifest, written
# by packaging/CMakeLists.txt, names each program's files; the disc gets
# autorun at its root and, for each product, a folder holding its program,
# the files that lie beside it, its menu entry template, its icon and setup.
# What an earlier run put there is replaced; nothing else in the folder is
# touched.
cmake_minimum_required(VERSION 3.25)
if(NOT DISC OR NOT MANIFEST)
  message(FATAL_ERROR "usage: cmake -DDISC=<folder> -DMANIFEST=<manifest> -P makedisc.cmake")
endif()

set(_packaging "${CMAKE_CURRENT_LIST_DIR}")

# disc_program(folder program desktop_id binary files template icon)
# folder "" is the disc's root.
function(disc_program folder program desktop_id binary files template icon)
  if(folder STREQUAL "")
    set(dest "${DISC}")
  else()
    set(dest "${DISC}/${folder}")
    file(REMOVE_RECURSE "${dest}")
  endif()
  file(MAKE_DIRECTORY "${dest}")
  file(COPY "${binary}" ${files} DESTINATION "${dest}")
  if(desktop_id STREQUAL "")
    return()
  endif()
  file(COPY_FILE "${template}" "${dest}/${desktop_id}.desktop.in")
  file(COPY_FILE "${icon}" "${dest}/${desktop_id}.svg")
  set(names "${program}")
  foreach(f IN LISTS files)
    get_filename_component(name "${f}" NAME)
    string(APPEND names " ${name}")
  endforeach()
  set(TITLE "${folder}")
  set(PROGRAM "${program}")
  set(DESKTOP_ID "${desktop_id}")
  set(FILES "${names}")
  configure_file("${_packaging}/setup.in" "${dest}/setup" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  message(STATUS "Disc: ${dest}")
endfunction()

include("${MANIFEST}")
