#!/usr/bin/env bash
# Runs one program of the console's build in the console machine (boot.sh): its
# /init (machine_init) runs it as /bin/NAME in an empty folder, prints how it
# ended and restarts the machine. --file and --fifo go to boot.sh. Prints the
# machine's whole console, then exits as the program did: its status, or 128+N when
# Linux's signal N (its ARM number) killed it; 125 when the machine did not say (it did not boot, or /init
# failed), with the reason.
#   bash machine/run.sh --init MACHINE_INIT [--file HOST_PATH:MACHINE_PATH]... [--fifo MACHINE_PATH]...
#        PROGRAM [ARGUMENT...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/script-library.sh
source "$here/../tools/script-library.sh"
usage()
{
  echo "run: $*" >&2
  echo "usage: bash machine/run.sh --init MACHINE_INIT [--file HOST_PATH:MACHINE_PATH]..." \
    "[--fifo MACHINE_PATH]... PROGRAM [ARGUMENT...]" >&2
  exit 2
}
init='' files=()
while (($#)); do
  case $1 in
    --init) init=${2:?}; shift 2 ;;
    --file | --fifo) files+=("$1" "${2:?}"); shift 2 ;;
    -*) usage "unknown option $1" ;;
    *) break ;;
  esac
done
[ -n "$init" ] || usage "no --init given"
(($#)) || usage "no PROGRAM given"
program=/bin/$(basename "$1")
files+=(--file "$1:$program")
shift
no_report=125

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
console=$work/console
: >"$console"  # empty when the machine never started
start=$(clock_now)
boot_status=0
bash "$here/boot.sh" --console "$console" "${files[@]}" "$init" "$program" "$@" || boot_status=$?
took=$(elapsed_since "$start")
sed 's/^/  | /' "$console"
kernel=$(sed -n 's/^machine: kernel //p' "$console" | head -n 1)
# Anywhere in a line, as the program's last output may not end with a newline; the
# last, as /init says it after the program ended.
ended=$(grep -aoE "machine: $program (exited with status [0-9]+|was killed by signal [0-9]+)" "$console" | tail -n 1 || true)
echo "run: $program in the machine (boot, run and end: $took), kernel: ${kernel:-unknown}"
case $ended in
  *"exited with status "*) exit "${ended##* }" ;;
  *"killed by signal "*) exit $((128 + ${ended##* })) ;;
esac
echo "run: the machine did not say how $program ended (boot.sh exited $boot_status); its console is above" >&2
exit $no_report
