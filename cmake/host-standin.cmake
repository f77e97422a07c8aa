# Under user-mode emulation an exec from the launcher goes to the host's kernel,
# which runs only the host's programs: in a cross build the stand-ins for
# cpu_speed and the menu are built for the host. Sets console_standin_path.
set(LAUNCHER_HOST_CXX c++ CACHE STRING "The host's C++ compiler, for the console's stand-ins")
set(console_standin_path ${CMAKE_CURRENT_BINARY_DIR}/console_standin)
set(console_standin_source ${PROJECT_SOURCE_DIR}/tools/console/standin.cpp)
add_custom_command(OUTPUT ${console_standin_path}
  COMMAND ${LAUNCHER_HOST_CXX} -std=c++17 -O2 -Wall -Wextra -o ${console_standin_path} ${console_standin_source}
  DEPENDS ${console_standin_source} ${PROJECT_SOURCE_DIR}/tools/console/standin_record.h
  COMMENT "Building the host's console_standin"
  VERBATIM)
add_custom_target(console_standin DEPENDS ${console_standin_path})
