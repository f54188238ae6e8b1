#!/usr/bin/env bash
# CI's second leg: the README's test command on a fresh clone inside a Debian
# 13 system, made with debootstrap and kept between runs in $TV_DEBIAN13_DIR
# (default /var/lib/tarvolin-ci/trixie). Each run clones anew and runs the
# whole set-up there, as on a fresh machine; only the system and the packages
# an earlier run installed in it are kept. Needs root (CI runs as root).
#
# A run may be stopped at any point, also with SIGKILL. On INT or TERM it ends
# everything running inside the system at once, undoes the mounts and exits
# non-zero; whatever a killed run left behind (processes inside, mounts, a
# half-done package installation, a half-made system) the next run clears up
# before it starts.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# Without symbolic links or a trailing slash, as mount points and
# /proc/PID/root name it.
dir=$(realpath -m "${TV_DEBIAN13_DIR:-/var/lib/tarvolin-ci/trixie}")
suite=trixie
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

note() { echo "ci-debian13: $*"; }
die() { echo "ci-debian13: error: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || die "needs root, to make the system, mount into it and chroot"
[ "$dir" != / ] || die "TV_DEBIAN13_DIR must not be /"
mkdir -p "$(dirname "$dir")"
# The folder as a find -lname pattern.
dir_glob=$(printf '%s\n' "$dir" | sed 's/[][*?\\]/\\&/g')

# One run at a time per system: a run undoes every mount and ends every process
# it finds in the system, which must never be another run's. The lock goes with
# the process that holds it, also when killed; commands that may outlive this
# script (see run) do not inherit it.
exec 9>>"$dir.lock"
flock -n 9 || die "another run is using $dir (it holds $dir.lock)"
# The leg's own output and errors, for messages while a step's go to a log.
exec 7>&1 8>&2

# The Debian mirror the machine's apt already uses, else Debian's own.
mirror() {
  local uri
  uri=$(LC_ALL=C apt-get indextargets --format '$(REPO_URI)' 2>/dev/null |
        grep -v -e security -e backports | grep -m1 '/debian/*$' || true)
  echo "${uri:-http://deb.debian.org/debian/}"
}

# Runs a command in a session of its own and waits for it. bash runs a trap
# only once its foreground command has ended; waiting on a background one lets
# INT and TERM act at once, and the session is what stop_inside ends.
job=
run() {
  local rc=0
  setsid -w "$@" 7>&- 8>&- 9>&- &
  job=$!
  wait "$job" || rc=$?
  job=
  return "$rc"
}

# Runs a command inside the system with a clean environment, tools speaking
# the C locale and apt and dpkg asking nothing.
inside() {
  run chroot "$dir" /usr/bin/env -i HOME=/root LC_ALL=C DEBIAN_FRONTEND=noninteractive \
    PATH="$path" "$@" </dev/null
}

# PIDs of the processes whose root directory is the system or lies in it:
# everything a chroot into it started, whichever session it moved to.
pids_inside() {
  find /proc -mindepth 2 -maxdepth 2 -name root \( -lname "$dir_glob" -o -lname "$dir_glob/*" \) \
    -printf '%h\n' 2>/dev/null | sed 's|^/proc/||' || true
}

# Ends the running command's session and every process inside the system:
# TERM first, KILL for what still runs a few seconds later. Fails if some
# process does not end even then.
stop_inside() {
  local sig=TERM i pids
  for i in $(seq 60); do
    [ "$i" = 16 ] && sig=KILL
    pids=$(pids_inside)
    if [ -n "$job" ] && kill -0 -- "-$job" 2>/dev/null; then
      kill -"$sig" -- "-$job" 2>/dev/null || true
    elif [ -z "$pids" ]; then
      return 0
    fi
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -"$sig" $pids 2>/dev/null || true
    sleep 0.2
  done
  echo "ci-debian13: error: processes inside $dir do not end: $(pids_inside | tr "\n" " ")" >&2
  return 1
}

# Fills mounts with every mount point below the system, as this process sees
# them (/proc/self/mountinfo writes space, tab, newline and backslash in a
# path as \ and three octal digits).
mounts=()
list_mounts() {
  local _ mp
  mounts=()
  while read -r _ _ _ _ mp _; do
    printf -v mp '%b' "${mp//\\/\\0}"
    case $mp in "$dir"/*) mounts+=("$mp") ;; esac
  done </proc/self/mountinfo
}

# Undoes every mount below the system, whoever made it, innermost first: the
# deepest path, and of mounts stacked on one path the topmost (the later
# line). Fails, leaving everything in place, on a mount it cannot undo.
unmount_all() {
  local mp best most d left=-1
  while list_mounts; [ ${#mounts[@]} -gt 0 ]; do
    [ "$left" != ${#mounts[@]} ] ||
      { echo "ci-debian13: error: $best is still mounted after unmounting it" >&2; return 1; }
    left=${#mounts[@]}
    most=-1
    for mp in "${mounts[@]}"; do
      d=${mp//[!\/]/}
      [ ${#d} -ge "$most" ] && { most=${#d}; best=$mp; }
    done
    umount "$best" 2>/dev/null || umount -l "$best" ||
      { echo "ci-debian13: error: cannot unmount $best" >&2; return 1; }
  done
}

# Clears away what an earlier run that was killed left: processes still
# running inside and the mounts.
clear_up() {
  job=
  if [ -n "$(pids_inside)" ]; then
    note "ending what still runs inside $dir"
    stop_inside || die "cannot clear up $dir; nothing in it was removed"
  fi
  list_mounts
  [ ${#mounts[@]} = 0 ] || note "undoing the ${#mounts[@]} mounts left below $dir"
  unmount_all || die "mounts below $dir are left; nothing in it was removed"
}

# Removes the system; only once nothing is mounted below it, and never beyond
# its own file system.
remove_system() {
  clear_up
  rm -f "$dir/.tarvolin-ready"
  rm -rf --one-file-system "$dir"
}

# Makes the system once; a run that was stopped half-way leaves no marker,
# and the next run starts it again.
make_system() {
  [ -f "$dir/.tarvolin-ready" ] && return 0
  command -v debootstrap >/dev/null ||
    { LC_ALL=C apt-get update -q >/dev/null && LC_ALL=C DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends --no-remove debootstrap >/dev/null; }
  remove_system
  note "making a Debian 13 system in $dir with debootstrap"
  run debootstrap --variant=minbase --include=ca-certificates,git,sudo,locales "$suite" "$dir" "$(mirror)" \
    >"$dir.debootstrap.log" 2>&1 || { tail -20 "$dir.debootstrap.log" >&2; die "debootstrap failed"; }
  touch "$dir/.tarvolin-ready"
}

mount_all() {
  local m
  for m in proc sys dev dev/pts; do
    case $m in
      proc) mount -t proc proc "$dir/proc" ;;
      *) mount --bind "/$m" "$dir/$m" ;;
    esac
  done
  # binfmt_misc as a booted system has it, so that the set-up and the tests
  # inside see how this kernel runs i386 programs.
  if [ -f /proc/sys/fs/binfmt_misc/register ] && [ ! -f "$dir/proc/sys/fs/binfmt_misc/register" ]; then
    mount -t binfmt_misc binfmt_misc "$dir/proc/sys/fs/binfmt_misc"
  fi
}

# A run stopped while dpkg worked leaves its journal in updates/ or packages
# half set up, and apt refuses to work until that is finished.
dpkg_interrupted() {
  [ -n "$(find "$dir/var/lib/dpkg/updates" -mindepth 1 -print -quit 2>/dev/null)" ] ||
    [ -n "$(inside dpkg --audit 2>&1 || echo failed)" ]
}

# Finishes an interrupted package installation; if that fails, makes the
# system again. dpkg sets up what it can (and fails on a package it was
# stopped unpacking); apt installs that one again and sees the rest through.
repair_packages() {
  dpkg_interrupted || return 0
  local log=$dir.repair.log
  note "an earlier run was stopped while installing packages: finishing that"
  if { inside dpkg --configure -a --force-confdef --force-confold || true
       inside apt-get -f install -y -q -o Dpkg::Options::=--force-confdef \
         -o Dpkg::Options::=--force-confold; } >"$log" 2>&1 && ! dpkg_interrupted; then
    note "finished it (all in $log)"
    return 0
  fi
  tail -20 "$log" >&2
  note "could not finish it (above, all in $log): making the system again"
  remove_system
  make_system
  mount_all
}

# The leg runs in a Chinese session, as many of the program's players do:
# apt, gcc and Wine then answer in Chinese, and nothing may depend on their
# English words. A system made before locales was in the list gets it here.
session_locale=zh_CN.UTF-8
make_locale() {
  inside locale -a 2>/dev/null | grep -qx zh_CN.utf8 && return 0
  note "making the locale $session_locale in the system"
  if [ ! -x "$dir/usr/sbin/locale-gen" ]; then
    { inside apt-get update -q && inside apt-get install -y -q --no-install-recommends locales; } \
      >"$dir.locale.log" 2>&1 || { tail -20 "$dir.locale.log" >&2; die "could not install locales"; }
  fi
  grep -qx "$session_locale UTF-8" "$dir/etc/locale.gen" ||
    echo "$session_locale UTF-8" >>"$dir/etc/locale.gen"
  inside locale-gen >"$dir.locale.log" 2>&1 || { tail -20 "$dir.locale.log" >&2; die "locale-gen failed"; }
}

# On exit, also a stopped one: nothing left running inside, nothing mounted.
finish() {
  local rc=$?
  trap '' INT TERM
  set +e
  exec 1>&7 2>&8
  stop_inside || rc=1
  unmount_all || { echo "ci-debian13: error: mounts below $dir are left" >&2; rc=1; }
  exit "$rc"
}
stopped() {
  exec 1>&7 2>&8
  note "stopped by SIG$1: ending the run inside $dir"
  exit "$2"
}

trap finish EXIT
trap 'stopped INT 130' INT
trap 'stopped TERM 143' TERM
clear_up
make_system
mount_all
repair_packages
cp /etc/resolv.conf "$dir/etc/resolv.conf"
make_locale

rm -rf --one-file-system "$dir/root/tarvolin"
git clone -q "$repo" "$dir/root/tarvolin"
note "running ./test.sh on a fresh clone in Debian $(cat "$dir/etc/debian_version"), in $session_locale"
run chroot "$dir" /usr/bin/env -i HOME=/root LANG="$session_locale" LANGUAGE=zh_CN:zh CI="${CI:-}" PATH="$path" \
  bash -c 'cd /root/tarvolin && start=$SECONDS && ./tools/setup-deps.sh &&
           echo "ci-debian13: set-up took $((SECONDS - start)) s" && start=$SECONDS &&
           ./test.sh && echo "ci-debian13: ./test.sh took $((SECONDS - start)) s"'
