#!/usr/bin/env bash
# Builds the launcher and shows it on the simulated console.
#   bash tools/run.sh              the demonstration: press 9, release, press 8, then the menu
#   bash tools/run.sh --panel      the live panel, driven from the keyboard
#   bash tools/run.sh [OPTIONS] [STEPS]   anything else goes to simconsole (see --help)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup.sh" build
if (($# == 0)); then
  set -- 9 -9 8
fi
exec "$top/build/tools/console/simconsole" "$@"
