#!/usr/bin/env bash
# Checks a program of the console's build: static, every input ARMv4T or older
# by its attributes, and no system call but those of gp2x/linux_call.h, each in
# the old ARM form (swi 0x900000+N) that Linux 2.4 takes; the EABI form (swi 0,
# the number in r7) means nothing there.
#   bash gp2x/check.sh PROGRAM LINK_MAP
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
map=$2
problems=0
problem() { echo "console check: $program: $*" >&2; problems=$((problems + 1)); }

if readelf -l "$program" | grep -q INTERP; then problem "asks for a program interpreter"; fi
if readelf -d "$program" | grep -q NEEDED; then problem "needs shared libraries"; fi

# Tag_CPU_arch of every file the linker loaded, each member of an archive
# included; relative names start from the map's folder, where the link ran.
inputs=$(cd "$(dirname "$map")" && awk '$1 == "LOAD" && $2 !~ /^linker/ { print $2 }' "$(basename "$map")" |
  sort -u | xargs -r realpath)
[ -n "$inputs" ] || problem "its link map $map names no inputs"
for input in $inputs; do
  newer=$(readelf -A "$input" | awk -v input="$input" '
    BEGIN { file = input }
    /^File: / { if (member && !tagged) print file ": no Tag_CPU_arch"; file = $2; member = 1; tagged = 0 }
    /Tag_CPU_arch:/ { tagged = 1; if ($2 != "v4T" && $2 != "v4" && $2 != "Pre-v4") print file ": " $2 }
    END { if (!tagged) print file ": no Tag_CPU_arch" }')
  [ -z "$newer" ] || problem "links code that is not ARMv4T or older: $newer"
done

# The allowed numbers, from the one table.
allowed=$(sed -n 's/^ *linux_[a-z0-9_]* = \([0-9]*\),.*/\1/p' "$here/linux_call.h")
[ -n "$allowed" ] || problem "no system-call table in $here/linux_call.h"
calls=0
while read -r address immediate; do
  calls=$((calls + 1))
  number=$((immediate))
  if ((number < 0x900000)); then
    problem "at $address: swi $immediate, not the old ARM form (the EABI form when 0)"
  elif ! grep -qx "$((number - 0x900000))" <<<"$allowed"; then
    problem "at $address: system call $((number - 0x900000)), not in gp2x/linux_call.h's table"
  fi
done < <(arm-none-eabi-objdump -d "$program" |
  awk '$3 == "swi" || $3 == "svc" { sub(":", "", $1); print $1, $4 }' |
  sed 's/ #/ /; s/ \([0-9a-fA-F]*\)$/ 0x\1/; s/0x0x/0x/')
((calls > 0)) || problem "no system call found (is it the console's build?)"
((problems == 0)) || exit 1
echo "console check: $program: static, ARMv4T throughout ($(wc -w <<<"$inputs") inputs), $calls system calls, all Linux 2.4's in the old ARM form"
