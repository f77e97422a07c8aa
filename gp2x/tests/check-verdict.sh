#!/usr/bin/env bash
# gp2x/check.sh on a program that breaks one of its rules: it must fail, with
# one problem, and that problem must match the rule's reason.
#   bash check-refuses.sh PROGRAM LINK_MAP REASON
set -uo pipefail
output=$(bash "$(dirname "$0")/../check.sh" "$1" "$2" 2>&1)
status=$?
echo "$output"
problems=$(grep -c '^console check: ' <<<"$output")
failed=0
((status == 1)) || { echo "FAILED: the check exited $status, not 1"; failed=1; }
((problems == 1)) || { echo "FAILED: $problems problems, not this one alone"; failed=1; }
grep -q -- "$3" <<<"$output" || { echo "FAILED: nothing says \"$3\""; failed=1; }
exit $failed
