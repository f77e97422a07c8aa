#!/usr/bin/env bash
# The whole test suite: unit, library and end-to-end tests of the console
# build, the unit and library tests again under address and undefined-behaviour
# sanitizers, a build against the distribution's shared SDL, the whole suite
# again on the console profile (SDL built from source), and the ARM build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

echo "== console build: unit, library and end-to-end tests"
bash tools/setup.sh build
ctest --test-dir build --output-on-failure

echo "== sanitizer build: unit and library tests"
bash tools/setup.sh build-sanitize -DLAUNCHER_SANITIZE=ON
ctest --test-dir build-sanitize --output-on-failure -L unit

echo "== shared SDL build"
bash tools/setup.sh build-shared -DLAUNCHER_SHARED_SDL=ON
test -x build-shared/launcher
echo "build-shared/launcher built"

echo "== console profile (SDL built from source): unit, library and end-to-end tests"
bash tools/setup.sh build-console -DLAUNCHER_SDL=console
ctest --test-dir build-console --output-on-failure
# The launcher of the console profile needs nothing beyond the C and C++ runtime.
ldd build-console/launcher
unexpected=$(ldd build-console/launcher | grep -vE 'linux-vdso|ld-linux|/lib(c|m|stdc\+\+|gcc_s)\.so' || true)
if [ -n "$unexpected" ]; then
  echo "build-console/launcher needs more than the C and C++ runtime:" >&2
  echo "$unexpected" >&2
  exit 1
fi

bash tools/test-arm.sh

echo "== benchmark, short mode: checks that it still runs, never its figures"
bash tools/bench.sh --quick
