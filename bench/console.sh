#!/usr/bin/env bash
# The console's build beside the PC's: each launcher's stripped size; then the
# console's figures. machine_bench, a program of the suite inside the console build,
# takes them in one booted console machine, each beside the floor built with the same runtime.
#   bash bench/console.sh [--quick] PC_BUILD CONSOLE_BUILD
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tools/script-library.sh"
script_name=bench  # its lines are the benchmark's, as bench.sh runs it
quick=()
if [ "${1:-}" = --quick ]; then
  quick=(--quick)
  shift
fi
if (($# != 2)); then echo "usage: bash bench/console.sh [--quick] PC_BUILD CONSOLE_BUILD" >&2; exit 2; fi
pc=$(realpath -- "$1")/launcher
console_build=$(realpath -- "$2")
console=$console_build/launcher
suite=$(cmake_cache_value "$console_build" CONSOLE_SUITE_BUILD)
[ -n "$suite" ] || fail "$console_build names no console suite build (CONSOLE_SUITE_BUILD)"
[ -x "$suite/machine_bench" ] || fail "$suite/machine_bench is not built; build $console_build first"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

strip -o "$folder/pc" "$pc"
arm-none-eabi-strip -o "$folder/console" "$console"
printf '%-58s %12s %12s\n' "the console's build beside the PC's" "PC" "console"
printf '%-58s %12d %12d bytes\n' "launcher, stripped" "$(stat -c %s "$folder/pc")" "$(stat -c %s "$folder/console")"
"$suite/machine_bench" "${quick[@]}"
