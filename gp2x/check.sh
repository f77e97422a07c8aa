#!/usr/bin/env bash
# Checks a program of the console's build: static, no thread-local storage,
# every input ARMv4T or older by its attributes, every word of code an ARMv4T ARM
# instruction by its encoding (no coprocessor: the console has neither VFP nor
# FPA), no data that code runs into, no literal pointing at the kernel's user
# helpers, and no system call but the launcher's in gp2x/linux_call.h, each unconditional
# and in the old ARM form (swi 0x900000+N) that Linux 2.4 takes; the EABI form
# (swi 0, the number in r7) means nothing there.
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

# Every word of code by its encoding: objdump gives the words and, from the mapping
# symbols ($a, $t, $d), which are ARM code, Thumb code or data; its names decide nothing.
# Each ARM word must fall in one of ARMv4T's classes, in a form ARMv4T defines. The
# first row whose mask and value match decides: a class, or the kind and reason of a
# refusal. A word with condition 1111 or in a space ARMv4T leaves undefined came from
# a newer processor; the console has no coprocessor (neither VFP nor FPA).
classes='
# mask    value    class, or kind: why refused
f0000000 f0000000 newer: condition 1111, the unconditional space of ARMv5 (blx, pld)
0fc000f0 00000090 multiply
0f8000f0 00800090 long_multiply
0fb00ff0 01000090 swap
0f0000f0 00000090 newer: the multiply space beyond multiply, long multiply and swap (ARMv6 ldrex, strex, umaal)
0f0000f0 01000090 newer: the multiply space beyond multiply, long multiply and swap (ARMv6 ldrex, strex, umaal)
0e1000d0 000000d0 newer: a store form of halfword transfer with bit 6 set (ARMv5TE ldrd, strd)
0e000090 00000090 halfword_transfer
0ffffff0 012fff10 bx
0fbf0fff 010f0000 mrs
0fb0fff0 0120f000 msr_register
0fff0000 03200000 newer: msr with no field to write (ARMv6K hints: nop, yield, wfe, wfi, sev)
0fb0f000 0320f000 msr_immediate
0ff000f0 01200020 newer: the control space, bits 7-4 0010 (ARMv5TEJ bxj)
0ff000f0 01200030 newer: the control space, bits 7-4 0011 (ARMv5 blx)
0ff000f0 01600010 newer: the control space, op 11, bits 7-4 0001 (ARMv5 clz)
0f9000f0 01000050 newer: the control space, bits 7-4 0101 (ARMv5TE saturating qadd, qsub)
0ff000f0 01200070 newer: the control space, op 01, bits 7-4 0111 (ARMv5 bkpt)
0ff000f0 01600070 newer: the control space, op 11, bits 7-4 0111 (security extensions smc)
0ff000f0 01400070 newer: the control space, op 10, bits 7-4 0111 (virtualization hvc)
0f900090 01000080 newer: the control space, bits 7 and 4 10 (ARMv5TE smul, smla)
0ff00000 03000000 newer: an immediate in the control space, op 00 (ARMv6T2 movw)
0ff00000 03400000 newer: an immediate in the control space, op 10 (ARMv6T2 movt)
0d900000 01000000 newer: the control space beyond bx, mrs and msr
0c000000 00000000 data_processing
0e000010 06000010 newer: the undefined space (ARMv6 media: rev, uxtb, ...)
0c000000 04000000 single_transfer
0e000000 08000000 block_transfer
0e000000 0a000000 branch
0f000000 0f000000 swi
0e000000 0c000000 coprocessor: a coprocessor load or store
0f000000 0e000000 coprocessor: a coprocessor operation or register transfer
'
# Without mapping symbols, objdump could not tell code from data.
symbols=$(readelf -sW "$program")
grep -qE ' \$a(\.|$)' <<<"$symbols" || problem "no mapping symbols (\$a, \$d): its code cannot be told from its data"
# Where functions start: code jumps there, so data there is code written as data.
functions=$(awk '$4 == "FUNC" { address = $2; sub(/^0+/, "", address); print address == "" ? 0 : address }' <<<"$symbols" | paste -sd ' ')
# Each finding: KIND<tab>ADDRESS<tab>WORD<tab>WHY.
findings=$(arm-none-eabi-objdump -d "$program" | classes=$classes functions="$functions" awk -F '\t' '
  BEGIN { split("0000 0001 0010 0011 0100 0101 0110 0111 1000 1001 1010 1011 1100 1101 1110 1111", nibbles, " ")
          for (i = 0; i < 16; i++) bits_of[substr("0123456789abcdef", i + 1, 1)] = nibbles[i + 1]
          rows = 0; count = split(ENVIRON["classes"], lines, "\n")
          for (i = 1; i <= count; i++) {
            if (lines[i] ~ /^#/ || lines[i] == "") continue
            rows++; pattern[rows] = pattern_of(substr(lines[i], 1, 8), substr(lines[i], 10, 8))
            verdict[rows] = substr(lines[i], 19)
          }
          count = split(ENVIRON["functions"], list, " "); for (i = 1; i <= count; i++) function_at[list[i]] = 1 }
  function binary(hex,   i, out) { out = ""; for (i = 1; i <= 8; i++) out = out bits_of[substr(hex, i, 1)]; return out }
  function pattern_of(mask, value,   m, v, i, out) {
    m = binary(mask); v = binary(value); out = "^"
    for (i = 1; i <= 32; i++) out = out (substr(m, i, 1) == "1" ? substr(v, i, 1) : ".")
    return out "$" }
  function field(b, high, low) { return substr(b, 32 - high, high - low + 1) }
  function classify(b,   i) { for (i = 1; i <= rows; i++) if (b ~ pattern[i]) return verdict[i]; return "newer: no class" }
  # The forms ARMv4T leaves undefined or unpredictable within a class, and newer processors use.
  function form(class, b) {
    if (class == "halfword_transfer" && field(b, 24, 24) == "0" && field(b, 21, 21) == "1")
      return "a post-indexed halfword transfer with bit 21 set (ARMv6T2 ldrht, strht)"
    if (class == "halfword_transfer" && field(b, 22, 22) == "0" && field(b, 11, 8) != "0000")
      return "a halfword transfer by register with bits 11-8 set"
    if (class ~ /^msr/ && field(b, 19, 16) == "0000") return "msr with no field to write"
    if (class == "block_transfer" && field(b, 15, 0) == "0000000000000000") return "an empty register list"
    return "" }
  # An unconditional b, bx, or write of pc (data processing, ldr, ldm): code does not run on past it.
  # After a bl, code runs on unless the callee never returns: "call".
  function ends(class, b,   pc) {
    if (field(b, 31, 28) != "1110") return ""
    pc = field(b, 15, 12) == "1111"
    if (class == "branch") return field(b, 24, 24) == "0" ? "ended" : "call"
    return class == "bx" || class == "data_processing" && pc || class == "single_transfer" && pc && field(b, 20, 20) == "1" ||
           class == "block_transfer" && field(b, 20, 20) == "1" && substr(b, 17, 1) == "1" ? "ended" : "" }
  /^Disassembly of section/ { before = ""; after_call = "" }
  $1 ~ /^ *[0-9a-f]+:$/ && NF >= 3 {
    address = $1; gsub(/[ :]/, "", address)
    word = $2; sub(/ +$/, "", word)
    if ($3 ~ /^\./) { data(address, word); next }
    # Data after a call to a function that never returns ends where the next function starts.
    if (after_call != "" && !(address in function_at)) print "data\t" after_call "\ta call before it may return into it"
    after_call = ""
    if (length(word) != 8 || word ~ / /) { print "thumb\t" address "\t" word "\t"; before = ""; next }
    b = binary(word); verdict_now = classify(b)
    if (verdict_now ~ /:/) { kind = verdict_now; sub(/:.*/, "", kind); why = verdict_now; sub(/^[a-z]*: /, "", why)
                             print kind "\t" address "\t" word "\t" why; before = ""; next }
    why = form(verdict_now, b)
    if (why != "") print "newer\t" address "\t" word "\t" why
    if (verdict_now == "swi") {
      if (field(b, 31, 28) != "1110") print "conditional\t" address "\t" word "\t"
      print "call\t" address "\t0x" substr(word, 3, 6) "\t"
    }
    # The assembler pads a pool after a branch with nops (mov r0, r0): they keep what came
    # before, but not across the start of a function, where code is entered.
    if (word != "e1a00000" || (before != "ended" && before != "call") || address in function_at) before = ends(verdict_now, b)
    if (before == "") before = word
  }
  # Data among the code: refused where code reaches it; a literal may not point at the user helpers.
  # before: the code word just before, "ended", "call", or "" (none, or data).
  function data(address, word) {
    if (before == "call") after_call = address "\t" word
    else if (before != "" && before != "ended") print "data\t" address "\t" word "\tcode before it runs into it"
    if (address in function_at) print "data\t" address "\t" word "\ta function starts with it"
    if (word ~ /^ffff0f[89a-f][0-9a-f]$/) print "helper\t" address "\t" word "\t"
    before = "" }')
found() {
  local list
  list=$(awk -F '\t' -v kind="$1" '$1 == kind { print $2 " " $3 ($4 == "" ? "" : " (" $4 ")") }' <<<"$findings")
  [ -z "$list" ] || problem "$2: $(head -n 3 <<<"$list" | awk '{ printf "%s%s", (NR > 1 ? ", " : ""), $0 }') ($(wc -l <<<"$list") in all)"
}
found coprocessor "coprocessor instructions (VFP, FPA, mrc/mcr), which the console lacks"
found newer "words of code that ARMv4T does not define"
found thumb "Thumb code, which this check does not read (the console's build is ARM throughout)"
found data "code written as data, where code reaches it"
found helper "literals in the kernel's user helpers (0xffff0f80-0xffff0fff), which Linux 2.4 lacks"
# Our calls are unconditional (linux_call.h); a conditional one came from elsewhere.
found conditional "system calls with a condition"

# The allowed numbers, from the one table.
allowed=$(sed -n 's/^ *linux_[a-z0-9_]* = \([0-9]*\), *\/\/ launcher: .*/\1/p' "$here/linux_call.h")
[ -n "$allowed" ] || problem "no system-call table in $here/linux_call.h"
calls=0
while IFS=$'\t' read -r kind address immediate _; do
  [ "$kind" = call ] || continue
  calls=$((calls + 1))
  number=$((immediate))
  if ((number < 0x900000)); then
    problem "at $address: swi $immediate, not the old ARM form (the EABI form when 0)"
  elif ! grep -qx "$((number - 0x900000))" <<<"$allowed"; then
    problem "at $address: system call $((number - 0x900000)), not in gp2x/linux_call.h's launcher calls"
  fi
done <<<"$findings"
((calls > 0)) || problem "no system call found (is it the console's build?)"
((problems == 0)) || exit 1
echo "console check: $program: static, ARMv4T throughout ($(wc -l <<<"$taken") objects linked in, every word of code decoded), $calls system calls, all Linux 2.4's in the old ARM form"
