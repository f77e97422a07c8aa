#!/usr/bin/env bash
# The whole test suite: unit, library and end-to-end tests of the console
# build, the unit and library tests again under address and undefined-behaviour
# sanitizers, and a build against the distribution's shared SDL.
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

echo "== benchmark, short mode: checks that it still runs, never its figures"
bash tools/bench.sh --quick
