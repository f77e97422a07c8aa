# need_package(PACKAGE USER PROGRAM name | HEADER path): configure stops when a test or
# tool lacks what Debian's PACKAGE gives, and names it. Searched on this machine, also
# in the console's build, whose own programs are found elsewhere.
function(need_package package user kind name)
  string(MAKE_C_IDENTIFIER "need_${kind}_${name}" found)
  if(kind STREQUAL "PROGRAM")
    find_program(${found} ${name} NO_CMAKE_FIND_ROOT_PATH)
  else()
    find_file(${found} ${name} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
  endif()
  if(NOT ${found})
    message(FATAL_ERROR "${user}: this machine lacks ${name}: install ${package} "
      "(apt-get install ${package}), or build the launcher alone with -DBUILD_TESTING=OFF")
  endif()
endfunction()
