#!/usr/bin/env bash
# Fetches Debian's source package of SDL 1.2 and unpacks it, Debian's patches
# applied, into the folder given (replaced if present).
#   bash cmake/fetch-sdl-source.sh DOWNLOAD_FOLDER SOURCE_FOLDER
set -euo pipefail
source_package=libsdl1.2
download=$1
source=$2

mkdir -p "$download"
cd "$download"
rm -f "$source_package"_*.dsc
if ! apt-get source --download-only -q "$source_package" >download.log 2>&1; then
  cat download.log >&2
  echo "fetch-sdl-source: apt-get source $source_package failed; it needs a deb-src entry" \
    "and dpkg-dev: run tools/setup.sh with -DLAUNCHER_SDL=console as root" >&2
  exit 1
fi
descriptions=("$source_package"_*.dsc)
rm -rf "$source"
dpkg-source -x "${descriptions[0]}" "$source" >extract.log
