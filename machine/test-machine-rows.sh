#!/usr/bin/env bash
# Runs programs in the console machine (run.sh) and checks how each ended and what
# its console shows. Each row: NAME|PROGRAM [ARGUMENT...]|STATUS|SHOWN|NOT_SHOWN, the
# arguments apart by spaces (they travel on the kernel's command line, which holds
# none), STATUS the exit status run.sh must give (128+N when Linux's signal N killed
# it), SHOWN and NOT_SHOWN extended regular expressions that the machine's console
# must and must not match.
#   bash machine/test-machine-rows.sh MACHINE_INIT ROW...
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
(($# >= 2)) || { echo "usage: bash machine/test-machine-rows.sh MACHINE_INIT 'NAME|PROGRAM [ARGUMENT...]|STATUS|SHOWN|NOT_SHOWN'..." >&2; exit 2; }
init=$1
shift
failed=0
for row in "$@"; do
  IFS='|' read -r name command_line expected_status shown not_shown <<<"$row"
  read -ra command <<<"$command_line"
  output=$(bash "$here/run.sh" --init "$init" "${command[@]}" 2>&1)
  status=$?
  echo "== $name"
  echo "$output"
  console=$(sed -n 's/^  | //p' <<<"$output")
  ((status == expected_status)) || { echo "FAILED $name: the program ended with $status, not $expected_status"; failed=1; }
  grep -qE -- "$shown" <<<"$console" || { echo "FAILED $name: its console does not show \"$shown\""; failed=1; }
  ! grep -qE -- "$not_shown" <<<"$console" || { echo "FAILED $name: its console shows \"$not_shown\""; failed=1; }
done
exit $failed
