#!/usr/bin/env bash
# Runs the README's commands on a fresh minimal Debian machine, as a new user
# would: a root made once with debootstrap from this machine's own Debian archive
# and kept compressed in the temp folder, unpacked anew for each run, with a fresh
# clone of this checkout's committed HEAD in /root/launcher. Its own mount and PID
# namespaces, /proc, /sys and /dev mounted, the root folder bind-mounted onto itself;
# then entered in one of the two ways people use:
#   container  as a container: the root becomes / (pivot_root), nothing of this
#              machine's files visible; before anything is installed there, the
#              product's check (tools/check-product-alone.sh: the console's archive
#              from one command, twice the same, the PC launcher alone); once the
#              README's commands pass as root, the default build's suite runs again
#              as a plain user
#   chroot     with chroot, as Debian's package builders do (the kernel gives no
#              user namespace inside a chroot, so a plain user's run is the container's)
# Prints each command's time and exit status (and a Try it's set-up phases), and the
# end of its log when it fails; after each, the root's temp folder must hold nothing
# but the console machine's kernel cache. Needs root.
#   bash tools/fresh-machine.sh RELEASE [container|chroot]   13, 12 or a Debian codename
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tools/script-library.sh"

# The README's commands (its two Try its, each a first run, then its test command), the
# product's check ahead of them, and the plain user's run of the suite after them.
try_it="bash tools/run.sh"
readme_commands=("$try_it" "$try_it --console" "bash tools/test.sh")
product_command="bash tools/check-product-alone.sh"
plain_user=builder
plain_user_command="useradd -m $plain_user && chmod 755 /root && chown -R $plain_user: /root/launcher &&
  runuser -u $plain_user -- ctest --test-dir build --output-on-failure"
declare -A codenames=([12]=bookworm [13]=trixie [14]=forky)
store=${TMPDIR:-/tmp}/launcher-fresh-machine
# The console machine's kernel is cached in the temp folder on purpose: the one thing allowed to stay there.
kernel_cache=$(basename "$(TMPDIR=/tmp bash "$top/machine/build-kernel.sh" --cache)")

usage()
{
  echo "fresh-machine: $*; usage: bash tools/fresh-machine.sh RELEASE [container|chroot]  (13, 12 or a Debian codename)" >&2
  exit 2
}

# Inside the new namespaces: the root becomes / and the command runs there.
if [ "${1:-}" = --enter ]; then
  root=$2 way=$3 command=$4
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
  enter=()
  if [ "$way" = container ]; then
    mkdir -p .host
    pivot_root . .host
    umount -l /.host
    rmdir /.host
  else
    enter=(chroot "$root")
  fi
  exec "${enter[@]}" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 CI="${CI:-}" bash -c "cd /root/launcher && $command" </dev/null
fi

(($# == 1 || $# == 2)) || usage "give a release, and how to enter it"
way=${2:-container}
[[ $way =~ ^(container|chroot)$ ]] || usage "enter it as a container or with chroot, not \"$way\""
codename=${codenames[$1]:-$1}
[[ $codename =~ ^[a-z]+$ ]] || usage "\"$1\" is not a Debian release: give 13, 12 or a codename"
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

base=$store/$codename.tar.zst
if [ ! -f "$base" ]; then
  tools=()
  command -v debootstrap >/dev/null || tools+=(debootstrap)
  command -v zstd >/dev/null || tools+=(zstd)
  if ((${#tools[@]})); then
    echo "fresh-machine: installing ${tools[*]}"
    install_packages "${tools[@]}" >"$store/logs/tools.log" 2>&1 ||
      fail "could not install ${tools[*]}; see $store/logs/tools.log"
  fi
  debian_archive 2> >(sed 's/^/fresh-machine: /' >&2) || exit 1
  echo "fresh-machine: making a minimal Debian $codename root from $archive_uri (once; kept as $base)"
  start=$(clock_now)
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

echo "fresh-machine: Debian $codename entered as a $way, a fresh root with a clone of $(git -C "$top" rev-parse --short HEAD)"
commands=("${readme_commands[@]}")
[ "$way" = chroot ] || commands=("$product_command" "${commands[@]}" "$plain_user_command")
failed=0
for command in "${commands[@]}"; do
  label=$command
  if [ "$command" = "$plain_user_command" ]; then
    label="the suite again as the plain user $plain_user"
    if ((failed)); then
      echo "fresh-machine: Debian $codename ($way): $label: not run, the commands before it failed"
      continue
    fi
  fi
  log=$store/logs/$codename-$way-${label//[^a-z]/_}.log
  start=$(clock_now)
  status=0
  unshare --mount --pid --fork --kill-child --propagation private \
    bash "$top/tools/fresh-machine.sh" --enter "$run/root" "$way" "$command" >"$log" 2>&1 || status=$?
  echo "fresh-machine: Debian $codename ($way): $label: exit status $status after $(elapsed_since "$start")"
  # The product's check says what it found: its times and the archive's SHA-256; a
  # Try it, set-up's phases: what its first run installed and built, with their times.
  case $command in
    "$product_command") grep '^product alone:' "$log" | sed 's/^/  /' || true ;;
    "$try_it"*) grep '^setup:' "$log" | sed 's/^/  /' || true ;;
  esac
  if ((status != 0)); then
    failed=1
    tail -n 40 "$log" | sed 's/^/  | /'
    echo "fresh-machine: the whole log: $log"
  fi
  left=$(cd "$run/root/tmp" && find . -mindepth 1 -maxdepth 1 ! -name "$kernel_cache" -printf '%f ')
  if [ -n "$left" ]; then
    failed=1
    echo "fresh-machine: Debian $codename ($way): left in /tmp after $label: $left"
  fi
done
exit "$failed"
