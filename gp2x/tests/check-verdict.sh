#!/usr/bin/env bash
# gp2x/check.sh on one case: it must exit with the status given and say one thing, the
# pass line (status 0), the one problem of a program that breaks one rule (1), or the
# one line on what it cannot judge (2), and that line must match the pattern given.
#   bash check-verdict.sh STATUS PROGRAM LINK_MAP PATTERN
set -uo pipefail
(($# == 4)) || { echo "usage: bash check-verdict.sh STATUS PROGRAM LINK_MAP PATTERN" >&2; exit 2; }
output=$(bash "$(dirname "$0")/../check.sh" "$2" "$3" 2>&1)
status=$?
echo "$output"
said=$(grep -c '^console check: ' <<<"$output")
failed=0
((status == $1)) || { echo "FAILED: the check exited $status, not $1"; failed=1; }
((said == 1)) || { echo "FAILED: it said $said things, not this one alone"; failed=1; }
grep -q -- "$4" <<<"$output" || { echo "FAILED: nothing says \"$4\""; failed=1; }
exit $failed
