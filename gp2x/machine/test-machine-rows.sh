#!/usr/bin/env bash
# The machine's kernel tells the two call forms apart, as the console's does: the
# same program runs in the old form, and dies of SIGILL in the EABI form (its
# console shows the kernel's "obsolete system call"). Under qemu-arm both run;
# were the kernel to take EABI calls, this fails.
#   bash gp2x/machine/test-call-forms.sh MACHINE_INIT OLD_FORM_PROGRAM EABI_FORM_PROGRAM
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
(($# == 3)) || { echo "usage: bash gp2x/machine/test-call-forms.sh MACHINE_INIT OLD_FORM_PROGRAM EABI_FORM_PROGRAM" >&2; exit 2; }
init=$1
sigill=4
# form, program, the exit status run.sh must give, what the machine's console must show and must not.
went_through="^the call went through"
rows=(
  "old|$2|0|$went_through|obsolete system call"
  "EABI|$3|$((128 + sigill))|obsolete system call|$went_through"
)
failed=0
for row in "${rows[@]}"; do
  IFS='|' read -r form program expected_status shown not_shown <<<"$row"
  output=$(bash "$here/run.sh" --init "$init" "$program" 2>&1)
  status=$?
  echo "== the $form form"
  echo "$output"
  console=$(sed -n 's/^  | //p' <<<"$output")
  ((status == expected_status)) || { echo "FAILED the $form form: the program ended with $status, not $expected_status"; failed=1; }
  grep -qE -- "$shown" <<<"$console" || { echo "FAILED the $form form: its console does not show \"$shown\""; failed=1; }
  ! grep -qE -- "$not_shown" <<<"$console" || { echo "FAILED the $form form: its console shows \"$not_shown\""; failed=1; }
done
exit $failed
