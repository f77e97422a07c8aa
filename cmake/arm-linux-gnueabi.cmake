# Cross build for the console's processor: 32-bit little-endian ARM, built for
# ARMv4T, the oldest level the compiler supports. Debian's g++-arm-linux-gnueabi
# by default; another toolchain by its prefix and sysroot, e.g.
#   -DLAUNCHER_CROSS_PREFIX=arm-open2x-linux -DLAUNCHER_CROSS_SYSROOT=/opt/open2x/sysroot
# Programs built here run on this machine under qemu-arm (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(LAUNCHER_CROSS_PREFIX arm-linux-gnueabi CACHE STRING
  "Prefix of the cross compiler's programs: <prefix>-gcc, <prefix>-g++")
set(LAUNCHER_CROSS_SYSROOT "" CACHE PATH
  "The target's root (headers and libraries); empty: the compiler's own")
set(LAUNCHER_CROSS_ARCH armv4t CACHE STRING "The -march level the code is built for")
# try_compile reads this file again and needs the same values.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
  LAUNCHER_CROSS_PREFIX LAUNCHER_CROSS_SYSROOT LAUNCHER_CROSS_ARCH)

set(CMAKE_C_COMPILER ${LAUNCHER_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${LAUNCHER_CROSS_PREFIX}-g++)
set(CMAKE_C_FLAGS_INIT "-march=${LAUNCHER_CROSS_ARCH}")
set(CMAKE_CXX_FLAGS_INIT "-march=${LAUNCHER_CROSS_ARCH}")

if(LAUNCHER_CROSS_SYSROOT)
  set(CMAKE_SYSROOT ${LAUNCHER_CROSS_SYSROOT})
  set(launcher_emulator_libraries ${LAUNCHER_CROSS_SYSROOT})
else()
  # Debian's cross compilers keep the target's libraries here.
  set(launcher_emulator_libraries /usr/${LAUNCHER_CROSS_PREFIX})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm -L ${launcher_emulator_libraries})

set(CMAKE_FIND_ROOT_PATH ${launcher_emulator_libraries})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
