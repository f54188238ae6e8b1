# Sourced by run.sh, test.sh and the end-to-end tests: a Wine prefix of the
# project's own and an X display (Xvfb when none is set).
#   TV_WINE_PREFIX  the prefix (default: build/wineprefix)
tv_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${TV_WINE_PREFIX:-$tv_root/build/wineprefix}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Polls `command...` until it succeeds or <seconds> of wall time have passed.
# Deadlines, not counts of tries: where 32-bit programs run under CPU
# emulation, each Wine process takes far longer to start, the first most.
tv_wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  while :; do
    "$@" && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

tv_start_xvfb() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local n
  # A display is free when it has no socket or lock here and nothing answers
  # on it: X servers in another root (a chroot) share the abstract socket
  # names, though not /tmp.
  for n in 91 92 93 94 95 96 97 98; do
    [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] || continue
    xdpyinfo -display ":$n" >/dev/null 2>&1 && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    TV_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do
      kill -0 "$TV_XVFB_PID" 2>/dev/null || break
      xdpyinfo >/dev/null 2>&1 && return 0
      sleep 0.1
    done
    kill "$TV_XVFB_PID" 2>/dev/null
    unset TV_XVFB_PID
  done
  echo "wine-env: could not start Xvfb" >&2
  return 1
}

tv_prepare_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  # Xvfb runs no window manager: Wine then draws the title bars and frames
  # itself, so windows (and screenshots) look as they do on Windows.
  if ! grep -q '"Decorated"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  # Sound goes through a PulseAudio server (or PipeWire's) only. Wine would
  # otherwise fall back to its ALSA driver where it finds no server, and
  # 32-bit ALSA fails on the hook that the pulseaudio package adds to ALSA's
  # configuration (its plugin exists only for 64-bit ALSA), printing errors
  # at every sound.
  if ! grep -q '^"Audio"="pulse"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  # Marlett (fonts-wine) draws the title-bar buttons; Wine finds it only in
  # the prefix's font folder. (Wine's Tahoma stays out: with it, captions
  # lose the link to the Chinese face below.)
  if [ -f /usr/share/wine/fonts/marlett.ttf ] &&
     [ ! -e "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf" ]; then
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    ln -sf /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  fi
  # Wine's UI faces (title bars: Tahoma) have no Chinese glyphs: link them to
  # WenQuanYi Micro Hei (fonts-wqy-microhei) so Chinese captions show.
  if ! grep -qF '"Tahoma"=str(7):"wqy-microhei.ttc' "$WINEPREFIX/system.reg" 2>/dev/null; then
    local face
    for face in 'MS Shell Dlg' 'MS Shell Dlg 2' 'Microsoft Sans Serif' Tahoma; do
      wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
        /v "$face" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1 || true
    done
    wineserver -w || true
  fi
}
