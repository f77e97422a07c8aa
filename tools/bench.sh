#!/usr/bin/env bash
# Builds what the benchmark needs, then measures the launcher of each build
# folder against the floor program and prints the table (docs/benchmark.md).
#   bash tools/bench.sh [--quick] [--runs N] [--build FOLDER]...
# Without --build: build/ (SDL built from Debian's source) and, where the distribution
# still ships a static libSDL.a, build-distribution-sdl/. A folder other than those
# two must be configured already.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# The cmake options of the folders this script knows how to configure.
declare -A folder_options=([build]="" [build-distribution-sdl]="-DLAUNCHER_SDL=distribution")

options=()
folders=()
while (($#)); do
  case $1 in
    --quick) options+=(--quick); shift ;;
    --runs) [ $# -ge 2 ] || { echo "bench: --runs needs a number" >&2; exit 2; }
            options+=(--runs "$2"); shift 2 ;;
    --build) [ $# -ge 2 ] || { echo "bench: --build needs a folder" >&2; exit 2; }
             folders+=("$2"); shift 2 ;;
    *) echo "usage: bash tools/bench.sh [--quick] [--runs N] [--build FOLDER]..." >&2; exit 2 ;;
  esac
done
if ((${#folders[@]} == 0)); then
  folders=(build)
  if pkg-config --exists sdl && [ -f "$(pkg-config --variable=libdir sdl)/libSDL.a" ]; then
    folders+=(build-distribution-sdl)
  fi
fi

# build/ holds the benchmark itself, whatever is measured.
bash tools/setup.sh build
for folder in "${folders[@]}"; do
  if [ "$folder" = build ]; then
    continue
  elif [ -n "${folder_options[$folder]+set}" ]; then
    # shellcheck disable=SC2086  # the options are words
    bash tools/setup.sh "$folder" ${folder_options[$folder]}
  elif [ -f "$folder/CMakeCache.txt" ]; then
    bash tools/setup.sh "$folder"
  else
    echo "bench: $folder is not configured; configure it with tools/setup.sh first" >&2
    exit 2
  fi
done

args=()
for folder in "${folders[@]}"; do
  args+=(--build "$folder")
done
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), kernel $(uname -r)"
echo "command: bash tools/bench.sh ${options[*]} ${args[*]}"
exec build/tools/bench/bench "${options[@]}" "${args[@]}"
