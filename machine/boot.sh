#!/usr/bin/env bash
# Boots the console machine once: qemu-system-arm -M sx1 (an OMAP310, whose TI925T
# core is ARMv4T like the console's ARM920T; 32 MB) with boot.conf's words and
# kernel arguments, the kernel that machine/build-kernel.sh built and cached,
# and an initramfs made at each boot with the kernel build's gen_init_cpio from the
# files given, so a new program needs no kernel build. The kernel takes only the old call form (swi 0x900000+N).
#
#   bash machine/boot.sh --console FILE [--file HOST_PATH:MACHINE_PATH]...
#        [--fifo MACHINE_PATH]... INIT [ARGUMENT...]
#
# INIT becomes /init (pid 1), with the ARGUMENTs (no spaces in them: they travel on
# the kernel's command line). Each --file is copied in with its mode; its folders
# are made. Each --fifo is a named pipe there. The machine also has /dev/console,
# /dev/null, and empty /proc and /tmp folders; there is nothing else in it, no shell.
# ttyS0 is the kernel's console: everything it prints goes to FILE. The machine ends
# when /init restarts it (reboot(2) with LINUX_REBOOT_CMD_RESTART), or when /init
# ends (the kernel panics, panic=-1 restarts). qemu exits then with status 0; after
# 60 s it is stopped, and this exits 124.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage()
{
  echo "boot: $*" >&2
  echo "usage: bash machine/boot.sh --console FILE [--file HOST_PATH:MACHINE_PATH]..." \
    "[--fifo MACHINE_PATH]... INIT [ARGUMENT...]" >&2
  exit 2
}
console= timeout=60 files=() fifos=()
while (($#)); do
  case $1 in
    --console) console=${2:?}; shift 2 ;;
    --file) files+=("${2:?}"); shift 2 ;;
    --fifo) fifos+=("${2:?}"); shift 2 ;;
    -*) usage "unknown option $1" ;;
    *) break ;;
  esac
done
(($#)) || usage "no INIT given"
[ -n "$console" ] || usage "no --console FILE given"
init=$1
shift
for argument in "$@"; do
  [[ $argument =~ ^[^[:space:]\"]+$ ]] || usage "an argument for /init must have no spaces or quotes: '$argument'"
done

kernel=$(bash "$here/build-kernel.sh" --path) || exit 1
while IFS== read -r name value; do
  case $name in
    qemu) read -ra qemu <<<"$value" ;;
    kernel_arguments) kernel_arguments=$value ;;
  esac
done <"$here/boot.conf"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The initramfs, in gen_init_cpio's list form: the nodes and folders every machine has
# (initramfs-base.list, which the suite's machine shares), then the files.
{
  cat "$here/initramfs-base.list"
  [ -r "$init" ] || { echo "boot: cannot read $init" >&2; exit 1; }
  echo "file /init $(realpath "$init") 0755 0 0"
  declare -A made=()
  while read -r kind path _; do
    [ "$kind" != dir ] || made[$path]=1
  done <"$here/initramfs-base.list"
  # The folders above a path that the list does not have yet, outermost first.
  parents()
  {
    local folder=$(dirname "$1") list=()
    while [ "$folder" != / ] && [ -z "${made[$folder]:-}" ]; do
      made[$folder]=1
      list=("$folder" "${list[@]}")
      folder=$(dirname "$folder")
    done
    for folder in "${list[@]}"; do echo "dir $folder 0755 0 0"; done
  }
  for file in "${files[@]}"; do
    host=${file%%:*} machine=${file#*:}
    [[ $file == *:/* && -f $host && -r $host ]] || { echo "boot: --file $file: not HOST_FILE:/MACHINE_PATH" >&2; exit 1; }
    parents "$machine"
    echo "file $machine $(realpath "$host") $(stat -c %a "$host") 0 0"
  done
  for fifo in "${fifos[@]}"; do
    [[ $fifo == /* ]] || { echo "boot: --fifo $fifo: not an absolute path" >&2; exit 1; }
    parents "$fifo"
    echo "pipe $fifo 0666 0 0"
  done
} >"$work/list"
"$kernel/gen_init_cpio" "$work/list" >"$work/initramfs.cpio" 2>"$work/cpio.log" ||
  { cat "$work/cpio.log" >&2; echo "boot: gen_init_cpio refused the list" >&2; exit 1; }

status=0
timeout --kill-after=5 "$timeout" "${qemu[@]}" \
  -kernel "$kernel/zImage" -initrd "$work/initramfs.cpio" \
  -append "$kernel_arguments -- $*" \
  -serial "file:$console" </dev/null >"$work/qemu.log" 2>&1 || status=$?
# qemu's own notes on the board (clocking, no SD card) matter only when it failed.
if ((status == 124 || status == 137)); then
  echo "boot: the machine did not end within $timeout s; its console: $console" >&2
  exit 124
fi
if ((status != 0)); then
  cat "$work/qemu.log" >&2
  echo "boot: qemu-system-arm exited with status $status; the machine's console: $console" >&2
fi
exit $status
