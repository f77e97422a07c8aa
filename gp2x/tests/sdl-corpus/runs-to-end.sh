#!/usr/bin/env bash
# Runs a program to its own end: it must exit 0, and its output must match the pattern
# given (an extended regular expression; an empty one asks for the status alone).
#   bash runs-to-end.sh PATTERN COMMAND [ARGUMENT ...]
set -uo pipefail
(($# >= 2)) || { echo "usage: bash runs-to-end.sh PATTERN COMMAND [ARGUMENT ...]" >&2; exit 2; }
pattern=$1
shift
output=$("$@" </dev/null 2>&1)
status=$?
echo "$output"
failed=0
((status == 0)) || { echo "FAILED: it exited $status, not 0"; failed=1; }
[ -z "$pattern" ] || grep -qE -- "$pattern" <<<"$output" || { echo "FAILED: nothing says \"$pattern\""; failed=1; }
exit $failed
