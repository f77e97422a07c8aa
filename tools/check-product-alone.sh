#!/usr/bin/env bash
# The product stands alone, proved on a fresh Debian root as root, before anything
# else is installed there (tools/fresh-machine.sh runs it first in its container):
#   1. bash tools/package.sh makes the console's archive with no kernel built and no
#      qemu, Linux cross compiler or test package installed;
#   2. a second checkout of the commit, at another path and later, writes the same
#      archive, from the same launcher;
#   3. cmake -DBUILD_TESTING=OFF builds the PC launcher with the README's packages
#      for it alone, and set-up's list for that build names no other.
#   bash tools/check-product-alone.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
fail()
{
  echo "product alone: $*" >&2
  exit 1
}
installed() { [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]; }
elapsed_since() { echo "$((SECONDS - $1)) s"; }

# The PC launcher's packages, as the README's Build section names them.
pc_packages=(cmake g++ make pkg-config dpkg-dev)
# What only tests and tools need: none of it may come with the product.
test_packages=(qemu-user qemu-system-arm gcc-arm-linux-gnueabi libgtest-dev libncurses-dev libcli11-dev
  tmux valgrind strace unzip)

(($# == 0)) || { echo "usage: bash tools/check-product-alone.sh  (it takes no arguments)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || fail "needs root, on a fresh Debian root"
for package in cmake g++ gcc-arm-none-eabi "${test_packages[@]}"; do
  ! installed "$package" || fail "needs a fresh Debian root, and $package is installed already"
done
kernel_cache=$(bash machine/build-kernel.sh --cache)
no_test_packages()
{
  local package
  for package in "${test_packages[@]}"; do
    ! installed "$package" || fail "$1 installed $package, which only tests and tools need"
  done
  [ ! -e "$kernel_cache" ] || fail "$1 built the console machine's kernel ($kernel_cache)"
}

start=$SECONDS
archive=$(bash tools/package.sh)
echo "product alone: bash tools/package.sh on a fresh root took $(elapsed_since "$start")"
no_test_packages "bash tools/package.sh"
sum=$(sha256sum "$archive" | cut -d' ' -f1)
echo "product alone: $archive, SHA-256 $sum"

second=/srv/second-checkout/launcher
rm -rf "$second"
git clone -q "$top" "$second"
second_archive=$(bash "$second/tools/package.sh")
second_sum=$(sha256sum "$second_archive" | cut -d' ' -f1)
[ "$second_sum" = "$sum" ] || fail "the checkout at $second wrote another archive: SHA-256 $second_sum"
cmp -s "${archive%/*}/launcher" "${second_archive%/*}/launcher" ||
  fail "the checkout at $second built another launcher: ${second_archive%/*}/launcher"
echo "product alone: the checkout at $second wrote the same archive, from the same launcher"
rm -rf "${second%/*}"

start=$SECONDS
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${pc_packages[@]}" >/dev/null
missing=$(bash tools/setup.sh --missing build-alone -DBUILD_TESTING=OFF)
[ -z "$missing" ] || fail "set-up names more packages for the launcher alone: $missing"
cmake -S . -B build-alone -DBUILD_TESTING=OFF >/dev/null
cmake --build build-alone -j"$(nproc)" >/dev/null
[ -x build-alone/launcher ] || fail "cmake -DBUILD_TESTING=OFF built no launcher"
no_test_packages "the PC launcher's build"
echo "product alone: the PC launcher built with ${pc_packages[*]} alone in $(elapsed_since "$start")"
rm -rf build-alone
