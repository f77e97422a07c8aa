# Provides two targets:
#   sdl_headers  the SDL 1.2 include directories
#   sdl_library  what the launcher links: the static archive and its dependencies,
#                or the shared library when LAUNCHER_SHARED_SDL is ON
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
