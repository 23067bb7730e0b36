# SPDX-License-Identifier: MIT
# Every quoted include names a file by its path from the project root, so no include depends on
# include-path order. Run as: cmake -DROOT=<source dir> -P include_root.cmake
file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${ROOT}
  ${ROOT}/*.h ${ROOT}/*.cpp ${ROOT}/*.c)
set(bad "")
foreach(source IN LISTS sources)
  if(source MATCHES "^(build[^/]*|\\.git|tests/install/consumer)/" OR source MATCHES "_autogen/")
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    # moc output is generated beside the test that includes it.
    if(NOT name MATCHES "\\.moc$" AND NOT EXISTS ${ROOT}/${name})
      string(APPEND bad "  ${source}: #include \"${name}\"\n")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "includes that do not name their file from the project root:\n${bad}")
endif()
