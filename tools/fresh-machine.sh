#!/usr/bin/env bash
# Runs the README's two commands on a fresh minimal Debian machine, as a new user
# would: a root made once with debootstrap from this machine's own Debian archive
# and kept compressed in the temp folder, unpacked anew for each run and entered as
# a container (its own mount and PID namespaces, its root a mount point, /proc, /sys
# and /dev provided, nothing of this machine's files visible), with a fresh clone of
# this checkout's committed HEAD in /root/launcher. Prints each command's time and
# exit status, and the end of its log when it fails. Needs root.
#   bash tools/fresh-machine.sh RELEASE      13, 12 or a Debian codename
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# The README's two commands.
readme_commands=("bash tools/run.sh" "bash tools/test.sh")
declare -A codenames=([12]=bookworm [13]=trixie [14]=forky)
store=${TMPDIR:-/tmp}/launcher-fresh-machine

fail()
{
  echo "fresh-machine: $*" >&2
  exit 1
}

# Inside the new namespaces: the root becomes / and the command runs there.
if [ "${1:-}" = --enter ]; then
  root=$2 command=$3
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount -t tmpfs -o mode=0755,nosuid devices "$root/dev"
  for node in null zero full random urandom tty; do
    touch "$root/dev/$node"
    mount --bind "/dev/$node" "$root/dev/$node"
  done
  mkdir "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
  ln -s pts/ptmx "$root/dev/ptmx"
  ln -s /proc/self/fd "$root/dev/fd"
  cd "$root"
  mkdir -p .host
  pivot_root . .host
  umount -l /.host
  rmdir /.host
  exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 CI="${CI:-}" bash -c "cd /root/launcher && $command" </dev/null
fi

(($# == 1)) || fail "usage: bash tools/fresh-machine.sh RELEASE  (13, 12 or a Debian codename)"
codename=${codenames[$1]:-$1}
[[ $codename =~ ^[a-z]+$ ]] || fail "$1 is not a Debian release: give 13, 12 or a codename"
[ "$(id -u)" -eq 0 ] || fail "a fresh root and its namespaces need root"
source "$top/cmake/debian-archive.sh"

mkdir -p "$store/logs"
exec 9>"$store/lock"
flock 9  # the store's clean-up, its roots and new run folders, one process at a time
# Runs whose process is gone leave their folder: remove it (their mounts ended with them).
for stale in "$store"/run.*; do
  [ -d "$stale" ] || continue
  owner=$(cat "$stale/owner" 2>/dev/null || echo 0)
  if ((owner <= 0)) || ! kill -0 "$owner" 2>/dev/null; then
    rm -rf --one-file-system "$stale"
  fi
done

elapsed_since()
{
  local tenths=$(((${EPOCHREALTIME//[.,]/} - $1) / 100000))
  echo "$((tenths / 10)).$((tenths % 10)) s"
}

base=$store/$codename.tar.zst
if [ ! -f "$base" ]; then
  tools=()
  command -v debootstrap >/dev/null || tools+=(debootstrap)
  command -v zstd >/dev/null || tools+=(zstd)
  if ((${#tools[@]})); then
    echo "fresh-machine: installing ${tools[*]}"
    apt-get update -q >"$store/logs/tools.log" 2>&1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${tools[@]}" \
      >>"$store/logs/tools.log" 2>&1 || fail "could not install ${tools[*]}; see $store/logs/tools.log"
  fi
  debian_archive 2> >(sed 's/^/fresh-machine: /' >&2) || exit 1
  echo "fresh-machine: making a minimal Debian $codename root from $archive_uri (once; kept as $base)"
  start=${EPOCHREALTIME//[.,]/}
  staging=$(mktemp -d "$store/base.XXXXXX")
  trap 'rm -rf --one-file-system "$staging"' EXIT
  log=$store/logs/$codename-debootstrap.log
  if ! debootstrap --variant=minbase --keyring="$archive_keyring" "$codename" "$staging/root" "$archive_uri" \
       >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    fail "debootstrap of $codename failed; the whole log: $log"
  fi
  tar -C "$staging/root" --zstd -cf "$staging/base.tar.zst" .
  mv "$staging/base.tar.zst" "$base"
  rm -rf --one-file-system "$staging"
  trap - EXIT
  echo "fresh-machine: root made in $(elapsed_since "$start")"
fi

run=$(mktemp -d "$store/run.XXXXXX")
trap 'rm -rf --one-file-system "$run"' EXIT
echo $$ >"$run/owner"
exec 9>&-
mkdir "$run/root"
tar -C "$run/root" --zstd -xpf "$base"
git clone -q --no-hardlinks "$top" "$run/root/root/launcher"
cp /etc/resolv.conf "$run/root/etc/resolv.conf"

echo "fresh-machine: Debian $codename, a fresh root with a clone of $(git -C "$top" rev-parse --short HEAD)"
failed=0
for command in "${readme_commands[@]}"; do
  log=$store/logs/$codename-${command//[^a-z]/_}.log
  start=${EPOCHREALTIME//[.,]/}
  status=0
  unshare --mount --pid --fork --kill-child --propagation private \
    bash "$top/tools/fresh-machine.sh" --enter "$run/root" "$command" >"$log" 2>&1 || status=$?
  echo "fresh-machine: Debian $codename: $command: exit status $status after $(elapsed_since "$start")"
  if ((status != 0)); then
    failed=1
    tail -n 40 "$log" | sed 's/^/  | /'
    echo "fresh-machine: the whole log: $log"
  fi
done
exit "$failed"
