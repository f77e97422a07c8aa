#!/usr/bin/env bash
# The console's build beside the PC's: each launcher's stripped size, and its
# peak resident memory after a second of polling (the console's under qemu-arm
# -cpu ti925t, the emulator's own memory included), in an empty folder with no
# /dev/GPIO and no cpu_speed, so that both go straight to their loop.
#   bash tools/bench/console.sh PC_BUILD CONSOLE_BUILD
set -euo pipefail
if (($# != 2)); then echo "usage: bash tools/bench/console.sh PC_BUILD CONSOLE_BUILD" >&2; exit 2; fi
pc=$(realpath -- "$1")/launcher
console=$(realpath -- "$2")/launcher
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

# Peak resident memory in KiB of a command after a second of its loop; the command is then killed.
peak_kb()
{
  (cd "$folder" && SDL_VIDEODRIVER=dummy exec "$@" >/dev/null) &
  local pid=$! peak
  sleep 1
  peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
  if [ -z "$peak" ]; then
    echo "bench: $* ended before its loop could be measured" >&2
    return 1
  fi
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$peak"
}

strip -o "$folder/pc" "$pc"
arm-none-eabi-strip -o "$folder/console" "$console"
printf '%-58s %12s %12s\n' "the console's build beside the PC's" "PC" "console"
printf '%-58s %12d %12d bytes\n' "launcher, stripped" "$(stat -c %s "$folder/pc")" "$(stat -c %s "$folder/console")"
pc_peak=$(peak_kb "$pc")
console_peak=$(peak_kb qemu-arm -cpu ti925t "$console")
printf '%-58s %12d %12d KiB\n' "peak resident memory polling (console: qemu-arm included)" "$pc_peak" "$console_peak"
