#!/usr/bin/env bash
# Checks a program of the console's build: static, every input ARMv4T or older
# by its attributes, and no system call but those of gp2x/linux_call.h, each in
# the old ARM form (swi 0x900000+N) that Linux 2.4 takes; the EABI form (swi 0,
# the number in r7) means nothing there.
#   bash gp2x/check.sh PROGRAM LINK_MAP
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if (($# != 2)); then echo "usage: bash gp2x/check.sh PROGRAM LINK_MAP" >&2; exit 2; fi
program=$1
map=$2
for file in "$program" "$map"; do
  [ -r "$file" ] || { echo "console check: cannot read $file" >&2; exit 2; }
done
problems=0
problem() { echo "console check: $program: $*" >&2; problems=$((problems + 1)); }

if readelf -l "$program" | grep -q INTERP; then problem "asks for a program interpreter"; fi
if readelf -d "$program" | grep -q NEEDED; then problem "needs shared libraries"; fi

# Tag_CPU_arch of every object the linker took: the object files it loaded, and
# the members it included from archives (an archive may hold code for newer
# processors that the link never takes). Relative names start from the map's
# folder, where the link ran.
taken=$(cd "$(dirname "$map")" && awk '
    /^Archive member included/ { members = 1; next }
    /^(Discarded input sections|Memory Configuration)/ { members = 0 }
    members && $1 ~ /\.a\(.*\)$/ { print $1 }
    $1 == "LOAD" && $2 ~ /\.o(bj)?$/ { print $2 }' "$(basename "$map")" |
  while read -r name; do
    if [[ $name == *.a\(*\) ]]; then
      echo "$(realpath -- "${name%%(*}")(${name#*(}"
    else
      realpath -- "$name"
    fi
  done | sort -u)
[ -n "$taken" ] || problem "its link map $map names nothing linked in"
for file in $(sed 's/(.*//' <<<"$taken" | sort -u); do
  newer=$(readelf -A "$file" | awk -v file="$file" -v taken="$taken" '
    BEGIN { split(taken, list, "\n"); for (i in list) wanted[list[i]] = 1; name = file }
    function check() { if (name in wanted && !tagged) print name ": no Tag_CPU_arch" }
    /^File: / { if (member) check(); name = $2; member = 1; tagged = 0 }
    /Tag_CPU_arch:/ { tagged = 1
                      if (name in wanted && $2 != "v4T" && $2 != "v4" && $2 != "Pre-v4") print name ": " $2 }
    END { check() }')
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
echo "console check: $program: static, ARMv4T throughout ($(wc -l <<<"$taken") objects linked in), $calls system calls, all Linux 2.4's in the old ARM form"
