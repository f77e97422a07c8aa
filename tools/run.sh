#!/usr/bin/env bash
# Builds the launcher and shows it on the simulated console; the arguments go to
# simconsole, whose one rule is: the panel opens only with --panel, anything else
# runs a script, the steps given or else the demonstration, whose steps --help shows.
# With --console first, the console's own build runs in the console machine instead
# (qemu-system-arm), with the same script and panel.
#   bash tools/run.sh              the demonstration: the exit sequence pressed, then the menu
#   bash tools/run.sh --panel      the live panel, driven from the keyboard
#   bash tools/run.sh [OPTIONS] [STEPS]   e.g. --no-menu (the demonstration without a menu)
#   bash tools/run.sh --console [OPTIONS] [STEPS | --panel]   the same in the console machine
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tools/script-library.sh"
# Its own words: --console, first. The rest are simconsole's, which simconsole alone
# judges once it is built: on a first run, a wrong one is refused after the build.
stage=default
if [ "${1:-}" = --console ]; then
  stage=console
  shift
fi
usage="usage: bash tools/run.sh [--console] [OPTIONS] [STEP... | --panel]"
for word in "$@"; do
  [ "$word" != -- ] || break
  [ "$word" != --console ] || { echo "run: --console comes first; $usage" >&2; exit 2; }
done
# A build folder of its own, so that it never shares one with the builds that a person or
# tools/test.sh makes; set up with the options of the stage's folder in tools/test.sh.
refuse_unbuildable_path "$top"
declare -A run_folders=([default]=build-run [console]=build-run-gp2x)
folder=$top/${run_folders[$stage]}
# --help first, in a folder not set up yet, prints this script's usage at once: simconsole,
# which lists its own options and steps, is not built yet.
if [[ ${1:-} =~ ^(-h|--help)$ ]] && [ ! -f "$folder/CMakeCache.txt" ]; then
  words=(bash tools/run.sh)
  [ "$stage" = default ] || words+=(--console)
  echo "$usage"
  echo "The options and steps are simconsole's: ${words[*]} --help lists them once a first run has built simconsole in ${run_folders[$stage]}/."
  exit 0
fi
stage_words=$(stage_build "$top" "$stage") || fail "bash tools/test.sh --builds names no $stage build"
mapfile -t options <<<"$stage_words"
options=("${options[@]:1}")  # after the folder of tools/test.sh, the options
# On the PC, the tools alone: Try it needs none of the suite's packages. (The console's
# simconsole is built by its suite.)
[ "$stage" = console ] || options+=(-DLAUNCHER_SUITE=OFF)
# What it shows alone: simconsole, the launcher and the stand-in (and on the console, the
# machine's kernel and programs).
"$BASH" "$top/tools/setup.sh" --target simconsole "$folder" "${options[@]}"
# The console build's suite is a build of its own inside it, whose cache names its simconsole.
suite=$(cmake_cache_value "$folder" CONSOLE_SUITE_BUILD)
program=$(cmake_cache_value "${suite:-$folder}" SIMCONSOLE_PROGRAM)
if [ -z "$program" ]; then
  echo "run: ${suite:-$folder}'s cache names no SIMCONSOLE_PROGRAM" >&2
  exit 1
fi
exec "$program" "$@"
