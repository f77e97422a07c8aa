#!/usr/bin/env bash
# Builds what the benchmark needs, then measures the launcher of each build
# folder against the floor program and prints the table (docs/benchmark.md).
#   bash bench/bench.sh [--quick] [--runs N] [--build FOLDER]...
# A FOLDER is taken relative to the checkout, as tools/setup.sh takes it. Without
# --build: the checkout's build/ (SDL built from Debian's source) and, where the
# distribution still ships a static libSDL.a, build-distribution-sdl/. A folder
# other than those two must be configured already.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd -P)  # as realpath names the folders below it
usage="usage: bash bench/bench.sh [--quick] [--runs N] [--build FOLDER]...  (a FOLDER relative to the checkout)"

# The suite's build folders and their cmake options, read from their one definition in
# tools/test.sh: the default and the distribution's SDL, which this script configures,
# and the console's build, whose launcher it measures in the console machine.
declare -A folder_options=()
default_folder= distribution_folder= console_folder=
folder_line='^(default|distribution|console)_build="([^ "]+) ?([^"]*)"$'
while IFS= read -r line; do
  [[ $line =~ $folder_line ]] || continue
  printf -v "${BASH_REMATCH[1]}_folder" '%s' "$top/${BASH_REMATCH[2]}"
  [ "${BASH_REMATCH[1]}" = console ] || folder_options["$top/${BASH_REMATCH[2]}"]=${BASH_REMATCH[3]}
done <"$top/tools/test.sh"
[ -n "$default_folder" ] && [ -n "$distribution_folder" ] && [ -n "$console_folder" ] ||
  { echo "bench: tools/test.sh does not name its default, distribution and console build folders" >&2; exit 1; }

# The bound of --runs is the program's own, read from its one definition.
most_runs=
while IFS= read -r line; do
  [[ $line =~ ^const\ int\ most_runs\ =\ ([0-9]+)\; ]] && most_runs=${BASH_REMATCH[1]}
done <"$top/bench/bench.cpp"
[ -n "$most_runs" ] || { echo "bench: no bound of --runs in bench/bench.cpp" >&2; exit 1; }

# A cmake cache entry's value, empty when the folder has none.
cache_value()
{
  local line
  while IFS= read -r line; do
    [[ $line == "$2":* ]] && { echo "${line#*=}"; return; }
  done <"$1/CMakeCache.txt"
}

# Whether a cmake cache entry is on, as cmake reads a true value.
cache_on()
{
  [[ $(cache_value "$1" "$2") =~ ^(ON|on|1|TRUE|true|YES|yes)$ ]]
}

options=()
folders=()
while (($#)); do
  case $1 in
    --quick) options+=(--quick); shift ;;
    --runs) [[ $# -ge 2 && $2 =~ ^[1-9][0-9]{0,8}$ ]] && (($2 <= most_runs)) ||
              { echo "bench: --runs needs a whole number from 1 to $most_runs${2+: $2}" >&2; exit 2; }
            options+=(--runs "$2"); shift 2 ;;
    --build) [[ $# -ge 2 && -n $2 ]] || { echo "bench: --build needs a folder" >&2; exit 2; }
             case $2 in /*) folder=$2 ;; *) folder=$top/$2 ;; esac
             folders+=("$(realpath -m -- "$folder")"); shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
if ((${#folders[@]} == 0)); then
  folders=("$default_folder")
  if pkg-config --exists sdl && [ -f "$(pkg-config --variable=libdir sdl)/libSDL.a" ]; then
    folders+=("$distribution_folder")
  fi
fi
# Before any build: a folder this script cannot configure must be configured already,
# and be one whose launcher runs here on the simulated console's device, under valgrind.
for folder in "${folders[@]}"; do
  if [ ! -f "$folder/CMakeCache.txt" ]; then
    [ -n "${folder_options[$folder]+set}" ] && continue
    echo "bench: $folder is not configured; configure it with tools/setup.sh first" >&2
    exit 2
  fi
  why=
  if [ -n "$(cache_value "$folder" CMAKE_TOOLCHAIN_FILE)" ]; then
    why="a cross build: its launcher does not run on this machine"
  elif cache_on "$folder" LAUNCHER_SHARED_SDL; then
    why="it links the distribution's shared SDL, whose own joystick drivers never read the console's device"
  elif cache_on "$folder" LAUNCHER_SANITIZE; then
    why="a sanitizer build, which valgrind cannot run to count the idle pass"
  fi
  if [ -n "$why" ]; then
    echo "bench: $folder cannot be measured: $why" >&2
    exit 2
  fi
done

# build/ holds the benchmark itself, whatever is measured.
bash "$top/tools/setup.sh" "$default_folder"
for folder in "${folders[@]}"; do
  if [ "$folder" = "$default_folder" ]; then
    continue
  fi
  # shellcheck disable=SC2086  # the options are words
  bash "$top/tools/setup.sh" "$folder" ${folder_options[$folder]:-}
done

args=()
for folder in "${folders[@]}"; do
  args+=(--build "$folder")
done
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), kernel $(uname -r)"
release=$(. /etc/os-release 2>/dev/null && echo "$PRETTY_NAME" || echo "an unnamed release")
echo "system: $release ($(cat /etc/debian_version 2>/dev/null || echo "not Debian")), C library $(getconf GNU_LIBC_VERSION 2>/dev/null || echo "not glibc")"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "command: bash bench/bench.sh ${options[*]} ${args[*]}"
"$default_folder/bench/bench" "${options[@]}" "${args[@]}"
if [ -x "$console_folder/launcher" ]; then
  quick=()
  [[ " ${options[*]} " == *" --quick "* ]] && quick=(--quick)
  bash "$top/bench/console.sh" "${quick[@]}" "$default_folder" "$console_folder"
fi
