#!/usr/bin/env bash
# tools/package.sh on this build: the archive holds exactly its files, launcher.gpe
# is this build's launcher stripped, and each text is the project's own.
#   bash gp2x/tests/package-test.sh CHECKOUT CONSOLE_BUILD
set -uo pipefail
if (($# != 2)); then echo "usage: bash gp2x/tests/package-test.sh CHECKOUT CONSOLE_BUILD" >&2; exit 2; fi
top=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/package-test.XXXXXX") || { echo "FAILED: cannot make a temp folder"; exit 1; }
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

archive=$(bash "$top/tools/package.sh" "$build") || { echo "FAILED: tools/package.sh $build failed"; exit 1; }
[ "$archive" = "$build/launcher-gp2x.zip" ] || fail "the archive is $archive, not $build/launcher-gp2x.zip"

# Each file of the archive, and what it must be: the project's text, or the launcher.
expected=(
  "launcher/INSTALL.txt  $top/tools/package-install.txt"
  "launcher/LGPL-2.1     $top/LGPL-2.1"
  "launcher/LICENSE      $top/LICENSE"
  "launcher/NOTICE-SDL   $top/NOTICE-SDL"
  "launcher/NOTICE-newlib /usr/share/doc/libnewlib-arm-none-eabi/copyright"
  "launcher/launcher.gpe stripped"
)
listed=$(unzip -Z1 "$archive" | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | awk '{ print $1 }' | LC_ALL=C sort)
[ "$listed" = "$wanted" ] || fail "the archive holds"$'\n'"$listed"$'\n'"and should hold"$'\n'"$wanted"
unzip -q "$archive" -d "$work/card" || { echo "FAILED: cannot unpack $archive"; exit 1; }

# The build's launcher has symbols, so that stripping it is seen.
readelf -S "$build/launcher" | grep -q '\.symtab' || fail "$build/launcher has no symbols to strip"
arm-none-eabi-strip -o "$work/stripped" "$build/launcher" || fail "cannot strip $build/launcher"
for entry in "${expected[@]}"; do
  read -r name source <<<"$entry"
  [ "$source" = stripped ] && source=$work/stripped
  cmp -s "$source" "$work/card/$name" || fail "$name is not $source"
done
! readelf -S "$work/card/launcher/launcher.gpe" | grep -q '\.symtab' || fail "launcher.gpe keeps its symbols"
((failed)) || echo "the archive holds ${#expected[@]} files, each as it should be"
exit $failed
