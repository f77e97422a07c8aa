# The console itself: one static program for its ARMv4T processor and Linux 2.4,
# built with Debian's arm-none-eabi compiler and newlib, and gp2x/, our layer
# between newlib and Linux (process start, system calls, constants). C++ is
# built without exceptions and run-time types, so no C++ library is linked.
# Programs built here run on this machine under qemu-arm as an ARMv4T processor.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(LAUNCHER_CONSOLE_RUNTIME ON)  # the top CMakeLists adds gp2x/ and its checks

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
# -fno-short-enums: Linux's and SDL's enums are ints; arm-none-eabi makes them as small as they fit.
# -D_GNU_SOURCE, as g++ for Linux always sets it: newlib declares the POSIX calls only when asked.
get_filename_component(gp2x_checkout ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(gp2x_target_flags "-march=armv4t -marm -mfloat-abi=soft -fno-short-enums -D_GNU_SOURCE -ffunction-sections -fdata-sections -isystem ${gp2x_checkout}/gp2x/include")
# The same bytes from every checkout: no path of this machine in the program or its
# debugging data, SDL's included. The build folder's map comes last, as it may lie in
# the checkout and the last map that matches wins.
string(APPEND gp2x_target_flags " -ffile-prefix-map=${gp2x_checkout}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
set(CMAKE_C_FLAGS_INIT "${gp2x_target_flags}")
set(CMAKE_CXX_FLAGS_INIT "${gp2x_target_flags} -fno-exceptions -fno-rtti")
# Our process start instead of newlib's; newlib's C and maths libraries and libgcc, nothing else.
# Newlib is built with small enums; no structure that passes between it and us holds an enum.
# The program starts at 64 KiB, as ARM Linux programs do, on 4 KiB pages: newer linkers
# for this target put its first page at address 0, which qemu-user cannot map.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -nostartfiles -nodefaultlibs -Wl,--no-enum-size-warning -Wl,--gc-sections \
-Wl,-Ttext-segment=0x10000 -Wl,-z,max-page-size=0x1000")
set(CMAKE_C_STANDARD_LIBRARIES "-Wl,--start-group -lc -lm -lgcc -Wl,--end-group")
set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_C_STANDARD_LIBRARIES}")
# The compiler checks cannot link before gp2x/ exists.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm -cpu ti925t)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
