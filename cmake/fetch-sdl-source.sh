#!/usr/bin/env bash
# Fetches Debian's source package of SDL 1.2 at a pinned version with apt, through
# a private apt configuration of its own, and unpacks it with Debian's patches
# applied. Kept in the checkout and shared by every build folder.
#   bash cmake/fetch-sdl-source.sh           prints the unpacked source tree, fetching it once
#   bash cmake/fetch-sdl-source.sh --status  exits 0 when it is already here
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/cmake/debian-archive.sh"

source_package=libsdl1.2
source_version=1.2.15+dfsg2-8  # the last of the classic library
source_suite=bookworm          # the Debian release that carries that version
cache=$top/.sdl-source
tree=$cache/$source_package-$source_version
complete=$tree/.complete

if [ "${1:-}" = --status ]; then
  [ -e "$complete" ]
  exit
fi
# Its own fail, not tools/script-library.sh's: the product's configure uses nothing of the harness.
fail()
{
  echo "fetch-sdl-source: $*" >&2
  exit 1
}
[ -e "$complete" ] && { echo "$tree"; exit 0; }

mkdir -p "$cache"
exec 8>"$cache/lock"
flock 8  # one fetch at a time; the others then find it done
[ -e "$complete" ] && { echo "$tree"; exit 0; }

command -v dpkg-source >/dev/null || fail "unpacking Debian's source needs dpkg-source: install dpkg-dev"
debian_archive 2> >(sed 's/^/fetch-sdl-source: /' >&2) ||
  fail "give CMake an unpacked SDL 1.2.15 source instead: -DLAUNCHER_SDL_SOURCE=<folder>"

apt_dir=$cache/apt
rm -rf "$apt_dir" "$cache/download"
mkdir -p "$cache/download"
private_apt "$apt_dir" "deb-src [signed-by=$archive_keyring] $archive_uri $source_suite main"
log=$cache/fetch.log
{
  apt-get "${apt_options[@]}" update &&
    (cd "$cache/download" && apt-get "${apt_options[@]}" source --download-only "$source_package=$source_version") &&
    dpkg-source -x "$cache/download/${source_package}_$source_version.dsc" "$cache/download/tree"
} >"$log" 2>&1 || {
  tail -n 20 "$log" >&2
  fail "could not fetch $source_package $source_version from $archive_uri ($source_suite); the whole log: $log"
}
# configure deletes this from the tree on every build outside it: gone once, the tree stays as shared.
rm -f "$cache/download/tree/include/SDL_config.h"
rm -rf "$tree"
mv "$cache/download/tree" "$tree"
touch "$complete"
rm -rf "$apt_dir"  # the release's whole source index, needed no more
echo "$tree"
