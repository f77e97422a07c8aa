#!/usr/bin/env bash
# Installs what the build needs (as root, from Debian's packages), then
# configures and builds into the folder given first; the rest goes to cmake.
#   bash tools/setup.sh build [-DOPTION=VALUE ...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
shift || true
case $build in /*) ;; *) build=$top/$build ;; esac

packages=(cmake g++ make pkg-config libgtest-dev libsdl1.2-dev)
packages+=(libncurses-dev libcli11-dev tmux)  # simconsole's panel, its options, its panel test
packages+=(valgrind)  # tools/bench.sh counts the idle loop's instructions with callgrind
# The console profile builds SDL from its source package; a cross build needs its compiler and emulator.
sdl_source=no
for argument in "$@"; do
  case $argument in
    -DLAUNCHER_SDL=console) packages+=(dpkg-dev) sdl_source=yes ;;
    -DCMAKE_TOOLCHAIN_FILE=*arm-linux-gnueabi.cmake) packages+=(g++-arm-linux-gnueabi qemu-user) ;;
  esac
done
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ "$sdl_source" = yes ]; then
  bash "$top/tools/setup-sdl-source.sh"
fi

cmake -S "$top" -B "$build" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
