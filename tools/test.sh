#!/usr/bin/env bash
# The whole test suite: unit, end-to-end, tool and harness tests of the default
# build (SDL built from Debian's source), the unit tests again under
# address and undefined-behaviour sanitizers, a build against the distribution's
# shared SDL, the whole suite on the distribution's static SDL where the release
# still ships one, the console's build under an emulated ARMv4T processor and
# on a real ARM kernel booted in qemu-system-arm, and the benchmark's short mode.
# With --builds, it only prints the build folders it sets up, one a line: a name
# (default, sanitizer, shared, distribution, console), the folder and its options.
#   bash tools/test.sh [--builds]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tools/script-library.sh"

# Every build folder the suite sets up, with its options, in the order it sets them up.
build_names=(default sanitizer shared distribution console)
default_build=(build)
sanitizer_build=(build-sanitize -DLAUNCHER_SANITIZE=ON)
shared_build=(build-shared -DLAUNCHER_SHARED_SDL=ON)
distribution_build=(build-distribution-sdl -DLAUNCHER_SDL=distribution)
console_build=(build-gp2x -DCMAKE_TOOLCHAIN_FILE=cmake/gp2x.cmake)

if [ "${1:-}" = --builds ] && (($# == 1)); then
  for name in "${build_names[@]}"; do
    declare -n build=${name}_build
    echo "$name ${build[*]}"
  done
  exit 0
fi
if (($#)); then
  echo "usage: bash tools/test.sh  (it takes no arguments), or bash tools/test.sh --builds  (its build folders alone)" >&2
  exit 2
fi
cd "$top"

# Without root, set-up cannot install: name what all of them lack, before anything runs.
if [ "$(id -u)" -ne 0 ]; then
  missing=()
  for name in "${build_names[@]}"; do
    [ "$name" != distribution ] || distribution_static_sdl_shipped || continue
    declare -n build=${name}_build
    lacking=$(bash tools/setup.sh --missing "${build[@]}")
    if [ -n "$lacking" ]; then
      mapfile -t -O "${#missing[@]}" missing <<<"$lacking"
    fi
  done
  if ((${#missing[@]})); then
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
    echo "test: missing packages: ${missing[*]}" >&2
    echo "test: install them as root, then run this again: $(install_line "${missing[@]}")" >&2
    exit 1
  fi
fi

# The launcher must need nothing beyond the C and C++ runtime.
check_runtime_only()
{
  local libraries unexpected needed
  libraries=$(ldd "$1")
  unexpected=$(grep -vE 'linux-vdso|ld-linux|/lib(c|m|stdc\+\+|gcc_s)\.so' <<<"$libraries" || true)
  if [ -n "$unexpected" ]; then
    echo "$1 needs more than the C and C++ runtime:" >&2
    echo "$unexpected" >&2
    exit 1
  fi
  mapfile -t needed < <(awk '{print $1}' <<<"$libraries")
  echo "$1 needs nothing beyond the C and C++ runtime (libc, libm, libstdc++, libgcc_s, the loader): ${needed[*]}"
}

echo "== default build (SDL built from Debian's source): unit, end-to-end, tool and harness tests"
bash tools/setup.sh "${default_build[@]}"
ctest --test-dir "${default_build[0]}" --output-on-failure
check_runtime_only "${default_build[0]}/launcher"

echo "== sanitizer build: unit tests"
bash tools/setup.sh "${sanitizer_build[@]}"
ctest --test-dir "${sanitizer_build[0]}" --output-on-failure -L unit

echo "== the distribution's shared SDL"
bash tools/setup.sh "${shared_build[@]}"
test -x "${shared_build[0]}/launcher"
echo "${shared_build[0]}/launcher built"

if distribution_static_sdl_shipped; then
  echo "== the distribution's static SDL: unit, end-to-end, tool and harness tests"
  bash tools/setup.sh "${distribution_build[@]}"
  ctest --test-dir "${distribution_build[0]}" --output-on-failure
else
  echo "== the distribution's static SDL: this release ships no libSDL.a (SDL 1.2); not built"
fi

echo "== the console's build: its runtime's tests and the end-to-end suite, under qemu-arm -cpu ti925t and on the console machine's kernel (qemu-system-arm -M sx1)"
bash tools/setup.sh "${console_build[@]}"
bash gp2x/check.sh "${console_build[0]}/launcher" "${console_build[0]}/launcher.d/launcher.map"
ctest --test-dir "${console_build[0]}" --output-on-failure

echo "== benchmark, short mode: checks that it still runs, never its figures"
bash bench/bench.sh --quick
