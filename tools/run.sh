#!/usr/bin/env bash
# Builds the launcher and shows it on the simulated console; the arguments go to
# simconsole, whose one rule is: the panel opens only with --panel, anything else
# runs a script, the steps given or else the demonstration, whose steps --help shows.
#   bash tools/run.sh              the demonstration: the exit sequence pressed, then the menu
#   bash tools/run.sh --panel      the live panel, driven from the keyboard
#   bash tools/run.sh [OPTIONS] [STEPS]   e.g. --no-menu (the demonstration without a menu)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# What it shows alone: simconsole, the launcher and the stand-in; tools/test.sh builds the rest.
bash "$top/tools/setup.sh" --target simconsole build
exec "$top/build/sim/simconsole" "$@"
