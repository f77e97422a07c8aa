#!/usr/bin/env bash
# Builds what the benchmark needs, then measures the launcher of each build
# folder against the floor program and prints the table (docs/benchmark.md).
#   bash tools/bench.sh [--quick] [--runs N] [--build FOLDER]...
# A FOLDER is taken relative to the current folder. Without --build: the
# repository's build/ (SDL built from Debian's source) and, where the distribution
# still ships a static libSDL.a, build-distribution-sdl/. A folder other than those
# two must be configured already.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: bash tools/bench.sh [--quick] [--runs N] [--build FOLDER]..."

# The cmake options of the folders this script knows how to configure.
declare -A folder_options=(["$top/build"]="" ["$top/build-distribution-sdl"]="-DLAUNCHER_SDL=distribution")

options=()
folders=()
while (($#)); do
  case $1 in
    --quick) options+=(--quick); shift ;;
    --runs) [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] ||
              { echo "bench: --runs needs a whole number above 0" >&2; exit 2; }
            options+=(--runs "$2"); shift 2 ;;
    --build) [[ $# -ge 2 && -n $2 ]] || { echo "bench: --build needs a folder" >&2; exit 2; }
             folders+=("$(realpath -m -- "$2")"); shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
if ((${#folders[@]} == 0)); then
  folders=("$top/build")
  if pkg-config --exists sdl && [ -f "$(pkg-config --variable=libdir sdl)/libSDL.a" ]; then
    folders+=("$top/build-distribution-sdl")
  fi
fi
# Before any build: a folder this script cannot configure must be configured already.
for folder in "${folders[@]}"; do
  if [ -z "${folder_options[$folder]+set}" ] && [ ! -f "$folder/CMakeCache.txt" ]; then
    echo "bench: $folder is not configured; configure it with tools/setup.sh first" >&2
    exit 2
  fi
done

# build/ holds the benchmark itself, whatever is measured.
bash "$top/tools/setup.sh" "$top/build"
for folder in "${folders[@]}"; do
  if [ "$folder" = "$top/build" ]; then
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
echo "command: bash tools/bench.sh ${options[*]} ${args[*]}"
"$top/build/tools/bench/bench" "${options[@]}" "${args[@]}"
if [ -x "$top/build-gp2x/launcher" ]; then
  bash "$top/tools/bench/console.sh" "$top/build" "$top/build-gp2x"
fi
