#!/usr/bin/env bash
# tools/package.sh on this build: the archive holds exactly its files, in their
# order and with their modes, launcher.gpe is this build's launcher stripped, each
# text is the project's own, and its bytes depend on the commit alone: every time
# stamp is the commit's (or SOURCE_DATE_EPOCH's), no member has an extra field, and
# a later run writes the same bytes.
#   bash tests/package-test.sh CHECKOUT CONSOLE_BUILD
set -uo pipefail
if (($# != 2)); then echo "usage: bash tests/package-test.sh CHECKOUT CONSOLE_BUILD" >&2; exit 2; fi
top=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/package-test.XXXXXX") || { echo "FAILED: cannot make a temp folder"; exit 1; }
trap 'rm -rf "$work"' EXIT
failed=0
note_failure() { echo "FAILED: $*"; failed=1; }
export LC_ALL=C TZ=UTC

# package NAME [EPOCH]: the archive made with SOURCE_DATE_EPOCH set to EPOCH when given, kept as $work/NAME.zip.
package()
{
  local made epoch=(-u SOURCE_DATE_EPOCH)
  (($# == 2)) && epoch=("SOURCE_DATE_EPOCH=$2")
  made=$(env "${epoch[@]}" bash "$top/tools/package.sh" "$build") || { echo "FAILED: tools/package.sh $build failed"; exit 1; }
  [ "$made" = "$build/launcher-gp2x.zip" ] || note_failure "the archive is $made, not $build/launcher-gp2x.zip"
  cp "$made" "$work/$1.zip"
}
# Each file of the archive in its order, its mode, and what it must be: the project's text, or the launcher.
expected=(
  "launcher/launcher.gpe  -rwxr-xr-x stripped"
  "launcher/INSTALL.txt   -rw-r--r-- $top/tools/package-install.txt"
  "launcher/LICENSE       -rw-r--r-- $top/LICENSE"
  "launcher/NOTICE-SDL    -rw-r--r-- $top/NOTICE-SDL"
  "launcher/LGPL-2.1      -rw-r--r-- $top/LGPL-2.1"
  "launcher/NOTICE-newlib -rw-r--r-- /usr/share/doc/libnewlib-arm-none-eabi/copyright"
)
package commit
archive=$work/commit.zip
listed=$(unzip -Z1 "$archive")
wanted=$(printf '%s\n' "${expected[@]}" | awk '{ print $1 }')
[ "$listed" = "$wanted" ] || note_failure "the archive holds, in this order"$'\n'"$listed"$'\n'"and should hold"$'\n'"$wanted"
unzip -q "$archive" -d "$work/card" || { echo "FAILED: cannot unpack $archive"; exit 1; }

# The build's launcher has symbols, so that stripping it is seen.
readelf -S "$build/launcher" | grep -q '\.symtab' || note_failure "$build/launcher has no symbols to strip"
arm-none-eabi-strip -o "$work/stripped" "$build/launcher" || note_failure "cannot strip $build/launcher"
for entry in "${expected[@]}"; do
  read -r name mode source <<<"$entry"
  [ "$source" = stripped ] && source=$work/stripped
  cmp -s "$source" "$work/card/$name" || note_failure "$name is not $source"
  shown=$(unzip -Z "$archive" "$name" | awk '{ print $1 }')
  [ "$shown" = "$mode" ] || note_failure "$name has the mode $shown, not $mode"
done
! readelf -S "$work/card/launcher/launcher.gpe" | grep -q '\.symtab' || note_failure "launcher.gpe keeps its symbols"

# stamps ARCHIVE EPOCH: every member's time is EPOCH's, as zip keeps it (in even seconds, rounded up).
stamps()
{
  local want seen
  want=$(date -d "@$((($2 + 1) / 2 * 2))" '+%Y %b %-d %H:%M:%S')
  seen=$(zipinfo -v "$1" | sed -n 's/^ *file last modified on (DOS date\/time): *//p' | sort -u)
  [ "$seen" = "$want" ] || note_failure "$1's time stamps are"$'\n'"$seen"$'\n'"not the $want of $2"
  extra=$(zipinfo -v "$1" | grep -c 'length of extra field: *[1-9]')
  ((extra == 0)) || note_failure "$1 has $extra members with extra fields"
}
stamps "$archive" "$(git -C "$top" log -1 --format=%ct)"
package given 1000000001
stamps "$work/given.zip" 1000000001

# Later, the same bytes: zip keeps time in steps of 2 s, so a run 2 s later would show a clock.
sleep 2
package again
cmp -s "$archive" "$work/again.zip" || note_failure "a run 2 s later wrote other bytes"
((failed)) || echo "the archive holds ${#expected[@]} files, each as it should be, and the same bytes from a later run"
exit $failed
