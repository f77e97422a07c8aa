# Provides two targets:
#   sdl_headers  the SDL 1.2 include directories
#   sdl_library  what the launcher links: the static archive and its dependencies,
#                or the shared library when LAUNCHER_SHARED_SDL is ON
# LAUNCHER_SDL says where the static SDL comes from: "stock", Debian's libSDL.a,
# or "console", SDL built from Debian's source with only what the console needs.
set(LAUNCHER_SDL stock CACHE STRING "Where the static SDL 1.2 comes from: stock or console")
set_property(CACHE LAUNCHER_SDL PROPERTY STRINGS stock console)
if(LAUNCHER_SDL STREQUAL "console")
  if(LAUNCHER_SHARED_SDL)
    message(FATAL_ERROR "LAUNCHER_SHARED_SDL links the distribution's SDL: use it with LAUNCHER_SDL=stock")
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/sdl-console.cmake)
  return()
elseif(NOT LAUNCHER_SDL STREQUAL "stock")
  message(FATAL_ERROR "LAUNCHER_SDL is \"${LAUNCHER_SDL}\": use stock or console")
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL REQUIRED sdl)

add_library(sdl_headers INTERFACE)
target_include_directories(sdl_headers INTERFACE ${SDL_INCLUDE_DIRS})
target_compile_options(sdl_headers INTERFACE ${SDL_CFLAGS_OTHER})

add_library(sdl_library INTERFACE)
target_link_libraries(sdl_library INTERFACE sdl_headers)
if(LAUNCHER_SHARED_SDL)
  target_link_libraries(sdl_library INTERFACE ${SDL_LINK_LIBRARIES})
else()
  find_library(SDL_ARCHIVE NAMES libSDL.a HINTS ${SDL_LIBDIR} REQUIRED)
  # The archive's own dependencies, without the library itself.
  set(sdl_archive_dependencies ${SDL_STATIC_LIBRARIES})
  list(REMOVE_ITEM sdl_archive_dependencies SDL)
  target_link_libraries(sdl_library INTERFACE ${SDL_ARCHIVE} ${sdl_archive_dependencies})
  target_link_directories(sdl_library INTERFACE ${SDL_STATIC_LIBRARY_DIRS})
endif()
