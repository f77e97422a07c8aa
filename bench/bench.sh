#!/usr/bin/env bash
# Builds what the benchmark needs, then measures the launcher of each build
# folder against the floor program and prints the table (docs/benchmark.md).
#   bash bench/bench.sh [--quick] [--runs N] [--build FOLDER]...
#   bash bench/bench.sh --most-runs   prints the bound of --runs, for the bench program's build
# A FOLDER is taken relative to the checkout, as tools/setup.sh takes it. Without
# --build: the checkout's build/ (SDL built from Debian's source) and, where the
# distribution still ships a static libSDL.a, build-distribution-sdl/. A folder
# other than those two must be configured already.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd -P)  # as realpath names the folders below it
usage="usage: bash bench/bench.sh [--quick] [--runs N] [--build FOLDER]...  (a FOLDER relative to the checkout)"
# The bound of --runs, known before anything is built; bench/CMakeLists.txt asks for it.
most_runs=10000
if [ "${1:-}" = --most-runs ] && (($# == 1)); then
  echo "$most_runs"
  exit 0
fi

source "$top/tools/script-library.sh"
refuse_unbuildable_path "$top"

# The suite's build folders and their cmake options, as tools/test.sh lists them: the
# default and the distribution's SDL, which this script configures, and the console's
# build, whose launcher it measures in the console machine.
declare -A folder_options=()
for stage in default distribution console; do
  stage_words=$(stage_build "$top" "$stage") || fail "bash tools/test.sh --builds names no $stage build folder"
  mapfile -t words <<<"$stage_words"  # the folder, then its options
  printf -v "${stage}_folder" '%s' "$top/${words[0]}"
  [ "$stage" = console ] || folder_options["$top/${words[0]}"]=${words[*]:1}
done

# A folder as the transcript shows it: relative to the checkout when it is inside it.
shown()
{
  case $1 in
    "$top"/*) echo "${1#"$top"/}" ;;
    *) echo "$1" ;;
  esac
}

options=()
folders=()
while (($#)); do
  case $1 in
    --quick) options+=(--quick); shift ;;
    --runs) runs=${2-}
            if ! [[ $runs =~ ^[1-9][0-9]{0,8}$ ]] || ((runs > most_runs)); then
              echo "bench: --runs needs a whole number from 1 to $most_runs${runs:+: $runs}" >&2
              exit 2
            fi
            options+=(--runs "$runs"); shift 2 ;;
    --build) [[ $# -ge 2 && -n $2 ]] || { echo "bench: --build needs a folder" >&2; exit 2; }
             folders+=("$(realpath -m -- "$(path_in_checkout "$top" "$2")")"); shift 2 ;;
    --help | -h) echo "$usage"; exit 0 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
if ((${#folders[@]} == 0)); then
  folders=("$default_folder")
  if distribution_static_sdl_shipped; then folders+=("$distribution_folder"); fi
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
  if [ -n "$(cmake_cache_value "$folder" CMAKE_TOOLCHAIN_FILE)" ]; then
    why="a cross build: its launcher does not run on this machine"
  elif cmake_cache_on "$folder" LAUNCHER_SHARED_SDL; then
    why="it links the distribution's shared SDL, whose own joystick drivers never read the console's device"
  elif cmake_cache_on "$folder" LAUNCHER_SANITIZE; then
    why="a sanitizer build, which valgrind cannot run to count the idle pass"
  fi
  if [ -n "$why" ]; then
    echo "bench: $folder cannot be measured: $why" >&2
    exit 2
  fi
done

# build/ holds the benchmark itself, whatever is measured: set up with the suite's options.
read -ra folder_words <<<"${folder_options[$default_folder]}"
bash "$top/tools/setup.sh" "$default_folder" "${folder_words[@]}"
for folder in "${folders[@]}"; do
  [ "$folder" != "$default_folder" ] || continue
  read -ra folder_words <<<"${folder_options[$folder]:-}"
  bash "$top/tools/setup.sh" "$folder" "${folder_words[@]}"
done

# The bench program runs from the checkout, so that it names the folders as the transcript does.
cd "$top"
args=()
for folder in "${folders[@]}"; do
  args+=(--build "$(shown "$folder")")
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
