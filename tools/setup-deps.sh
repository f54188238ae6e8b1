#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need, once,
# on Debian 12 or 13. Safe to run again: it skips what is already there.
#
# Only what needs root runs as root: dpkg --add-architecture, apt-get and, on a
# kernel that runs no 32-bit x86 code, binfmt_misc. A normal user gets those
# through sudo; the build, the Wine prefix and the tests run as that user.
# Without root or sudo it stops before anything is built and lists the
# packages to install.
#
# It never removes a package: apt runs with --no-remove, so where a package we
# need conflicts with one that is installed, apt refuses and its error is shown.
set -euo pipefail

need_pkgs=(
  g++ g++-multilib cmake make googletest clang
  # libFuzzer's runtime for the default clang (14 on Debian 12, 19 on 13).
  libclang-rt-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  # Wine's prelinked loader: it keeps the low addresses free for Windows
  # programs. Debian 13's 32-bit loader is position-independent and, started
  # without it, can land at 0x400000, where Tarvolin.exe must load.
  wine32-preloader:i386
  xvfb xdotool x11-utils imagemagick
  sox libsox-fmt-mp3 lame librsvg2-bin
  fonts-wqy-microhei fonts-wine python3-pefile llvm
  # Wine decodes MP3 (the toggle sounds) through the 32-bit GStreamer plugins.
  gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
  # The sound test's recorder (parec).
  pulseaudio-utils
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# The sound test's private sound server. Where PipeWire serves PulseAudio's
# clients (pipewire-pulse, which pipewire-audio and so GNOME bring), the
# PulseAudio server would replace it: there the test runs a PipeWire server
# of its own. Elsewhere (headless machines, CI) it runs PulseAudio.
if installed pipewire-pulse; then
  need_pkgs+=(pipewire pipewire-pulse wireplumber)
else
  need_pkgs+=(pulseaudio)
fi

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# Can we act as root? sudo may ask for the user's password here, once.
can_be_root() {
  [ "$(id -u)" = 0 ] && return 0
  command -v sudo >/dev/null 2>&1 || return 1
  sudo -v 2>/dev/null || sudo -n true 2>/dev/null
}

# Runs apt-get as root with its output kept aside; on failure shows that
# output, then <why>.
apt_get() {
  local why=$1 log rc=0
  shift
  log=$(mktemp)
  as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@" >"$log" 2>&1 || rc=$?
  [ "$rc" = 0 ] || { cat "$log" >&2; echo "setup: $why" >&2; }
  rm -f "$log"
  return "$rc"
}
apt_update() { apt_get "apt-get update failed (see above)." update -q; }
apt_install() {
  apt_get "apt-get could not install $* without removing anything (see above); nothing was removed." \
    install -y -q --no-install-recommends --no-remove "$@"
}

missing=()
for p in "${need_pkgs[@]}"; do
  installed "$p" || missing+=("$p")
done
add_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || add_i386=1

if [ "${#missing[@]}" -gt 0 ] || [ "$add_i386" = 1 ]; then
  if ! can_be_root; then
    {
      echo "setup: these Debian packages are missing, and installing them needs root (or sudo):"
      echo "setup:   ${missing[*]}"
      echo "setup: as root, run:"
      [ "$add_i386" = 1 ] && echo "setup:   dpkg --add-architecture i386"
      echo "setup:   apt-get update"
      echo "setup:   apt-get install --no-install-recommends ${missing[*]}"
      echo "setup: then run this command again."
    } >&2
    exit 1
  fi
  if [ "$add_i386" = 1 ]; then
    echo "setup: adding the i386 architecture (dpkg --add-architecture i386) for the 32-bit Wine"
    as_root dpkg --add-architecture i386
  fi
  echo "setup: installing ${missing[*]}"
  apt_update || exit 1
  apt_install "${missing[@]}" || exit 1
fi

# 32-bit x86 programs: the program-code tests and the 32-bit Wine. Where the
# kernel runs none (or TV_EMULATE_I386=1 asks for it), each one goes through
# qemu-i386, which the kernel starts for every i386 ELF file (binfmt_misc).
# Undo the forced path with:  echo -1 > /proc/sys/fs/binfmt_misc/tarvolin-i386
. "$(dirname "${BASH_SOURCE[0]}")/i386.sh"

i386_stop() {
  local why="this kernel runs no 32-bit x86 program"
  [ "${native:-0}" = 1 ] && why="TV_EMULATE_I386=1 asks for CPU emulation of 32-bit x86 programs"
  cat >&2 <<MSG
setup: $why, and $1.
setup: the program-code tests and the 32-bit Wine need one of these:
setup:   - boot the kernel with ia32_emulation=on (or a hypervisor that allows 32-bit code);
setup:   - register a user-mode emulator for i386 ELF files by hand: qemu-i386 8 or newer
setup:     in $TV_BINFMT_DIR, flag F (Debian package qemu-user-static).
MSG
  exit 1
}

# A usable qemu-i386: 8 or newer (7.x is far too slow for Wine). Debian 12
# has it only in its backports suite; from there only this package is taken.
i386_qemu() {
  local qemu
  for qemu in /usr/bin/qemu-i386-static /usr/bin/qemu-i386; do
    [ -x "$qemu" ] && [ "$(tv_qemu_major "$qemu")" -ge 8 ] && { echo "$qemu"; return 0; }
  done
  return 1
}

i386_install_qemu() {
  local codename candidate backports uri keyring
  i386_qemu && return 0
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  candidate=$(apt-cache policy qemu-user-static 2>/dev/null | sed -n 's/^ *Candidate: //p')
  if [ -n "$candidate" ] && [ "$candidate" != "(none)" ] &&
     dpkg --compare-versions "$candidate" ge 1:8; then
    apt_install qemu-user-static >&2 || return 1
  else
    [ -n "$codename" ] || return 1
    backports="$codename-backports"
    if ! apt-get indextargets --format '$(RELEASE)' 2>/dev/null | grep -qx "$backports"; then
      uri=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 2>/dev/null |
            awk -v r="$codename" '$1 == r { print $2; exit }')
      [ -n "$uri" ] || return 1
      keyring=/usr/share/keyrings/debian-archive-keyring.gpg
      {
        echo "Types: deb"
        echo "URIs: $uri"
        echo "Suites: $backports"
        echo "Components: main"
        [ -f "$keyring" ] && echo "Signed-By: $keyring"
      } | as_root tee "/etc/apt/sources.list.d/$backports.sources" >/dev/null || return 1
      echo "setup: added the suite $backports to apt's sources (for qemu-user-static)" >&2
    fi
    apt_update >&2 || return 1
    apt_install "qemu-user-static/$backports" >&2 || return 1
  fi
  i386_qemu
}

# An enabled entry for i386 ELF whose emulator is qemu-i386 8 or newer.
i386_good_handler() {
  local entry interp
  for entry in $(tv_i386_handlers); do
    interp=$(tv_binfmt_interpreter "$entry")
    [ -x "$interp" ] && [ "$(tv_qemu_major "$interp")" -ge 8 ] && { echo "$entry"; return 0; }
  done
  return 1
}

i386_setup() {
  local native=0 qemu entry
  [ "$(tv_i386_mode)" = native ] && native=1
  if [ "$native" = 1 ] && [ "${TV_EMULATE_I386:-0}" != 1 ]; then
    return 0
  fi
  can_be_root || i386_stop "setting up the emulation needs root (or sudo)"
  if [ ! -f "$TV_BINFMT_DIR/register" ]; then
    as_root mount -t binfmt_misc binfmt_misc "$TV_BINFMT_DIR" 2>/dev/null ||
      i386_stop "binfmt_misc is not mounted at $TV_BINFMT_DIR and could not be mounted"
  fi
  grep -qx enabled "$TV_BINFMT_DIR/status" 2>/dev/null ||
    i386_stop "binfmt_misc is switched off ($TV_BINFMT_DIR/status)"
  entry=$(i386_good_handler) || entry=
  if [ -z "$entry" ] || ! tv_i386_runs; then
    qemu=$(i386_install_qemu) || i386_stop "qemu-user-static 8 or newer could not be installed"
    # Our own entry, if an earlier run left one, is replaced; another one is
    # left alone (a newer entry is consulted first).
    [ -f "$TV_BINFMT_DIR/$TV_BINFMT_NAME" ] &&
      echo -1 | as_root tee "$TV_BINFMT_DIR/$TV_BINFMT_NAME" >/dev/null 2>&1
    printf '%s' ":$TV_BINFMT_NAME:M::$TV_BINFMT_MAGIC:$TV_BINFMT_MASK:$(readlink -f "$qemu"):F" |
      as_root tee "$TV_BINFMT_DIR/register" >/dev/null 2>&1 ||
      i386_stop "qemu-i386 could not be registered in binfmt_misc (no permission to write $TV_BINFMT_DIR/register?)"
    entry=$TV_BINFMT_NAME
  fi
  tv_i386_runs || i386_stop "an i386 program still does not run through $(tv_binfmt_interpreter "$entry")"
  echo "setup: the 32-bit parts (program-code tests, Wine) run under emulation:" \
       "$(tv_binfmt_interpreter "$entry") (binfmt_misc entry $entry)$([ "$native" = 1 ] && echo ', forced by TV_EMULATE_I386=1')"
}
i386_setup
