#!/usr/bin/env bash
# The console's build beside the PC's: each launcher's stripped size; then the
# console's figures taken in the console machine (machine: qemu-system-arm
# -M sx1, a TI925T core, ARMv4T, and a Linux kernel that takes only the old call
# form), each beside the floor built with the same runtime, in the same boot:
# resident memory while polling (VmRSS from the machine's /proc), start-up to
# cpu_speed and exit latency (8 written to the menu's start), the medians that
# machine_bench prints of the runs bench_runs.h gives it.
# Its times are the emulated machine's, whose clock runs with the host's.
#   bash bench/console.sh [--quick] PC_BUILD CONSOLE_BUILD
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
quick=()
if [ "${1:-}" = --quick ]; then
  quick=(--quick)
  shift
fi
if (($# != 2)); then echo "usage: bash bench/console.sh [--quick] PC_BUILD CONSOLE_BUILD" >&2; exit 2; fi
pc_build=$(realpath -- "$1")
# The device's path, the menu's and cpu_speed's, as the PC build's product_paths prints
# them from the product's headers; cpu_speed goes where machine_bench starts the programs, /bench.
paths=$("$pc_build/bench/product_paths") || { echo "bench: $pc_build/bench/product_paths failed" >&2; exit 1; }
declare -A product_path=()
mapfile -t path_lines <<<"$paths"
for line in "${path_lines[@]}"; do
  [ -n "$line" ] || continue
  product_path[${line%% *}]=${line#* }
done
device=${product_path[device]:-} menu=${product_path[menu]:-} cpu_speed=${product_path[cpu_speed]:-}
if [ -z "$device" ] || [ -z "$menu" ] || [ -z "$cpu_speed" ]; then
  echo "bench: $pc_build/bench/product_paths names no device, menu or cpu_speed path" >&2
  exit 1
fi
pc=$pc_build/launcher
console_build=$(realpath -- "$2")
console=$console_build/launcher
machine=$console_build/machine
bench=$console_build/bench
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

strip -o "$folder/pc" "$pc"
arm-none-eabi-strip -o "$folder/console" "$console"
printf '%-58s %12s %12s\n' "the console's build beside the PC's" "PC" "console"
printf '%-58s %12d %12d bytes\n' "launcher, stripped" "$(stat -c %s "$folder/pc")" "$(stat -c %s "$folder/console")"

status=0
bash "$top/machine/run.sh" --init "$machine/machine_init" --fifo "$device" \
  --file "$console:/bench/launcher" --file "$bench/console_floor:/bench/floor" \
  --file "$bench/bench_standin:/bench/${cpu_speed#./}" --file "$bench/bench_standin:$menu" \
  "$bench/machine_bench" "${quick[@]}" >"$folder/machine.log" 2>&1 || status=$?
if ((status != 0)); then  # machine_bench ends with 0 only once it printed every run
  cat "$folder/machine.log" >&2
  echo "bench: the console machine's run failed (status $status); its console is above" >&2
  exit 1
fi
kernel=$(sed -n 's/^run: .*kernel: Linux version \([^ ]*\).*/\1/p' "$folder/machine.log")
runs=$(sed -n 's/^  | bench: runs \([0-9]*\).*/\1/p' "$folder/machine.log")
echo "the console's build in the console machine (qemu-system-arm -M sx1, TI925T ARMv4T, Linux $kernel, old call form only), $runs runs each"
# machine_bench's medians, one row a figure: launcher, floor, ratio.
sed -n 's/^  | bench: median //p' "$folder/machine.log" | awk '
  { program = $1 == "/bench/launcher" ? "launcher" : "floor"
    for (i = 2; i <= NF; i++) { split($i, pair, "="); medians[program, pair[1]] = pair[2] } }
  function row(title, field, scale, format, unit,    l, f) {
    l = medians["launcher", field] / scale; f = medians["floor", field] / scale
    printf "  %-38s " format " " format " %8.2f  %s\n", title, l, f, f ? l / f : 0, unit
  }
  END {
    printf "  %-38s %12s %12s %8s\n", "figure", "launcher", "floor", "ratio"
    row("resident memory polling, median", "rss_kb", 1, "%12d", "KiB")
    row("start-up to cpu_speed, median", "startup_us", 1000, "%12.3f", "ms")
    row("exit latency, median", "exit_us", 1000, "%12.3f", "ms")
  }'
