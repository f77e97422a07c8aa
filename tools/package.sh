#!/usr/bin/env bash
# Makes the archive for the console's SD card from a console build folder
# (build-gp2x unless another is given; relative to the checkout): a folder
# "launcher" holding launcher.gpe, stripped, the text on where it goes, the
# licence, SDL's notice and licence, and newlib's notices (its licences ask
# that they go with a program built on it). Writes FOLDER/launcher-gp2x.zip and
# prints its path.
#   bash tools/package.sh [CONSOLE_BUILD]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: bash tools/package.sh [CONSOLE_BUILD]  (a console build folder; build-gp2x when none is given)"
if (($# > 1)) || { (($# == 1)) && { [ -z "$1" ] || [[ $1 == -* ]]; }; }; then
  echo "$usage" >&2
  exit 2
fi
build=${1:-build-gp2x}
case $build in /*) ;; *) build=$top/$build ;; esac
fail()
{
  echo "package: $*" >&2
  exit 1
}

# The archive's folder, and where each of its files comes from.
folder=launcher
archive=$build/launcher-gp2x.zip
newlib_notices=/usr/share/doc/libnewlib-arm-none-eabi/copyright
texts=("$top/tools/package-install.txt:INSTALL.txt" "$top/LICENSE:LICENSE" "$top/NOTICE-SDL:NOTICE-SDL"
  "$top/LGPL-2.1:LGPL-2.1" "$newlib_notices:NOTICE-newlib")

if ! grep -qs '^CMAKE_TOOLCHAIN_FILE:.*=.*/gp2x\.cmake$' "$build/CMakeCache.txt"; then
  echo "package: $build is not a console build: make one with" \
    "bash tools/setup.sh build-gp2x -DCMAKE_TOOLCHAIN_FILE=cmake/gp2x.cmake" >&2
  exit 2
fi
[ -f "$build/launcher" ] || fail "$build has no launcher yet: build it with cmake --build $build"
[ -f "$newlib_notices" ] || fail "needs newlib's notices, $newlib_notices: install libnewlib-arm-none-eabi"
for tool in arm-none-eabi-strip:binutils-arm-none-eabi zip:zip; do
  command -v "${tool%%:*}" >/dev/null || fail "needs ${tool%%:*}: install it as root with apt-get install ${tool#*:}"
done

staging=$(mktemp -d "$build/package.XXXXXX")
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/$folder"
arm-none-eabi-strip -o "$staging/$folder/launcher.gpe" "$build/launcher"
for text in "${texts[@]}"; do
  cp "${text%%:*}" "$staging/$folder/${text#*:}"
done
# Made beside, then moved: a failed run leaves the last archive whole or none.
(cd "$staging" && zip -q -r -X -D archive.zip "$folder")
mv "$staging/archive.zip" "$archive"
echo "$archive"
