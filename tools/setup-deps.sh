#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need, once,
# on Debian 12 or 13, and sets up the emulation of 32-bit x86 programs where
# the kernel runs none (tools/i386.sh). Safe to run again: it first looks at
# what is missing, and where nothing is, it changes nothing and asks nothing.
#
# Only what needs root runs as root: dpkg --add-architecture, apt-get and, on a
# kernel that runs no 32-bit x86 code, binfmt_misc. A normal user gets those
# through sudo, which asks for the password once, and only when something is
# missing; the build, the Wine prefix and the tests run as that user. Without
# root or sudo it stops before anything is built and lists what is missing and
# the commands that set it up.
#
# It never removes a package: apt runs with --no-remove, so where a package we
# need conflicts with one that is installed, apt refuses, its error is shown,
# and what this run added to apt's set-up (the i386 architecture, a backports
# suite) is taken away again.
#
# Every tool whose output is read here runs in the C locale; apt's messages
# that are only shown to the user stay in the user's language.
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

. "$(dirname "${BASH_SOURCE[0]}")/i386.sh"

installed() {
  LC_ALL=C dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -qx 'install ok installed'
}

# The sound test's private sound server. Where PipeWire serves PulseAudio's
# clients (pipewire-pulse, which pipewire-audio and so GNOME bring), the
# PulseAudio server would replace it: there the test runs a PipeWire server
# of its own. Elsewhere (headless machines, CI) it runs PulseAudio.
if installed pipewire-pulse; then
  need_pkgs+=(pipewire pipewire-pulse wireplumber)
else
  need_pkgs+=(pulseaudio)
fi

say() { echo "setup: $*"; }
warn() { echo "setup: $*" >&2; }

# A temporary file, or a said failure.
temp_file() {
  mktemp || { warn "could not make a temporary file (mktemp failed, see above)"; return 1; }
}

# Runs apt-get as root with its output kept aside; on failure shows that
# output (in the user's language), then <why>.
apt_get() {
  local why=$1 log rc=0
  shift
  log=$(temp_file) || return 1
  tv_as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@" >"$log" 2>&1 || rc=$?
  [ "$rc" = 0 ] || { cat "$log" >&2; warn "$why"; }
  rm -f "$log"
  return "$rc"
}

# apt-get update. It may end well though an index could not be fetched
# ("W: Failed to fetch ..."): its errors and warnings (read in the C locale)
# are shown then, since a package may be missing below because of them.
apt_update() {
  local log rc=0
  log=$(temp_file) || return 1
  tv_as_root env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get update -q >"$log" 2>&1 || rc=$?
  if [ "$rc" != 0 ]; then
    cat "$log" >&2
    warn "apt-get update failed (see above)."
  elif grep -qE '^(Err|W|E|Warning|Error):' "$log"; then
    grep -E '^(Err|W|E|Warning|Error):' "$log" >&2
    warn "apt-get update could not fetch everything (see above): a package below may be missing for that."
  fi
  rm -f "$log"
  return "$rc"
}

apt_install() {
  apt_get "apt-get could not install $* (see above); nothing was removed." \
    install -y -q --no-install-recommends --no-remove "$@"
}

# qemu-user-static 8 or newer (7.x is far too slow for Wine). Debian 13 has
# it in its own suite; Debian 12 only in its backports suite, from which only
# this package is taken.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
backports=${codename:+$codename-backports}
backports_file=/etc/apt/sources.list.d/$backports.sources

# Is apt's candidate for qemu-user-static 8 or newer? (Its record's Version
# field: apt-cache shows the candidate's record alone with --no-all-versions.)
qemu_candidate_usable() {
  local v
  v=$(LC_ALL=C apt-cache show --no-all-versions qemu-user-static 2>/dev/null |
      sed -n 's/^Version: //p' | head -1)
  [ -n "$v" ] && dpkg --compare-versions "$v" ge 1:8
}

in_sources() {
  LC_ALL=C apt-get indextargets --format '$(RELEASE)' 2>/dev/null | grep -qx "$1"
}

# The backports suite, as a deb822 sources file, from the mirror that apt
# uses for the release itself.
backports_sources() {
  local uri keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  uri=$(LC_ALL=C apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 2>/dev/null |
        awk -v r="$codename" '$1 == r { print $2; exit }')
  [ -n "$uri" ] || return 1
  echo "Types: deb"
  echo "URIs: $uri"
  echo "Suites: $backports"
  echo "Components: main"
  [ -f "$keyring" ] && echo "Signed-By: $keyring"
  return 0
}

# Something needs root: sudo asks for the password here, once; the later
# sudo calls of this run use what it remembers.
can_be_root() {
  [ "$(id -u)" = 0 ] && return 0
  command -v sudo >/dev/null 2>&1 || return 1
  say "setting up what is missing needs root: asking sudo"
  sudo -v
}

# Says what is missing and the commands that set it up as root.
tell_root_commands() {
  local qemu_pkg=() sources=
  if [ "$want_qemu" = 1 ]; then
    if qemu_candidate_usable || [ -z "$backports" ]; then
      qemu_pkg=(qemu-user-static)
    else
      qemu_pkg=("qemu-user-static/$backports")
      in_sources "$backports" || sources=$(backports_sources) || sources=
    fi
  fi
  {
    [ "${#missing[@]}" -gt 0 ] && warn "these Debian packages are missing: ${missing[*]}"
    [ "$add_i386" = 1 ] && warn "the i386 architecture is missing (for the 32-bit Wine)"
    [ -n "$emulation" ] && warn "$(tv_i386_why), and its emulation lacks $(tv_i386_describe "$emulation")"
    warn "setting these up needs root (or sudo). As root, run:"
    [ "$add_i386" = 1 ] && warn "  dpkg --add-architecture i386"
    [ -n "$sources" ] && warn "  printf '%s\n' $(sed "s/.*/'&'/" <<<"$sources" | tr '\n' ' ')> $backports_file"
    if [ "${#missing[@]}" -gt 0 ] || [ "$add_i386" = 1 ] || [ "$want_qemu" = 1 ]; then
      warn "  apt-get update"
      warn "  apt-get install --no-install-recommends $(echo "${missing[@]}" "${qemu_pkg[@]}")"
    fi
    tv_i386_root_commands "$emulation" | sed 's/^/setup:   /'
    warn "then run this command again."
  } >&2
}

# What this run added to apt's set-up, taken away again where the install
# does not go ahead, so that a refusal changes nothing.
added_i386=0
added_backports=0
undo_added() {
  if [ "$added_backports" = 1 ]; then
    tv_as_root rm -f "$backports_file" && warn "removed the suite $backports from apt's sources again"
  fi
  if [ "$added_i386" = 1 ]; then
    if tv_as_root dpkg --remove-architecture i386; then
      warn "removed the i386 architecture again (dpkg --remove-architecture i386)"
    else
      warn "the i386 architecture added by this run stays (see above)"
    fi
  fi
}
fail() { undo_added; exit 1; }

main() {
  # What is missing (none of this needs root).
  missing=()
  for p in "${need_pkgs[@]}"; do
    installed "$p" || missing+=("$p")
  done
  add_i386=0
  LC_ALL=C dpkg --print-foreign-architectures | grep -qx i386 || add_i386=1
  emulation=$(tv_i386_missing)
  want_qemu=0
  grep -qx qemu <<<"$emulation" && want_qemu=1

  if [ "${#missing[@]}" = 0 ] && [ "$add_i386" = 0 ] && [ -z "$emulation" ]; then
    return 0
  fi
  can_be_root || { tell_root_commands; exit 1; }

  if [ "$add_i386" = 1 ]; then
    say "adding the i386 architecture (dpkg --add-architecture i386) for the 32-bit Wine"
    tv_as_root dpkg --add-architecture i386 ||
      { warn "could not add the i386 architecture (see above)"; exit 1; }
    added_i386=1
  fi
  if [ "${#missing[@]}" -gt 0 ] || [ "$want_qemu" = 1 ]; then
    apt_update || fail
  fi
  if [ "$want_qemu" = 1 ]; then
    if qemu_candidate_usable; then
      missing+=(qemu-user-static)
    else
      [ -n "$backports" ] ||
        { warn "no qemu-user-static 8 or newer in apt's sources, and no release name to find a backports suite"; fail; }
      if ! in_sources "$backports"; then
        sources=$(backports_sources) ||
          { warn "could not tell which mirror apt uses for $codename, to add $backports from it"; fail; }
        printf '%s\n' "$sources" | tv_as_root tee "$backports_file" >/dev/null ||
          { warn "could not write $backports_file (see above)"; fail; }
        added_backports=1
        say "added the suite $backports to apt's sources (for qemu-user-static)"
        apt_update || fail
      fi
      missing+=("qemu-user-static/$backports")
    fi
  fi
  if [ "${#missing[@]}" -gt 0 ]; then
    say "installing ${missing[*]}"
    apt_install "${missing[@]}" || fail
  fi

  tv_i386_setup || exit 1
}

# Run, unless sourced (by tests/setup_test.sh, which calls the functions itself).
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main "$@"
fi
