#!/usr/bin/env bash
# The launcher for the console's processor: installs the arm-linux-gnueabi cross
# compiler and qemu-user, builds SDL from its source and the launcher for ARMv4T
# into build-arm/, and runs the unit, library and end-to-end tests under qemu-arm.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if (($#)); then
  echo "usage: bash tools/test-arm.sh  (it takes no arguments)" >&2
  exit 2
fi
cd "$top"

echo "== ARM build under qemu-arm: unit, library and end-to-end tests"
bash tools/setup.sh build-arm -DCMAKE_TOOLCHAIN_FILE="$top/cmake/arm-linux-gnueabi.cmake"
readelf -h build-arm/launcher | grep -E 'Class|Data|Machine'
readelf -d build-arm/launcher | grep NEEDED
ctest --test-dir build-arm --output-on-failure
