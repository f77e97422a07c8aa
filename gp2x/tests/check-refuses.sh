#!/usr/bin/env bash
# gp2x/check.sh on a program that breaks each of its rules: it must fail and name each.
set -uo pipefail
output=$(bash "$(dirname "$0")/../check.sh" "$1" "$2" 2>&1)
status=$?
echo "$output"
failed=0
((status == 1)) || { echo "FAILED: the check exited $status, not 1"; failed=1; }
for expected in "not the old ARM form" "system call 248, not in" "not ARMv4T or older: .*v5TE"; do
  grep -q -- "$expected" <<<"$output" || { echo "FAILED: nothing says \"$expected\""; failed=1; }
done
exit $failed
