# The console machine's kernel, as set-up built it, and its one initramfs with the
# programs in it, built for the console's processor with the runtime as the launcher is:
# its agent, which is /init and serves the host on the second serial port, the
# recording stand-in for cpu_speed and the menu, and the programs of the rows and the
# benchmark (machine_program, machine_row). Included by machine/CMakeLists.txt, which
# hands the machine's facts below to the end-to-end suite (tests/).
add_executable(machine_agent ${CMAKE_CURRENT_LIST_DIR}/agent.c)
add_executable(machine_standin ${CMAKE_CURRENT_LIST_DIR}/standin.c)
foreach(program machine_agent machine_standin)
  # shared_formats: the agent's protocol, the FIFO, /proc/PID/stat, the record line
  target_link_libraries(${program} PRIVATE gp2x_runtime shared_formats)
  target_compile_options(${program} PRIVATE -O2)  # each call's number is an immediate of an inlined call
endforeach()

# The machine's kernel, which set-up builds with build-kernel.sh (docs/console.md says when).
execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/build-kernel.sh --path
  OUTPUT_VARIABLE machine_kernel_folder ERROR_VARIABLE machine_kernel_missing
  RESULT_VARIABLE machine_kernel_status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT machine_kernel_status EQUAL 0)
  message(FATAL_ERROR "${machine_kernel_missing}")  # build-kernel.sh says what builds it
endif()
# Its version: the last word of the source's name and version.
file(READ ${machine_kernel_folder}/source-version machine_kernel_version)
string(REGEX REPLACE ".* " "" machine_kernel_version "${machine_kernel_version}")
string(STRIP "${machine_kernel_version}" machine_kernel_version)

# How the machine's backend boots it: machine_qemu and machine_kernel_arguments, boot.conf's one reader.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/boot.conf machine_boot REGEX "^[a-z_]+=")
foreach(line IN LISTS machine_boot)
  string(REGEX MATCH "^([a-z_]+)=(.*)" line "${line}")
  set(machine_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
separate_arguments(machine_qemu UNIX_COMMAND "${machine_qemu}")
set(machine_kernel ${machine_kernel_folder}/zImage)
# The kernel and the board (the word after -M), as the suite's test names and failures name them.
list(FIND machine_qemu -M machine_board)
math(EXPR machine_board "${machine_board} + 1")
list(GET machine_qemu ${machine_board} machine_board)
set(machine_name linux-${machine_kernel_version}-${machine_board})
# The programs' places in the machine: the agent is /init.
set(machine_launcher /launcher)
set(machine_standin /standin)

# The machine's one initramfs, made by the kernel build's own tool: no kernel build for a
# new launcher or program. The nodes and folders every machine has (/dev/console gives
# /init its standard streams), the agent, the launcher, the stand-in, then each program
# that machine_program() adds, from any folder of this build.
set(machine_initramfs ${CMAKE_CURRENT_BINARY_DIR}/machine-initramfs.cpio)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/initramfs-base.list)
file(READ ${CMAKE_CURRENT_LIST_DIR}/initramfs-base.list machine_initramfs_base)
add_custom_target(machine_initramfs ALL DEPENDS ${machine_initramfs})
set(programs_of_initramfs "$<GENEX_EVAL:$<TARGET_PROPERTY:machine_initramfs,MACHINE_PROGRAMS>>")
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/machine-initramfs.list CONTENT
"${machine_initramfs_base}file /init $<TARGET_FILE:machine_agent> 0755 0 0
file ${machine_launcher} $<TARGET_FILE:launcher> 0755 0 0
file ${machine_standin} $<TARGET_FILE:machine_standin> 0755 0 0
dir /bin 0755 0 0
$<GENEX_EVAL:$<TARGET_PROPERTY:machine_initramfs,MACHINE_PROGRAM_LINES>>")
add_custom_command(OUTPUT ${machine_initramfs}
  COMMAND sh -c "\"$0\" \"$1\" > \"$2\"" ${machine_kernel_folder}/gen_init_cpio
    ${CMAKE_CURRENT_BINARY_DIR}/machine-initramfs.list ${machine_initramfs}
  DEPENDS $<TARGET_FILE:machine_agent> $<TARGET_FILE:machine_standin> $<TARGET_FILE:launcher>
    ${programs_of_initramfs} ${CMAKE_CURRENT_BINARY_DIR}/machine-initramfs.list
  VERBATIM COMMAND_EXPAND_LISTS)
add_dependencies(machine_initramfs machine_agent machine_standin launcher)

# A program of this build in the initramfs at path, e.g. /bin/NAME.
function(machine_program target path)
  set_property(TARGET machine_initramfs APPEND PROPERTY MACHINE_PROGRAMS "$<TARGET_FILE:${target}>")
  set_property(TARGET machine_initramfs APPEND_STRING PROPERTY MACHINE_PROGRAM_LINES
    "file ${path} $<TARGET_FILE:${target}> 0755 0 0\n")
  add_dependencies(machine_initramfs ${target})
endfunction()

# A row of the machine (machine/CMakeLists.txt says what its words mean): the program
# as /bin/PROGRAM in the initramfs, and the row among those the console build's suite
# runs (tests/console-build, which includes the file machine_rows names).
set(machine_rows ${CMAKE_CURRENT_BINARY_DIR}/machine-rows.cmake)
file(GENERATE OUTPUT ${machine_rows} CONTENT "$<TARGET_PROPERTY:machine_initramfs,MACHINE_ROWS>")
function(machine_row name program arguments status shown not_shown)
  get_property(programs TARGET machine_initramfs PROPERTY MACHINE_PROGRAMS)
  if(NOT "$<TARGET_FILE:${program}>" IN_LIST programs)
    machine_program(${program} /bin/${program})
  endif()
  set_property(TARGET machine_initramfs APPEND_STRING PROPERTY MACHINE_ROWS
    "machine_row_test([==[${name}]==] [==[/bin/${program} ${arguments}]==] ${status} [==[${shown}]==] [==[${not_shown}]==])\n")
endfunction()
