#!/usr/bin/env bash
# Makes the archive for the console's SD card, from nothing: set-up of a console
# build without tests (its packages installed as root, or named to a plain user),
# SDL and the launcher built, the launcher checked by gp2x/check.sh, then the
# archive. An existing console build, with tests or without, is used as it is; a
# folder without a build must be new, or empty, and inside the checkout.
# The archive: a folder "launcher" holding launcher.gpe, stripped, the text on
# where it goes, the licence, SDL's notice and licence, and newlib's notices (its
# licences ask that they go with a program built on it). Its bytes depend on the
# commit alone: fixed order and modes, the commit's time (or SOURCE_DATE_EPOCH),
# no extra fields. Writes FOLDER/launcher-gp2x.zip and prints its path.
#   bash tools/package.sh [CONSOLE_BUILD]   (build-package when none is given; relative to the checkout)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tools/script-library.sh"
usage="usage: bash tools/package.sh [CONSOLE_BUILD]  (a console build folder, relative to the checkout; build-package when none is given)"
if (($# > 1)) || { (($# == 1)) && { [ -z "$1" ] || [[ $1 == -* ]]; }; }; then
  echo "$usage" >&2
  exit 2
fi
build=$(path_in_checkout "$top" "${1:-build-package}")
refuse_unbuildable_path "$top"
refuse_unbuildable_path "$build"
# The console's build without tests: what the archive is made from, and set-up's options for it.
console_options=(-DCMAKE_TOOLCHAIN_FILE=cmake/gp2x.cmake -DBUILD_TESTING=OFF)
# A folder without a build is made only inside the checkout, not wherever a mistyped path points.
if [ ! -f "$build/CMakeCache.txt" ] && [[ $(realpath -m -- "$build") != "$(realpath -- "$top")"/* ]]; then
  refuse "$build is neither a console build nor a new folder inside the checkout: give one of them"
fi
if [ -f "$build/CMakeCache.txt" ] && [[ $(cmake_cache_value "$build" CMAKE_TOOLCHAIN_FILE) != */gp2x.cmake ]]; then
  refuse "$build is not a console build: give one, or a new folder inside the checkout"
fi

# The archive's folder, and where each of its files comes from, in the archive's order.
folder=launcher
archive=$build/launcher-gp2x.zip
newlib_notices=/usr/share/doc/libnewlib-arm-none-eabi/copyright
program=launcher.gpe
texts=("$top/tools/package-install.txt:INSTALL.txt" "$top/LICENSE:LICENSE" "$top/NOTICE-SDL:NOTICE-SDL"
  "$top/LGPL-2.1:LGPL-2.1" "$newlib_notices:NOTICE-newlib")

# Two runs at once take turns, as set-ups of one checkout do: one at a time judges the
# folder and builds in it.
lock_checkout "$top"
if [ -f "$build/CMakeCache.txt" ]; then
  # The packages that the launcher and its archive need, as set-up lists them for this build.
  lacking=$(bash "$top/tools/setup.sh" --missing "$build" "${console_options[@]}") ||
    fail "bash tools/setup.sh --missing $build failed"
  if [ -n "$lacking" ]; then
    mapfile -t missing <<<"$lacking"
    fail "missing packages: ${missing[*]}; install them as root: $(install_line "${missing[@]}")"
  fi
  # stdout is the archive's path alone; the build's words go to stderr.
  cmake --build "$build" --target launcher -j"$(nproc)" >&2 || fail "building the launcher in $build failed"
else
  if [ -d "$build" ] && [ -n "$(ls -A "$build")" ]; then
    refuse "$build holds files but no build: give a console build, or a new folder inside the checkout"
  fi
  # Set-up inherits the lock on descriptor 9, so that no other run starts between the two.
  bash "$top/tools/setup.sh" "$build" "${console_options[@]}" >&2
fi
[ -f "$newlib_notices" ] || fail "newlib's notices are not at $newlib_notices, where newlib's package puts them"
link_map=$(cmake_cache_value "$build" LAUNCHER_LINK_MAP)
[ -n "$link_map" ] || fail "$build's cache names no LAUNCHER_LINK_MAP, the launcher's link map"
bash "$top/gp2x/check.sh" "$build/launcher" "$link_map" >&2 ||
  fail "$build/launcher is not fit for the console (above)"

# Every time stamp is the commit's, as Debian's reproducible builds take theirs.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct) || fail "$top is no git checkout: set SOURCE_DATE_EPOCH"
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH is \"$SOURCE_DATE_EPOCH\", not seconds since 1970"

staging=$(mktemp -d "$build/package.XXXXXX")
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/$folder"
members=("$folder/$program")
arm-none-eabi-strip -o "$staging/$folder/$program" "$build/launcher"
chmod 0755 "$staging/$folder/$program"
for text in "${texts[@]}"; do
  cp "${text%%:*}" "$staging/$folder/${text#*:}"
  chmod 0644 "$staging/$folder/${text#*:}"
  members+=("$folder/${text#*:}")
done
# zip keeps local time: UTC, so that the archive does not depend on the machine's zone.
export TZ=UTC
touch -d "@$SOURCE_DATE_EPOCH" "${members[@]/#/$staging/}"
# Made beside, then moved: a failed run leaves the last archive whole or none.
(cd "$staging" && zip -q -X -D archive.zip "${members[@]}")
mv "$staging/archive.zip" "$archive"
echo "$archive"
