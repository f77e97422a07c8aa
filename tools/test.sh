#!/usr/bin/env bash
# The test suite, stage by stage: each stage sets up its build folder with
# tools/setup.sh and runs what proves it. With no stage given it runs them all,
# as CI does; given stages run in the suite's order. --help lists the stages;
# --builds prints the build folders the stages set up, one a line: the stage's
# name, the folder and its options.
#   bash tools/test.sh [STAGE...] | --builds | --help
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tools/script-library.sh"

# The stages, in the order they run, each with what it proves; stage_NAME below runs it.
stages=(default sanitizer shared distribution console bench)
declare -A stage_proves=(
  [default]="SDL built from Debian's source: unit, end-to-end, tool and harness tests; the launcher needs only the C and C++ runtime"
  [sanitizer]="address and undefined-behaviour sanitizers: the unit tests"
  [shared]="the distribution's shared SDL: the launcher builds"
  [distribution]="the distribution's static SDL, where the release still ships one: unit, end-to-end, tool and harness tests"
  [console]="the console's build: gp2x/check.sh, the runtime's and the end-to-end tests under qemu-arm -cpu ti925t and in the console machine"
  [bench]="the benchmark's short mode: it still runs (never its figures)"
)
# The build folder each stage sets up, with its options; the benchmark sets up its own.
# The default's and the console's turn their tests on where a folder was configured without.
default_build=(build -DBUILD_TESTING=ON)
sanitizer_build=(build-sanitize -DLAUNCHER_SANITIZE=ON)
shared_build=(build-shared -DLAUNCHER_SHARED_SDL=ON)
distribution_build=(build-distribution-sdl -DLAUNCHER_SDL=distribution)
console_build=(build-gp2x -DCMAKE_TOOLCHAIN_FILE=cmake/gp2x.cmake -DBUILD_TESTING=ON)
# The stages whose build folders each stage needs, for the packages a plain user lacks.
declare -A stage_builds=([default]=default [sanitizer]=sanitizer [shared]=shared
  [distribution]=distribution [console]=console [bench]="default distribution")

usage="usage: bash tools/test.sh [STAGE...] | --builds | --help  (the stages: ${stages[*]})"
case ${1:-} in
  --builds | --help)
    (($# == 1)) || { echo "$usage" >&2; exit 2; }
    [ "$1" = --builds ] || echo "$usage"
    for name in "${stages[@]}"; do
      if [ "$1" = --help ]; then
        printf '%-13s %s\n' "$name" "${stage_proves[$name]}"
      elif declare -p "${name}_build" &>/dev/null; then
        declare -n build=${name}_build
        echo "$name ${build[*]}"
      fi
    done
    exit 0 ;;
esac
declare -A chosen=()
for name in "$@"; do
  if [ -z "$name" ] || [ -z "${stage_proves[$name]+set}" ]; then
    echo "$usage: no stage \"$name\"" >&2
    exit 2
  fi
  chosen[$name]=yes
done
refuse_unbuildable_path "$top"
run=()
for name in "${stages[@]}"; do
  if (($# == 0)) || [ -n "${chosen[$name]+set}" ]; then run+=("$name"); fi
done
cd "$top"

# Whether this machine sets up the build of stage NAME: the distribution's static SDL only where shipped.
build_wanted() { [ "$1" != distribution ] || distribution_static_sdl_shipped; }

# Without root, set-up cannot install: name what all of them lack, before anything runs.
if [ "$(id -u)" -ne 0 ]; then
  declare -A asked=()
  missing=()
  for stage in "${run[@]}"; do
    for name in ${stage_builds[$stage]}; do
      if [ -n "${asked[$name]+set}" ] || ! build_wanted "$name"; then continue; fi
      asked[$name]=yes
      declare -n build=${name}_build
      lacking=$(bash tools/setup.sh --missing "${build[@]}")
      if [ -n "$lacking" ]; then
        mapfile -t -O "${#missing[@]}" missing <<<"$lacking"
      fi
    done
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

stage_default()
{
  bash tools/setup.sh "${default_build[@]}"
  ctest --test-dir "${default_build[0]}" --output-on-failure
  check_runtime_only "${default_build[0]}/launcher"
}

stage_sanitizer()
{
  bash tools/setup.sh "${sanitizer_build[@]}"
  ctest --test-dir "${sanitizer_build[0]}" --output-on-failure -L unit
}

stage_shared()
{
  bash tools/setup.sh "${shared_build[@]}"
  test -x "${shared_build[0]}/launcher"
  echo "${shared_build[0]}/launcher built"
}

stage_distribution()
{
  if ! build_wanted distribution; then
    echo "this release ships no libSDL.a (SDL 1.2); not built"
    return
  fi
  bash tools/setup.sh "${distribution_build[@]}"
  ctest --test-dir "${distribution_build[0]}" --output-on-failure
}

stage_console()
{
  local link_map
  bash tools/setup.sh "${console_build[@]}"
  link_map=$(cmake_cache_value "${console_build[0]}" LAUNCHER_LINK_MAP)
  [ -n "$link_map" ] || fail "${console_build[0]}'s cache names no LAUNCHER_LINK_MAP"
  bash gp2x/check.sh "${console_build[0]}/launcher" "$link_map"
  ctest --test-dir "${console_build[0]}" --output-on-failure
}

stage_bench() { bash bench/bench.sh --quick; }

for stage in "${run[@]}"; do
  echo "== $stage: ${stage_proves[$stage]}"
  "stage_$stage"
done
