# Makes the installation disc as a folder:
#   cmake -DDISC=<folder> -DMANIFEST=<build>/packaging/disc-manifest.cmake -P makedisc.cmake
# With -DPRODUCTS_ONLY=ON only the products' folders are made: the build
# gives the start menu it built its setup programs so (autorun_setups).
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

# The same file's other name where /lib is /usr/lib.
function(disc_other_path path out)
  if(path MATCHES "^/usr(/.*)$")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "/usr${path}" PARENT_SCOPE)
  endif()
endfunction()

# Writes to list, a line each, every shared library the program loads and
# the Debian package that provides it on this machine, for setup to name
# what a machine without them must install. A library no package provides
# (or a machine without dpkg) is left out.
function(disc_library_packages binary list)
  set(lines "")
  execute_process(COMMAND ldd "${binary}" OUTPUT_VARIABLE ldd_out RESULT_VARIABLE ldd_result
                  ERROR_QUIET)
  if(ldd_result EQUAL 0)
    string(REPLACE "\n" ";" ldd_lines "${ldd_out}")
    set(paths "")
    set(names "")
    foreach(line IN LISTS ldd_lines)
      if(line MATCHES "^[ \t]*([^ \t]+) => (/[^ \t]+)")
        list(APPEND names "${CMAKE_MATCH_1}")
        list(APPEND paths "${CMAKE_MATCH_2}")
      endif()
    endforeach()
    find_program(_dpkg dpkg)
    if(_dpkg AND paths)
      # One query for all; dpkg answers "package[:arch]: path" per file it
      # knows, by the path a package installed (with or without /usr).
      set(queries "")
      foreach(path IN LISTS paths)
        disc_other_path("${path}" other)
        list(APPEND queries "${path}" "${other}")
      endforeach()
      list(REMOVE_DUPLICATES queries)
      execute_process(COMMAND ${_dpkg} -S ${queries} OUTPUT_VARIABLE dpkg_out ERROR_QUIET)
      string(REPLACE "\n" ";" dpkg_lines "${dpkg_out}")
      list(LENGTH names count)
      if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
          list(GET names ${i} name)
          list(GET paths ${i} path)
          disc_other_path("${path}" other)
          foreach(answer IN LISTS dpkg_lines)
            if(answer MATCHES "^([^:, ]+)(:[^:]+)?: (.+)$")
              if(CMAKE_MATCH_3 STREQUAL path OR CMAKE_MATCH_3 STREQUAL other)
                string(APPEND lines "${name} ${CMAKE_MATCH_1}\n")
                break()
              endif()
            endif()
          endforeach()
        endforeach()
      endif()
    endif()
  endif()
  file(WRITE "${list}" "${lines}")
endfunction()

# disc_program(folder program desktop_id binary files template icon)
# folder "" is the disc's root.
function(disc_program folder program desktop_id binary files template icon)
  if(folder STREQUAL "")
    if(PRODUCTS_ONLY)
      return()
    endif()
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
  disc_library_packages("${binary}" "${dest}/${program}.libraries")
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
