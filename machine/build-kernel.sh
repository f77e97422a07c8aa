#!/usr/bin/env bash
# Builds the console machine's kernel once: Debian's Linux 6.1 source (the
# linux-source-6.1 package of bookworm, fetched through a private apt configuration
# as SDL's source is), no-user-helpers.patch applied, Debian's arm-linux-gnueabi
# compiler, allnoconfig with the fragment kernel.config on top. Cached in the temp
# folder, shared by every checkout, named by the source's version and found by a key
# of the fragment's options (not its comments), the patch and the compiler, so a build
# is reused whatever version Debian carries later (remove it to rebuild):
#   ${TMPDIR:-/tmp}/launcher-kernel/<version>-<hash>/{zImage,gen_init_cpio,config,source-version}
#   bash machine/build-kernel.sh           prints that folder, building it once
#   bash machine/build-kernel.sh --status  exits 0 when it is already built
#   bash machine/build-kernel.sh --path    prints that folder, or fails when it is not built
#   bash machine/build-kernel.sh --cache   prints the cache's folder, which stays in the temp folder
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
source "$top/cmake/debian-archive.sh"
source "$top/tools/script-library.sh"

source_package=linux-source-6.1  # one kernel on every release, as 6.12 would not be on Debian 12
source_suite=bookworm            # the Debian release that carries it
fragment=$here/kernel.config
patch=$here/no-user-helpers.patch
cross=arm-linux-gnueabi-
cache=${TMPDIR:-/tmp}/launcher-kernel

[ "${1:-}" = --cache ] && { echo "$cache"; exit 0; }
command -v "${cross}gcc" >/dev/null || fail "no ${cross}gcc: install gcc-arm-linux-gnueabi"
compiler=$("${cross}gcc" --version)
# The fragment's options alone: a comment's change builds nothing.
key=$( (grep -vE '^(#|$)' "$fragment"; cat "$patch"; echo "${compiler%%$'\n'*}") | sha256sum | cut -c1-16)

# The newest complete build for this fragment and compiler, whatever the source's version.
built()
{
  local folder folders
  mapfile -t folders < <(ls -dt "$cache"/*-"$key" 2>/dev/null)  # the newest first
  for folder in "${folders[@]}"; do
    [ -e "$folder/.complete" ] && { echo "$folder"; return 0; }
  done
  return 1
}
case ${1:-} in
  --status) built >/dev/null; exit ;;
  --path)
    built && exit 0
    fail "the console machine's kernel for $fragment and ${compiler%%$'\n'*} is not built (in $cache):" \
      "bash tools/setup.sh build-gp2x -DCMAKE_TOOLCHAIN_FILE=cmake/gp2x.cmake builds it"
    ;;
  "") ;;
  *) echo "usage: bash machine/build-kernel.sh [--status | --path | --cache]" >&2; exit 2 ;;
esac
built && exit 0

mkdir -p "$cache"
exec 8>"$cache/lock"
flock 8  # one build at a time, for every checkout; the others then find it done
built && exit 0

# The source: the release's current linux-source-6.1, its .deb kept for a new fragment.
debian_archive 2> >(sed 's/^/build-kernel: /' >&2) || fail "no Debian archive to fetch $source_package from"
work=$cache/work.$$
partial=$cache/partial.$$
trap 'rm -rf "$work" "$partial"' EXIT
mkdir -p "$cache/source"
# One architecture's index is enough: the package is for all.
private_apt "$work/apt" "deb [signed-by=$archive_keyring] $archive_uri $source_suite main" \
  -o "APT::Architecture=amd64"
start=$SECONDS
apt-get "${apt_options[@]}" update >"$work/fetch.log" 2>&1 || { cat "$work/fetch.log" >&2; fail "apt could not read $source_suite's index"; }
version=$(apt-cache "${apt_options[@]}" show "$source_package" | sed -n 's/^Version: //p' | head -n 1)
[ -n "$version" ] || fail "$source_suite carries no $source_package"
deb=$cache/source/${source_package}_${version}_all.deb
if [ ! -e "$deb" ]; then
  (cd "$work" && apt-get "${apt_options[@]}" download "$source_package=$version") >>"$work/fetch.log" 2>&1 ||
    { tail -n 20 "$work/fetch.log" >&2; fail "could not fetch $source_package $version"; }
  mv "$work/${source_package}_${version}_all.deb" "$deb.partial"
  mv "$deb.partial" "$deb"
fi
echo "build-kernel: fetched $source_package $version in $((SECONDS - start)) s" >&2

start=$SECONDS
dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/src/$source_package.tar.xz" | tar -xJ -C "$work"
tree=$work/$source_package
[ -d "$tree" ] || fail "$deb holds no $source_package tree"
patch -d "$tree" -p1 --quiet <"$patch" || fail "$patch does not apply to $source_package $version"
echo "build-kernel: unpacked in $((SECONDS - start)) s" >&2

start=$SECONDS
make_kernel=(make -C "$tree" ARCH=arm CROSS_COMPILE="$cross" -j"$(nproc)")
"${make_kernel[@]}" KCONFIG_ALLCONFIG="$fragment" allnoconfig >"$work/config.log" 2>&1 ||
  { cat "$work/config.log" >&2; fail "the configuration failed"; }
# Every option of the fragment must hold the value asked: Kconfig drops what it cannot satisfy.
wrong=0
while read -r line; do
  grep -qxF -- "$line" "$tree/.config" || {
    echo "build-kernel: $line asked, but the configuration has: $(grep -E "^(# )?${line#\# }" "$tree/.config" ||
      grep -E "(^|# )$(sed -E 's/^(# )?(CONFIG_[A-Za-z0-9_]+).*/\2/' <<<"$line")[= ]" "$tree/.config" || echo nothing)" >&2
    wrong=1
  }
done < <(grep -E '^CONFIG_|^# CONFIG_.* is not set$' "$fragment")
((wrong == 0)) || fail "the fragment $fragment is not what the kernel got"
"${make_kernel[@]}" zImage >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; fail "the kernel build failed"; }
echo "build-kernel: built in $((SECONDS - start)) s" >&2

folder=$cache/$version-$key
mkdir -p "$partial"
cp "$tree/arch/arm/boot/zImage" "$tree/usr/gen_init_cpio" "$partial/"
cp "$tree/.config" "$partial/config"
echo "$source_package $version" >"$partial/source-version"
touch "$partial/.complete"
mv "$partial" "$folder"
echo "$folder"
