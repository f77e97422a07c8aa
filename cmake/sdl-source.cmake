# SDL 1.2.15 with only what the console needs, built from Debian's source package
# into the build tree (sdl/) once; rebuilding the launcher reuses it. The source is
# fetched once per checkout (cmake/fetch-sdl-source.sh), or given as a folder.
# Gives the same two targets as the distribution's archive: sdl_headers and sdl_library.
include(ExternalProject)
enable_language(C)

set(LAUNCHER_SDL_SOURCE "" CACHE PATH
  "An unpacked SDL 1.2.15 source tree; empty: Debian's source package, fetched with apt")
# SDL 1.2's own configure and makefiles split their paths at blanks: the build's, and the
# source's, which is fetched into the checkout when none is given.
set(sdl_source_home "${LAUNCHER_SDL_SOURCE}")
if(NOT LAUNCHER_SDL_SOURCE)
  set(sdl_source_home "${PROJECT_SOURCE_DIR}")
endif()
foreach(path IN ITEMS "${PROJECT_BINARY_DIR}" "${sdl_source_home}")
  if(path MATCHES "[ \t\n]")
    message(FATAL_ERROR "\"${path}\" holds a space, and SDL 1.2's own build cannot take a path with one: move the checkout, or name a folder without one")
  endif()
endforeach()
if(LAUNCHER_SDL_SOURCE)
  set(sdl_source_tree ${LAUNCHER_SDL_SOURCE})
else()
  message(STATUS "SDL's source: Debian's libsdl1.2, fetched once for the checkout")
  execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/fetch-sdl-source.sh
    OUTPUT_VARIABLE sdl_source_tree OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE sdl_fetch_result)
  if(NOT sdl_fetch_result EQUAL 0)
    message(FATAL_ERROR "SDL's source could not be fetched (the reason is above)")
  endif()
endif()
if(NOT EXISTS ${sdl_source_tree}/configure OR NOT EXISTS ${sdl_source_tree}/src/joystick/SDL_joystick.c)
  message(FATAL_ERROR "${sdl_source_tree} is not an SDL 1.2 source tree")
endif()
message(STATUS "SDL's source: ${sdl_source_tree}")

set(sdl_configure_options
  --disable-shared --enable-static
  --enable-video --enable-video-fbcon --enable-video-dummy
  --enable-events --enable-joystick --enable-timers
  --disable-audio --disable-cdrom --disable-threads --disable-loadso
  --disable-video-x11 --disable-video-opengl --disable-video-directfb
  --disable-video-svga --disable-video-ggi --disable-video-aalib --disable-video-caca
  --disable-video-ps2gs --disable-video-ps3 --disable-input-tslib
  --disable-pth --disable-pthreads --disable-nasm --disable-rpath)
# What libSDL.a built this way needs at link time besides the C library.
set(sdl_archive_dependencies m)

# The compiler's own target names the host for SDL's configure.
execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpmachine
  OUTPUT_VARIABLE sdl_host OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(sdl_configure_environment "")
set(sdl_after_configure "")
if(LAUNCHER_CONSOLE_RUNTIME)
  # Newlib's compiler names no Linux host, so configure is told the system; its
  # link tests link with newlib's stubs. Only the dummy video driver (the
  # launcher draws nothing), and the joystick slot takes SDL's empty dummy
  # driver, since SDL's Linux one needs Linux's headers and ours goes ahead of both.
  set(sdl_host arm-linux)
  list(REMOVE_ITEM sdl_configure_options --enable-video-fbcon)
  list(APPEND sdl_configure_options --disable-video-fbcon)
  set(sdl_configure_environment LDFLAGS=-specs=nosys.specs)
  set(sdl_after_configure COMMAND sed -i "s|/src/joystick/linux/|/src/joystick/dummy/|" <BINARY_DIR>/build-deps)
endif()
set(sdl_cflags "${CMAKE_C_FLAGS} -O2")
if(CMAKE_SYSROOT)
  string(APPEND sdl_cflags " --sysroot=${CMAKE_SYSROOT}")
endif()
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(sdl_make "$(MAKE)")  # shares the outer make's job slots
else()
  include(ProcessorCount)
  ProcessorCount(sdl_jobs)
  set(sdl_make make -j${sdl_jobs})
endif()

# Built out of the source tree, which stays as fetched for every build folder.
set(sdl_prefix ${PROJECT_BINARY_DIR}/sdl)
set(sdl_archive_path ${sdl_prefix}/lib/libSDL.a)
set(sdl_include ${sdl_prefix}/include/SDL)
ExternalProject_Add(sdl_build
  PREFIX ${sdl_prefix}
  INSTALL_DIR ${sdl_prefix}
  SOURCE_DIR ${sdl_source_tree}
  DOWNLOAD_COMMAND ""
  UPDATE_COMMAND ""
  PATCH_COMMAND ""
  CONFIGURE_COMMAND ${sdl_source_tree}/configure --prefix=<INSTALL_DIR> --host=${sdl_host}
    CC=${CMAKE_C_COMPILER} CFLAGS=${sdl_cflags} ${sdl_configure_environment} ${sdl_configure_options}
    ${sdl_after_configure}
  BUILD_COMMAND ${sdl_make}
  INSTALL_COMMAND ${sdl_make} install-hdrs install-lib
  BUILD_BYPRODUCTS ${sdl_archive_path}
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

file(MAKE_DIRECTORY ${sdl_include})
add_library(sdl_headers INTERFACE)
target_include_directories(sdl_headers INTERFACE ${sdl_include})
target_compile_definitions(sdl_headers INTERFACE _GNU_SOURCE=1)
add_dependencies(sdl_headers sdl_build)

add_library(sdl_archive STATIC IMPORTED)
set_target_properties(sdl_archive PROPERTIES IMPORTED_LOCATION ${sdl_archive_path})
target_link_libraries(sdl_archive INTERFACE ${sdl_archive_dependencies})

add_library(sdl_library INTERFACE)
target_link_libraries(sdl_library INTERFACE sdl_headers sdl_archive)
