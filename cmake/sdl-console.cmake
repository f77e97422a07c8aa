# SDL 1.2 with only what the console needs, built from Debian's source package
# into the build tree (sdl-console/) once; rebuilding the launcher reuses it.
# Gives the same two targets as the stock archive: sdl_headers and sdl_library.
include(ExternalProject)
enable_language(C)

set(sdl_console_configure_options
  --disable-shared --enable-static
  --enable-video --enable-video-fbcon --enable-video-dummy
  --enable-events --enable-joystick --enable-timers
  --disable-audio --disable-cdrom --disable-threads --disable-loadso
  --disable-video-x11 --disable-video-opengl --disable-video-directfb
  --disable-video-svga --disable-video-ggi --disable-video-aalib --disable-video-caca
  --disable-video-ps2gs --disable-video-ps3 --disable-input-tslib
  --disable-pth --disable-pthreads --disable-nasm --disable-rpath)
# What libSDL.a built this way needs at link time besides the C library.
set(sdl_console_archive_dependencies m)

# The compiler's own target names the host for SDL's configure.
execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpmachine
  OUTPUT_VARIABLE sdl_console_host OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(sdl_console_cflags "${CMAKE_C_FLAGS} -O2")
if(CMAKE_SYSROOT)
  string(APPEND sdl_console_cflags " --sysroot=${CMAKE_SYSROOT}")
endif()
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(sdl_console_make "$(MAKE)")  # shares the outer make's job slots
else()
  include(ProcessorCount)
  ProcessorCount(sdl_console_jobs)
  set(sdl_console_make make -j${sdl_console_jobs})
endif()

set(sdl_console_prefix ${PROJECT_BINARY_DIR}/sdl-console)
set(sdl_console_archive ${sdl_console_prefix}/lib/libSDL.a)
set(sdl_console_include ${sdl_console_prefix}/include/SDL)
ExternalProject_Add(sdl_console_build
  PREFIX ${sdl_console_prefix}
  INSTALL_DIR ${sdl_console_prefix}
  DOWNLOAD_COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/fetch-sdl-source.sh <DOWNLOAD_DIR> <SOURCE_DIR>
  UPDATE_COMMAND ""
  PATCH_COMMAND ""
  CONFIGURE_COMMAND <SOURCE_DIR>/configure --prefix=<INSTALL_DIR> --host=${sdl_console_host}
    CC=${CMAKE_C_COMPILER} CFLAGS=${sdl_console_cflags} ${sdl_console_configure_options}
  BUILD_COMMAND ${sdl_console_make}
  INSTALL_COMMAND ${sdl_console_make} install-hdrs install-lib
  BUILD_BYPRODUCTS ${sdl_console_archive}
  LOG_DOWNLOAD ON LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

file(MAKE_DIRECTORY ${sdl_console_include})
add_library(sdl_headers INTERFACE)
target_include_directories(sdl_headers INTERFACE ${sdl_console_include})
target_compile_definitions(sdl_headers INTERFACE _GNU_SOURCE=1)
add_dependencies(sdl_headers sdl_console_build)

add_library(sdl_library INTERFACE)
target_link_libraries(sdl_library INTERFACE sdl_headers ${sdl_console_archive} ${sdl_console_archive_dependencies})
