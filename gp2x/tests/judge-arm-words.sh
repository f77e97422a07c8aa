#!/usr/bin/env bash
# Runs the list's words on the emulated processor and judges each with the console
# check's decoder (judge-arm-words.awk says how); exits 1 on any disagreement.
#   bash judge-arm-words.sh LIST EMULATOR... RUNNER
set -uo pipefail
(($# >= 2)) || { echo "usage: bash judge-arm-words.sh LIST EMULATOR... RUNNER" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
list=$1
shift
ran=$("$@") || { echo "FAILED: the runner ($*) exited $?"; exit 1; }
awk -f "$here/../arm-words.awk" -f "$here/judge-arm-words.awk" <(printf '%s\n' "$ran") "$list"
