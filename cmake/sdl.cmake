# Provides two targets:
#   sdl_headers  the SDL 1.2 include directories
#   sdl_library  what the launcher links: a static libSDL.a and its dependencies,
#                or the distribution's shared library when LAUNCHER_SHARED_SDL is ON
# LAUNCHER_SDL says where the static SDL comes from: "source", SDL 1.2.15 built
# here from Debian's source package with only what the console needs, or
# "distribution", the libSDL.a of a distribution that still ships one.
set(LAUNCHER_SDL source CACHE STRING "Where the static SDL 1.2 comes from: source or distribution")
set_property(CACHE LAUNCHER_SDL PROPERTY STRINGS source distribution)
if(NOT LAUNCHER_SDL MATCHES "^(source|distribution)$")
  message(FATAL_ERROR "LAUNCHER_SDL is \"${LAUNCHER_SDL}\": use source (the default) or distribution")
endif()
if(LAUNCHER_SDL STREQUAL "source" AND NOT LAUNCHER_SHARED_SDL)
  include(${CMAKE_CURRENT_LIST_DIR}/sdl-source.cmake)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL sdl)
if(LAUNCHER_SHARED_SDL AND NOT SDL_FOUND)
  message(FATAL_ERROR "LAUNCHER_SHARED_SDL needs the distribution's SDL 1.2 development files (libsdl1.2-dev)")
endif()

add_library(sdl_headers INTERFACE)
target_include_directories(sdl_headers INTERFACE ${SDL_INCLUDE_DIRS})
target_compile_options(sdl_headers INTERFACE ${SDL_CFLAGS_OTHER})

add_library(sdl_library INTERFACE)
target_link_libraries(sdl_library INTERFACE sdl_headers)
if(LAUNCHER_SHARED_SDL)
  target_link_libraries(sdl_library INTERFACE ${SDL_LINK_LIBRARIES})
  return()
endif()

if(SDL_FOUND)
  find_library(SDL_ARCHIVE NAMES libSDL.a HINTS ${SDL_LIBDIR})
endif()
if(NOT SDL_ARCHIVE)
  message(FATAL_ERROR "This distribution ships no static libSDL.a (SDL 1.2): "
    "use the default profile, -DLAUNCHER_SDL=source, which builds SDL from Debian's source")
endif()
# The archive's own dependencies, without the library itself.
set(sdl_archive_dependencies ${SDL_STATIC_LIBRARIES})
list(REMOVE_ITEM sdl_archive_dependencies SDL)
add_library(sdl_archive STATIC IMPORTED)
set_target_properties(sdl_archive PROPERTIES IMPORTED_LOCATION ${SDL_ARCHIVE})
target_link_libraries(sdl_archive INTERFACE ${sdl_archive_dependencies})
target_link_directories(sdl_archive INTERFACE ${SDL_STATIC_LIBRARY_DIRS})
target_link_libraries(sdl_library INTERFACE sdl_archive)
