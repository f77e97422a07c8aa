#!/usr/bin/env bash
# Checks a program of the console's build: static, no thread-local storage,
# every input ARMv4T or older by its attributes and every instruction by its
# disassembly (no coprocessor: the console has neither VFP nor FPA), and no
# system call but those of gp2x/linux_call.h, each unconditional and in the old
# ARM form (swi 0x900000+N) that Linux 2.4 takes; the EABI form (swi 0, the
# number in r7) means nothing there.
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

headers=$(readelf -lW "$program")
if grep -qE '^ *(INTERP|DYNAMIC) ' <<<"$headers"; then
  problem "not static: it has a program interpreter or a dynamic section"
fi
# Nothing here sets a thread pointer up, and Linux 2.4 has no call to set one.
if grep -qE '^ *TLS ' <<<"$headers"; then problem "has thread-local storage (a TLS program header)"; fi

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

# Every instruction by its disassembly, whatever its object's attributes say.
# Decoded as ARMv5TE, which has every instruction looked for: newer objdumps decode
# by the object's own tag, and would read a v4T-tagged blx as some other instruction.
# Newer than ARMv4T: the ARMv5TE instructions by name; an ARM word that ARMv5TE does
# not define (ARMv6's and ARMv7's, objdump's <UNDEFINED> or <UNPREDICTABLE>), whose
# condition is 1111, or whose bits 27-20 are 0x30 or 0x34 (movw, movt; objdump reads
# tst, cmp); a 32-bit Thumb instruction other than bl; ARMv6's 16-bit Thumb ones by
# name, and their nop. A coprocessor instruction has bits 27-25 110 or 27-24 1110.
# Each finding: KIND ADDRESS WHAT.
findings=$(arm-none-eabi-objdump -d -m armv5te "$program" | awk -F '\t' '
  BEGIN { conditions = "(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)"
          newer = "^(blx|bxj|clz|bkpt|pld|qd?(add|sub)|smul[bt][bt]|smulw[bt]|smla[bt][bt]|smlaw[bt]|smlal[bt][bt]|(ldr|str)" conditions "?d)"
          thumb_newer = "^(cbn?z|it[te]*|rev|rev16|revsh|[su]xt[bh]|cps(ie|id)|setend|yield|wfe|wfi|sev)$" }
  $1 ~ /^ *[0-9a-f]+:$/ && NF >= 3 && $3 !~ /^\./ {  # .word and the like: data among the code
    address = $1; gsub(/[ :]/, "", address)
    word = $2; sub(/ +$/, "", word)
    mnemonic = $3
    arm = length(word) == 8 && word !~ / /
    if ($0 ~ /<UNDEFINED>/) mnemonic = "undefined:" word
    else if ($0 ~ /<UNPREDICTABLE>/) mnemonic = mnemonic "(unpredictable)"
    else if (arm && substr(word, 2, 2) == "30") mnemonic = "movw"
    else if (arm && substr(word, 2, 2) == "34") mnemonic = "movt"
    if (mnemonic ~ newer || mnemonic ~ /^(undefined:|movw$|movt$)|\(unpredictable\)$/ ||
        (arm && substr(word, 1, 1) == "f") ||
        (!arm && (word ~ / / && mnemonic != "bl" || mnemonic ~ thumb_newer || word == "bf00")))
      print "newer", address, mnemonic
    else if (arm && substr(word, 2, 1) ~ /[cde]/) print "coprocessor", address, mnemonic
    else if (mnemonic ~ /^(swi|svc)/) {
      if (mnemonic != "swi" && mnemonic != "svc") print "conditional", address, mnemonic
      immediate = $4; sub(/^#/, "", immediate); if (immediate !~ /^0x/) immediate = "0x" immediate
      print "call", address, immediate
    }
  }')
found() {
  local list
  list=$(awk -v kind="$1" '$1 == kind { print $2 " " $3 }' <<<"$findings")
  [ -z "$list" ] || problem "$2: $(head -n 3 <<<"$list" | paste -sd ',' | sed 's/,/, /g') ($(wc -l <<<"$list") in all)"
}
found coprocessor "coprocessor instructions (VFP, FPA, mrc/mcr), which the console lacks"
found newer "instructions newer than ARMv4T"
# Our calls are unconditional (linux_call.h); a conditional one came from elsewhere.
found conditional "system calls with a condition"

# The allowed numbers, from the one table.
allowed=$(sed -n 's/^ *linux_[a-z0-9_]* = \([0-9]*\),.*/\1/p' "$here/linux_call.h")
[ -n "$allowed" ] || problem "no system-call table in $here/linux_call.h"
calls=0
while read -r kind address immediate; do
  [ "$kind" = call ] || continue
  calls=$((calls + 1))
  number=$((immediate))
  if ((number < 0x900000)); then
    problem "at $address: swi $immediate, not the old ARM form (the EABI form when 0)"
  elif ! grep -qx "$((number - 0x900000))" <<<"$allowed"; then
    problem "at $address: system call $((number - 0x900000)), not in gp2x/linux_call.h's table"
  fi
done <<<"$findings"
((calls > 0)) || problem "no system call found (is it the console's build?)"
((problems == 0)) || exit 1
echo "console check: $program: static, ARMv4T throughout ($(wc -l <<<"$taken") objects linked in, every instruction read), $calls system calls, all Linux 2.4's in the old ARM form"
