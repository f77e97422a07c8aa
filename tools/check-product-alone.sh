#!/usr/bin/env bash
# The product stands alone, proved on a fresh Debian root as root, before anything
# else is installed there (tools/fresh-machine.sh runs it first in its container):
#   1. bash tools/package.sh makes the console's archive with no kernel built and no
#      qemu, Linux cross compiler or test package installed;
#   2. a second checkout of the commit, at another path and later, writes the same
#      archive, from the same launcher;
#   3. cmake -DBUILD_TESTING=OFF builds the PC launcher with the packages that set-up
#      lists for it (tools/setup.sh --packages), and set-up then finds none missing.
#   bash tools/check-product-alone.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tools/script-library.sh"
cd "$top"
installed() { [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]; }

# The PC launcher alone, as set-up configures it.
pc_build=(build-alone -DBUILD_TESTING=OFF)
# This check's own table, not set-up's list: packages that only tests and tools bring
# (no package of the product depends on them), so that any of them installed shows a leak.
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

start=$(clock_now)
archive=$(bash tools/package.sh)
echo "check-product-alone: bash tools/package.sh on a fresh root took $(elapsed_since "$start")"
no_test_packages "bash tools/package.sh"
sum=$(sha256sum "$archive" | cut -d' ' -f1)
echo "check-product-alone: $archive, SHA-256 $sum"

second=/srv/second-checkout/launcher
rm -rf "$second"
git clone -q "$top" "$second"
second_archive=$(bash "$second/tools/package.sh")
second_sum=$(sha256sum "$second_archive" | cut -d' ' -f1)
[ "$second_sum" = "$sum" ] || fail "the checkout at $second wrote another archive: SHA-256 $second_sum"
cmp -s "${archive%/*}/launcher" "${second_archive%/*}/launcher" ||
  fail "the checkout at $second built another launcher: ${second_archive%/*}/launcher"
echo "check-product-alone: the checkout at $second wrote the same archive, from the same launcher"
rm -rf "${second%/*}"

start=$(clock_now)
listed=$(bash tools/setup.sh --packages "${pc_build[@]}") || fail "bash tools/setup.sh --packages ${pc_build[*]} failed"
mapfile -t pc_packages <<<"$listed"
install_packages "${pc_packages[@]}" >/dev/null || fail "could not install ${pc_packages[*]}"
missing=$(bash tools/setup.sh --missing "${pc_build[@]}")
[ -z "$missing" ] || fail "set-up finds packages missing after its own list is installed: $missing"
cmake -S . -B "${pc_build[0]}" "${pc_build[@]:1}" >/dev/null
cmake --build "${pc_build[0]}" -j"$(nproc)" >/dev/null
[ -x "${pc_build[0]}/launcher" ] || fail "cmake -DBUILD_TESTING=OFF built no launcher"
no_test_packages "the PC launcher's build"
echo "check-product-alone: the PC launcher built with ${pc_packages[*]} alone in $(elapsed_since "$start")"
rm -rf "${pc_build[0]}"
