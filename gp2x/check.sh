#!/usr/bin/env bash
# Checks a program of the console's build: static, no thread-local storage, ARMv4T or
# older by the attributes the link merged into the program, every word of code an
# ARMv4T ARM instruction by its encoding in a form user mode may run (no coprocessor:
# the console has neither VFP nor FPA), and so every word that code reaches, written
# as data or not, every direct branch into its code, no use of the kernel's user
# helpers' page (Linux 2.4 has none), and no system call but the launcher's in
# gp2x/linux_call.h, each unconditional and in the old ARM form (swi 0x900000+N) that
# Linux 2.4 takes; the EABI form (swi 0, the number in r7) means nothing there. The
# link map must be the program's own.
usage="usage: bash gp2x/check.sh PROGRAM LINK_MAP  (exits 0 when it passes the program, 1 with the reasons when it refuses it, 2 when PROGRAM is not a program of the console's build, LINK_MAP is not a link map or a tool it runs fails)"
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-}
# Its status says its verdict alone: a tool inside it that fails, however it fails,
# leaves the program not judged (2), said in one line.
verdict() { trap - EXIT; exit "$1"; }
trap 'status=$?; echo "console check: $program: not judged: a tool failed (status $status) in: ${BASH_COMMAND%%$'\''\n'\''*}" >&2; exit 2' EXIT
# Stopped, it says so, and the signal then ends it as it would have.
interrupted() { trap - EXIT "$1"; echo "console check: $program: not judged: stopped by SIG$1" >&2; kill -s "$1" $$; }
for signal in INT TERM HUP; do trap "interrupted $signal" "$signal"; done
if (($# != 2)); then echo "$usage" >&2; verdict 2; fi
map=$2

# What is not a program of the console's build, or not a link map, is not judged.
not_judged() { echo "console check: $1: $2" >&2; verdict 2; }
for file in "$program" "$map"; do
  [ -e "$file" ] || not_judged "$file" "no such file"
  [ ! -d "$file" ] || not_judged "$file" "a folder, not a file"
  [ -r "$file" ] || not_judged "$file" "cannot be read"
  [ -s "$file" ] || not_judged "$file" "empty"
done
# The ELF header: magic, class, byte order, then the type and the machine at 16 and 18.
header_bytes=$(od -An -v -tx1 -w1 -N20 -- "$program" | tr -d ' ')
mapfile -t header <<<"$header_bytes"
[ "${header[*]:0:4}" = "7f 45 4c 46" ] || not_judged "$program" "not an ELF file"
[ "${header[4]:-}${header[5]:-}${header[18]:-}${header[19]:-}" = 01012800 ] ||
  not_judged "$program" "not a 32-bit little-endian ARM ELF file"
[ "${header[16]:-}${header[17]:-}" = 0200 ] || not_judged "$program" "not an executable (ELF type ET_EXEC) but a relocatable object or a shared object"
# Its program headers, sections, symbols and attributes, read once. readelf says what it
# cannot read of a damaged file, yet may exit 0.
elf=$(readelf -lSsAW -- "$program" 2>&1) || elf+=$'\nreadelf: failed'
damage=$(grep -m 1 '^readelf: ' <<<"$elf" || true)
[ -z "$damage" ] || not_judged "$program" "a damaged ELF file ($damage)"
grep -q '^Linker script and memory map' -- "$map" || not_judged "$map" "not a link map of GNU ld"

problems=0
problem() { echo "console check: $program: $*" >&2; problems=$((problems + 1)); }
# The first three of a finding's lines on one line, and how many there are in all.
first_of() { head -n 3 <<<"$1" | paste -sd ';' | sed 's/;/, /g'; }

if grep -qE '^ *(INTERP|DYNAMIC) ' <<<"$elf"; then
  problem "not static: it has a program interpreter or a dynamic section"
fi
# Nothing here sets a thread pointer up, and Linux 2.4 has no call to set one.
if grep -qE '^ *TLS ' <<<"$elf"; then problem "has thread-local storage (a TLS program header)"; fi

# The map must be the program's: each symbol that both name once is at the same address
# (a thread-local one's value in the program is an offset, not an address).
# A Thumb function's value has bit 0 set, which its address has not.
# The listing comes first, on standard input; the map's symbol lines are
# "                0xADDRESS                NAME".
mismatch=$(awk '
  FILENAME == "-" { if ($1 ~ /^[0-9]+:$/ && $8 != "" && $4 != "TLS") { seen[$8]++; at[$8] = $4 == "FUNC" ? thumb_bit_cleared($2) : $2 }; next }
  /^ +0x[0-9a-f]+ +[A-Za-z_][A-Za-z0-9_.$]*$/ { named[$2]++; in_map[$2] = $1 }
  END { for (name in in_map) if (named[name] == 1 && seen[name] == 1) {
          agreed++; address = in_map[name]; sub(/^0x0*/, "", address); own = at[name]; sub(/^0*/, "", own)
          if (address != own) { print name " at 0x" (address == "" ? 0 : address) " in the map, 0x" (own == "" ? 0 : own) " in the program"; exit } }
        if (!agreed) print "no symbol of the program in it" }
  function thumb_bit_cleared(value) {
    return substr(value, 1, length(value) - 1) substr("0022446688aaccee", index("0123456789abcdef", substr(value, length(value))), 1) }' - "$map" <<<"$elf")
[ -z "$mismatch" ] || problem "its link map $map is not its own: $mismatch"

# The architecture: what the linker merged from every object's Tag_CPU_arch, in the
# program itself, so no name in the map can hide an object; the map names the objects.
architecture=$(awk '/^ *Tag_CPU_arch:/ { print $2 }' <<<"$elf")
linked_list=$(awk '
    /^Archive member included/ { members = 1; next }
    /^(Discarded input sections|Memory Configuration)/ { members = 0 }
    members && match($0, /^[^ ].*\.a\([^()]*\.o(bj)?\)/) { print substr($0, 1, RLENGTH) }
    /^LOAD .*\.o(bj)?$/ { print substr($0, 6) }' <"$map" | sort -u)
linked=()
[ -z "$linked_list" ] || mapfile -t linked <<<"$linked_list"
((${#linked[@]})) || problem "its link map $map names nothing linked in"
# The objects the map names that are tagged newer, to name them: relative names start
# from the map's folder, where the link ran; an archive's members are its "File:" lines.
newer_objects()
{
  local file
  cd "$(dirname -- "$map")"
  printf '%s\n' "${linked[@]%%(*}" | sort -u | while IFS= read -r file; do
    # The objects wanted first, then readelf's listing of the file, on standard input.
    readelf -A -- "$file" 2>/dev/null | awk -v file="$file" '
      BEGIN { name = file }
      FILENAME != "-" { wanted[$0] = 1; next }
      /^File: / { name = substr($0, 7) }
      /^ *Tag_CPU_arch:/ && name in wanted && $2 != "v4T" && $2 != "v4" && $2 != "Pre-v4" { print name ": " $2 }' <(printf '%s\n' "${linked[@]}") - || true
  done
}
case $architecture in
  v4T | v4 | Pre-v4) ;;
  *)
    newer=$(newer_objects)
    problem "links code that is not ARMv4T or older: the program is tagged ${architecture:-with no Tag_CPU_arch}${newer:+ ($(first_of "$newer"))}"
    ;;
esac

# Without mapping symbols, objdump could not tell code from data.
grep -qE ' \$a(\.|$)' <<<"$elf" || problem "no mapping symbols (\$a, \$d): its code cannot be told from its data"
# Where functions start and how long they are, by address.
functions=$(awk '$4 == "FUNC" { printf "%s:%x\n", $2, $3 }' <<<"$elf" | sort -u)
# Every word of code: gp2x/arm-words.awk decodes it, gp2x/check-code.awk follows the code.
# Each finding: KIND<tab>ADDRESS<tab>WORD<tab>WHY.
findings=$(arm-none-eabi-objdump -d -z -- "$program" |
  awk -F '\t' -v functions_file=<(printf '%s\n' "$functions") -f "$here/arm-words.awk" -f "$here/check-code.awk")
found() {
  local list
  list=$(awk -F '\t' -v kind="$1" '$1 == kind { print $2 " " $3 ($4 == "" ? "" : " (" $4 ")") }' <<<"$findings")
  [ -z "$list" ] || problem "$2: $(first_of "$list") ($(wc -l <<<"$list") in all)"
}
found coprocessor "coprocessor instructions (VFP, FPA, mrc/mcr), which the console lacks"
found newer "words of code that ARMv4T does not define"
found unpredictable "words of code whose result ARMv4T leaves unpredictable in user mode"
found thumb "Thumb code, which this check does not read (the console's build is ARM throughout)"
found branch "direct branches that land on no code"
found data "data that code reaches, not a whole word, which cannot be read as an instruction"
found helper "uses of the kernel's user helpers' page (0xffff0000-0xffff0fff), which Linux 2.4 lacks"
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
((problems == 0)) || verdict 1
echo "console check: $program: static, ARMv4T throughout (${#linked[@]} objects linked in, every word of code decoded, every branch onto code), $calls system calls, all Linux 2.4's in the old ARM form, no use of the user helpers"
verdict 0
