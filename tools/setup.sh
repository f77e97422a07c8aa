#!/usr/bin/env bash
# Installs what the build needs (as root, from Debian's packages), fetches SDL's
# source once for the checkout, then configures and builds into the folder given
# first (relative to the checkout); the cache options after it (-DOPTION=VALUE) go
# to cmake. One phase a line, with its time; a failing phase shows the end of its log
# and names the whole log, and a folder that this run made is removed again, its
# logs kept in the temp folder; Ctrl-C removes such a folder too.
# The one list of the packages each kind of build needs is here. With --packages
# first, it only prints that list for the folder and its options, one package a
# line; with --missing first, only those this machine lacks. Both change nothing.
# With --target TARGET first, it builds that target and what it needs, not the rest.
# For Debian and its derivatives.
#   bash tools/setup.sh [--packages | --missing | --target TARGET] FOLDER [-DOPTION=VALUE ...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tools/script-library.sh"
list_only=no
target=''
case ${1:-} in
  --packages | --missing) list_only=${1#--}; shift ;;
  --target) target=${2:--}; shift $(($# > 1 ? 2 : 1)) ;;  # none given reads as a wrong one
esac
if (($# == 0)) || [ -z "$1" ] || [[ $1 == -* ]] || [[ $target == -* ]]; then
  echo "usage: bash tools/setup.sh [--packages | --missing | --target TARGET] FOLDER [-DOPTION=VALUE ...]  (a build folder's name comes first)" >&2
  exit 2
fi
build=$(path_in_checkout "$top" "$1")
shift
# After the folder, cmake's cache options alone; cmake itself judges their values.
for option in "$@"; do
  if ! [[ $option =~ ^-D[A-Za-z_][A-Za-z0-9_]*(:[A-Z]+)?= ]]; then
    echo "usage: bash tools/setup.sh [--packages | --missing | --target TARGET] FOLDER [-DOPTION=VALUE ...]  (not an option of the form -DOPTION=VALUE: \"$option\")" >&2
    exit 2
  fi
done

# It knows packages by Debian's names and asks dpkg and apt for them; a list alone needs neither.
if [ "$list_only" != packages ] && { ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; }; then
  echo "setup: this script is for Debian and its derivatives (it needs dpkg-query and apt-get); elsewhere, install the packages by their names there (bash tools/setup.sh --packages FOLDER [OPTIONS] lists them) and build with cmake" >&2
  exit 1
fi

# The cmake option's value: from the arguments, else from the folder's cache, else the default.
option_value()
{
  local name=$1 default=$2 value argument
  shift 2
  value=$(cmake_cache_value "$build" "$name")
  value=${value:-$default}
  for argument in "$@"; do
    case $argument in -D"$name"=* | -D"$name":*=*) value=${argument#*=} ;; esac
  done
  echo "$value"
}
sdl_profile=$(option_value LAUNCHER_SDL source "$@")
shared_sdl=no
cmake_true "$(option_value LAUNCHER_SHARED_SDL OFF "$@")" && shared_sdl=yes
console=no
[[ $(option_value CMAKE_TOOLCHAIN_FILE "" "$@") == *gp2x.cmake ]] && console=yes
# The shared SDL's build is the launcher alone whatever BUILD_TESTING says.
testing=no
cmake_true "$(option_value BUILD_TESTING ON "$@")" && [ "$shared_sdl" = no ] && testing=yes
# The PC build with tests but without its suite is the tools alone (tools/run.sh's folder).
suite=yes
[ "$console" = yes ] || cmake_true "$(option_value LAUNCHER_SUITE ON "$@")" || suite=no
sdl_from_source=no
[ "$sdl_profile" = source ] && [ "$shared_sdl" = no ] && sdl_from_source=yes
if [ "$list_only" = no ] && [ "$sdl_from_source" = yes ]; then
  refuse_unbuildable_path "$top"
  refuse_unbuildable_path "$build"
fi

# The launcher alone, then what its tests and tools add.
packages=(cmake make)
if [ "$console" = yes ]; then
  # the console's compiler, newlib and binutils; zip and git for its SD card archive
  # (tools/package.sh), whose time stamps are the commit's
  packages+=(gcc-arm-none-eabi libnewlib-arm-none-eabi binutils-arm-none-eabi zip git)
else
  packages+=(g++)
fi
if [ "$sdl_from_source" = yes ]; then
  packages+=(dpkg-dev)  # SDL's source, fetched with apt and unpacked with dpkg-source
else
  packages+=(libsdl1.2-dev pkg-config)  # the distribution's SDL, which CMake finds with pkg-config
fi
if [ "$testing" = yes ]; then
  packages+=(libncurses-dev libcli11-dev)  # simconsole's panel and options, on either console
fi
if [ "$testing" = yes ] && [ "$suite" = yes ]; then
  packages+=(libgtest-dev)  # the suite
  if [ "$console" = yes ]; then
    packages+=(g++ qemu-user unzip)  # the console build's host tools and tests, and its archive's test
    # the console machine: its kernel's build (machine/build-kernel.sh), and qemu to boot it
    packages+=(gcc-arm-linux-gnueabi gcc libc6-dev flex bison bc cpio xz-utils patch qemu-system-arm)
  else
    packages+=(tmux)  # simconsole's panel's test
    packages+=(valgrind strace)  # bench/bench.sh: the idle loop's instructions, the hand-back's calls
  fi
fi
if [ "$list_only" = packages ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# Runs a phase: one line as it starts, its time when it ends, its log's end when it fails.
phase()
{
  local name=$1 log=$build/setup-$2.log start kept text
  start=$(clock_now)
  shift 2
  printf 'setup: %s ... ' "$name"
  in_phase=yes
  if "$@" >"$log" 2>&1; then
    in_phase=no
    printf 'done in %s\n' "$(elapsed_since "$start")"
    return
  fi
  in_phase=no
  printf 'failed\n'
  if [ "$made_build" = yes ]; then
    # The folder goes, its logs stay in the temp folder: set-up's, and CMake's that the log names.
    if ! kept=$(mktemp -d "$temp/setup-failed.XXXXXX" 2>/dev/null); then
      tail -n 25 "$log" | sed 's/^/  | /' >&2
      rm -rf "$build"
      echo "setup: $name failed, and its log could not be kept: no folder can be made in $temp, the temp folder (TMPDIR);" \
        "$build did not exist before, and is removed again" >&2
      exit 1
    fi
    cp -a "$build/." "$kept/"
    rm -rf "$build"
    log=$kept/${log##*/}
    text=$(<"$log")
    printf '%s\n' "${text//"$build/"/"$kept/"}" >"$log"
  fi
  tail -n 25 "$log" | sed 's/^/  | /' >&2
  [ "$made_build" = no ] || echo "setup: $build did not exist before, and is removed again" >&2
  echo "setup: $name failed; the whole log: $log" >&2
  exit 1
}

# Ctrl-C or a stop ends the phase's line, and a folder that this run made goes: the next
# run starts afresh. The signal then ends this script as it would have.
interrupted()
{
  trap - "$1"
  [ "$in_phase" = no ] || printf 'interrupted\n'
  if [ "$made_build" = yes ]; then
    rm -rf "$build"
    echo "setup: $build did not exist before, and is removed again" >&2
  fi
  kill -s "$1" $$
}
in_phase=no
made_build=no
temp=${TMPDIR:-/tmp}
for signal in INT TERM HUP; do
  trap "interrupted $signal" "$signal"
done

# Two set-ups or builds of one checkout at once would write the same files.
if [ "$list_only" = no ]; then lock_checkout "$top"; fi

# Installed packages and what they provide (libsdl1.2-dev is a provided name on newer releases).
installed=" $(dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Provides}\n' 2>/dev/null |
  awk '$1 == "ii" { $1 = ""; print }' | sed -E 's/\([^)]*\)//g; s/,/ /g' | tr -s ' \n' '  ') "
missing=()
for package in "${packages[@]}"; do
  [[ $installed == *" $package "* ]] || missing+=("$package")
done
if [ "$list_only" = missing ]; then
  ((${#missing[@]} == 0)) || printf '%s\n' "${missing[@]}"
  exit 0
fi
if ((${#missing[@]})) && [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: install them as root: $(install_line "${missing[@]}")" >&2
  exit 1
fi
[ -d "$build" ] || made_build=yes
mkdir -p "$build"
if ((${#missing[@]})); then
  phase "installing packages (${missing[*]})" packages install_packages "${missing[@]}"
fi

if [ "$sdl_from_source" = yes ] && [ -z "$(option_value LAUNCHER_SDL_SOURCE "" "$@")" ] &&
   ! bash "$top/cmake/fetch-sdl-source.sh" --status; then
  phase "fetching SDL's source" sdl-source bash "$top/cmake/fetch-sdl-source.sh"
fi
if [ "$console" = yes ] && [ "$testing" = yes ] && ! bash "$top/machine/build-kernel.sh" --status; then
  phase "building the console machine's kernel" kernel bash "$top/machine/build-kernel.sh"
fi
phase "configuring" configure cmake -S "$top" -B "$build" "$@"
made_build=no  # configured: a later failure keeps the folder and what it built
if [ "$sdl_from_source" = yes ]; then
  phase "building SDL" sdl cmake --build "$build" --target sdl_build -j"$(nproc)"
fi
if [ -n "$target" ]; then
  phase "building $target and what it needs" launcher cmake --build "$build" --target "$target" -j"$(nproc)"
elif [ "$testing" = yes ]; then
  phase "building the launcher, its tests and tools" launcher cmake --build "$build" -j"$(nproc)"
else
  phase "building the launcher" launcher cmake --build "$build" -j"$(nproc)"
fi
