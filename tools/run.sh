#!/usr/bin/env bash
# Builds the launcher and shows it on the simulated console: 9, then 8, then the menu.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup.sh" build
exec "$top/build/tools/console/simconsole" "$@"
