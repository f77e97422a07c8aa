#!/usr/bin/env bash
# The whole test suite: unit, end-to-end, tool and harness tests of the default
# build (SDL built from Debian's source), the unit tests again under
# address and undefined-behaviour sanitizers, a build against the distribution's
# shared SDL, the whole suite on the distribution's static SDL where the release
# still ships one, the console's build under an emulated ARMv4T processor and
# on a real ARM kernel booted in qemu-system-arm, and the benchmark's short mode.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if (($#)); then
  echo "usage: bash tools/test.sh  (it takes no arguments)" >&2
  exit 2
fi
cd "$top"

# Every build folder the suite sets up, with its options.
default_build="build"
sanitizer_build="build-sanitize -DLAUNCHER_SANITIZE=ON"
shared_build="build-shared -DLAUNCHER_SHARED_SDL=ON"
distribution_build="build-distribution-sdl -DLAUNCHER_SDL=distribution"
console_build="build-gp2x -DCMAKE_TOOLCHAIN_FILE=cmake/gp2x.cmake"
# The distribution's static SDL is built only where the release still ships one.
distribution_sdl_shipped() { [ -f "$(pkg-config --variable=libdir sdl 2>/dev/null)/libSDL.a" ]; }

# Without root, set-up cannot install: name what all of them lack, before anything runs.
if [ "$(id -u)" -ne 0 ]; then
  builds=("$default_build" "$sanitizer_build" "$shared_build" "$console_build")
  if distribution_sdl_shipped; then builds+=("$distribution_build"); fi
  missing=()
  for build in "${builds[@]}"; do
    missing+=($(bash tools/setup.sh --missing $build))
  done
  if ((${#missing[@]})); then
    missing=($(printf '%s\n' "${missing[@]}" | sort -u))
    echo "test: missing packages: ${missing[*]}" >&2
    echo "test: install them as root, then run this again: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

# The launcher must need nothing beyond the C and C++ runtime.
check_runtime_only()
{
  local unexpected
  unexpected=$(ldd "$1" | grep -vE 'linux-vdso|ld-linux|/lib(c|m|stdc\+\+|gcc_s)\.so' || true)
  if [ -n "$unexpected" ]; then
    echo "$1 needs more than the C and C++ runtime:" >&2
    echo "$unexpected" >&2
    exit 1
  fi
  echo "$1 needs nothing beyond the C and C++ runtime (libc, libm, libstdc++, libgcc_s, the loader):" $(ldd "$1" | awk '{print $1}')
}

echo "== default build (SDL built from Debian's source): unit, end-to-end, tool and harness tests"
bash tools/setup.sh $default_build
ctest --test-dir build --output-on-failure
check_runtime_only build/launcher

echo "== sanitizer build: unit tests"
bash tools/setup.sh $sanitizer_build
ctest --test-dir build-sanitize --output-on-failure -L unit

echo "== the distribution's shared SDL"
bash tools/setup.sh $shared_build
test -x build-shared/launcher
echo "build-shared/launcher built"

if distribution_sdl_shipped; then
  echo "== the distribution's static SDL: unit, end-to-end, tool and harness tests"
  bash tools/setup.sh $distribution_build
  ctest --test-dir build-distribution-sdl --output-on-failure
else
  echo "== the distribution's static SDL: this release ships no libSDL.a (SDL 1.2); not built"
fi

echo "== the console's build: its runtime's tests and the end-to-end suite, under qemu-arm -cpu ti925t and on the console machine's kernel (qemu-system-arm -M sx1)"
bash tools/setup.sh $console_build
bash gp2x/check.sh build-gp2x/launcher build-gp2x/launcher.d/launcher.map
ctest --test-dir build-gp2x --output-on-failure

echo "== benchmark, short mode: checks that it still runs, never its figures"
bash bench/bench.sh --quick
