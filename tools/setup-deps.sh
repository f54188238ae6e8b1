#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need, once.
# Safe to run again: it skips what is already there.
set -euo pipefail

need_pkgs=(
  g++ g++-multilib cmake make googletest clang libclang-rt-14-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32 xvfb xdotool x11-utils imagemagick
  sox libsox-fmt-mp3 lame librsvg2-bin
  fonts-wqy-microhei fonts-wine python3-pefile llvm
  # Wine decodes MP3 (the toggle sounds) through the 32-bit GStreamer plugins.
  gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
  # The sound test's private sound server and its recorder (parec).
  pulseaudio pulseaudio-utils
)

missing=()
for p in "${need_pkgs[@]}"; do
  arch_p="$p"
  [ "$p" = wine32 ] && arch_p="wine32:i386"
  if ! dpkg-query -W -f='${Status}' "$arch_p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$arch_p")
  fi
done

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing+=(wine32:i386)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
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
  export DEBIAN_FRONTEND=noninteractive
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  candidate=$(apt-cache policy qemu-user-static 2>/dev/null | sed -n 's/^ *Candidate: //p')
  if [ -n "$candidate" ] && [ "$candidate" != "(none)" ] &&
     dpkg --compare-versions "$candidate" ge 1:8; then
    apt-get install -y -qq --no-install-recommends qemu-user-static >/dev/null ||
      return 1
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
      } >"/etc/apt/sources.list.d/$backports.sources"
      echo "setup: added the suite $backports to apt's sources (for qemu-user-static)" >&2
    fi
    apt-get update -qq >/dev/null || return 1
    apt-get install -y -qq --no-install-recommends "qemu-user-static/$backports" >/dev/null ||
      return 1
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
  if [ ! -f "$TV_BINFMT_DIR/register" ]; then
    mount -t binfmt_misc binfmt_misc "$TV_BINFMT_DIR" 2>/dev/null ||
      i386_stop "binfmt_misc is not mounted at $TV_BINFMT_DIR and could not be mounted"
  fi
  grep -qx enabled "$TV_BINFMT_DIR/status" 2>/dev/null ||
    i386_stop "binfmt_misc is switched off ($TV_BINFMT_DIR/status)"
  entry=$(i386_good_handler) || entry=
  if [ -z "$entry" ] || ! tv_i386_runs; then
    qemu=$(i386_install_qemu) || i386_stop "qemu-user-static 8 or newer could not be installed"
    # Our own entry, if an earlier run left one, is replaced; another one is
    # left alone (a newer entry is consulted first).
    [ -f "$TV_BINFMT_DIR/$TV_BINFMT_NAME" ] && echo -1 >"$TV_BINFMT_DIR/$TV_BINFMT_NAME" 2>/dev/null
    printf '%s' ":$TV_BINFMT_NAME:M::$TV_BINFMT_MAGIC:$TV_BINFMT_MASK:$(readlink -f "$qemu"):F" \
      2>/dev/null >"$TV_BINFMT_DIR/register" ||
      i386_stop "qemu-i386 could not be registered in binfmt_misc (no permission to write $TV_BINFMT_DIR/register?)"
    entry=$TV_BINFMT_NAME
  fi
  tv_i386_runs || i386_stop "an i386 program still does not run through $(tv_binfmt_interpreter "$entry")"
  echo "setup: the 32-bit parts (program-code tests, Wine) run under emulation:" \
       "$(tv_binfmt_interpreter "$entry") (binfmt_misc entry $entry)$([ "$native" = 1 ] && echo ', forced by TV_EMULATE_I386=1')"
}
i386_setup
