#!/bin/sh
# Runs an emulated test program; for a plain user, inside a user namespace of its own
# where it is root. An emulator (qemu-user) runs threads, and the kernel gives a process
# with threads no user namespace of its own, which the simulated console needs without
# root. Where none can be made, the program runs as it is and the console says why.
if [ "$(id -u)" -ne 0 ] && unshare --user --map-root-user true 2>/dev/null; then
  exec unshare --user --map-root-user "$@"
fi
exec "$@"
