#!/usr/bin/env bash
# CI's second leg: the README's test command on a fresh clone inside a Debian
# 13 system, made with debootstrap and kept between runs in $TV_DEBIAN13_DIR
# (default /var/lib/tarvolin-ci/trixie). Each run clones anew and runs the
# whole set-up there, as on a fresh machine; only the system and the packages
# an earlier run installed in it are kept. Needs root (CI runs as root).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${TV_DEBIAN13_DIR:-/var/lib/tarvolin-ci/trixie}
suite=trixie

note() { echo "ci-debian13: $*"; }

# The Debian mirror the machine's apt already uses, else Debian's own.
mirror() {
  local uri
  uri=$(apt-get indextargets --format '$(REPO_URI)' 2>/dev/null |
        grep -v -e security -e backports | grep -m1 '/debian/*$' || true)
  echo "${uri:-http://deb.debian.org/debian/}"
}

# Makes the system once; a run that was stopped half-way leaves no marker,
# and the next run starts it again.
make_system() {
  [ -f "$dir/.tarvolin-ready" ] && return 0
  command -v debootstrap >/dev/null ||
    { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends --no-remove debootstrap >/dev/null; }
  # A run that was stopped may have left its mounts: never remove through them.
  local m
  for m in proc/sys/fs/binfmt_misc dev/pts dev sys proc; do
    mountpoint -q "$dir/$m" 2>/dev/null && umount -l "$dir/$m"
  done
  rm -rf --one-file-system "$dir"
  mkdir -p "$(dirname "$dir")"
  note "making a Debian 13 system in $dir with debootstrap"
  debootstrap --variant=minbase --include=ca-certificates,git,sudo "$suite" "$dir" "$(mirror)" \
    >"$dir.debootstrap.log" 2>&1 || { tail -20 "$dir.debootstrap.log" >&2; exit 1; }
  touch "$dir/.tarvolin-ready"
}

mounted=()
mount_all() {
  local m
  for m in proc sys dev dev/pts; do
    mountpoint -q "$dir/$m" && continue
    case $m in
      proc) mount -t proc proc "$dir/proc" ;;
      *) mount --bind "/$m" "$dir/$m" ;;
    esac
    mounted=("$dir/$m" "${mounted[@]}")
  done
  # binfmt_misc as a booted system has it, so that the set-up and the tests
  # inside see how this kernel runs i386 programs.
  if [ -f /proc/sys/fs/binfmt_misc/register ] && [ ! -f "$dir/proc/sys/fs/binfmt_misc/register" ]; then
    mount -t binfmt_misc binfmt_misc "$dir/proc/sys/fs/binfmt_misc"
    mounted=("$dir/proc/sys/fs/binfmt_misc" "${mounted[@]}")
  fi
}

# Undoes what mount_all did (and what the set-up mounted below /proc),
# innermost first.
unmount_all() {
  local m
  mountpoint -q "$dir/proc/sys/fs/binfmt_misc" 2>/dev/null &&
    umount -l "$dir/proc/sys/fs/binfmt_misc" 2>/dev/null
  for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
  mounted=()
}

make_system
trap unmount_all EXIT
trap "exit 1" INT TERM
mount_all
cp /etc/resolv.conf "$dir/etc/resolv.conf"

rm -rf "$dir/root/tarvolin"
git clone -q "$repo" "$dir/root/tarvolin"
note "running ./test.sh on a fresh clone in Debian $(cat "$dir/etc/debian_version")"
chroot "$dir" /usr/bin/env -i HOME=/root LANG=C.UTF-8 CI="${CI:-}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'cd /root/tarvolin && start=$SECONDS && ./tools/setup-deps.sh &&
           echo "ci-debian13: set-up took $((SECONDS - start)) s" && start=$SECONDS &&
           ./test.sh && echo "ci-debian13: ./test.sh took $((SECONDS - start)) s"'
