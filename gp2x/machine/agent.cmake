# The machine's own programs, built for the console's processor with the runtime
# as the launcher is: its agent, which is /init and serves the simulated console
# on the second serial port, and the recording stand-in for cpu_speed and the menu.
add_executable(machine_agent ${CMAKE_CURRENT_LIST_DIR}/agent.c)
add_executable(machine_standin ${CMAKE_CURRENT_LIST_DIR}/standin.c)
foreach(program machine_agent machine_standin)
  target_link_libraries(${program} PRIVATE gp2x_runtime)
  target_compile_options(${program} PRIVATE -O2)  # each call's number is an immediate of an inlined call
endforeach()
