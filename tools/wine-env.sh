# Sourced by run.sh, test.sh and the end-to-end tests: a Wine prefix of the
# project's own and an X display (the user's for run.sh where there is one,
# else and for the tests always, a virtual one).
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

# Displays. run.sh shows the program on the user's display when there is one
# (tv_user_display). The tests never do (tv_test_display): they click, type
# and move the pointer, which on the user's desktop would act on whatever
# window has the focus. They run on a virtual display (Xvfb) of their own,
# whatever DISPLAY says: test.sh starts one for the whole run and passes it
# on in TV_TEST_DISPLAY; a test run alone (through ctest) starts its own.

# The user's display when it answers, else a virtual one.
tv_user_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  tv_start_xvfb
}

# The tests' own display, and an environment that keeps the tests out of the
# user's session: no Wayland compositor to fall back on, and no sound server
# of the user's (the sound test runs one of its own), so no test plays sound
# through the user's speakers.
tv_test_display() {
  unset WAYLAND_DISPLAY
  export PULSE_SERVER="unix:$tv_root/build/no-sound-server"
  if [ -n "${TV_TEST_DISPLAY:-}" ] && DISPLAY=$TV_TEST_DISPLAY xdpyinfo >/dev/null 2>&1; then
    export DISPLAY=$TV_TEST_DISPLAY
    return 0
  fi
  tv_start_xvfb || return 1
  export TV_TEST_DISPLAY=$DISPLAY
}

# Starts Xvfb on the first free display of :91 to :98 and exports DISPLAY;
# TV_XVFB_PID is its process (tv_stop_xvfb ends it). On failure says why.
tv_start_xvfb() {
  local n log deadline why
  if ! command -v Xvfb >/dev/null || ! command -v xdpyinfo >/dev/null; then
    echo "wine-env: cannot start a virtual display: Xvfb or xdpyinfo is missing" \
         "(packages xvfb and x11-utils; tools/setup-deps.sh installs them)" >&2
    return 1
  fi
  mkdir -p "$tv_root/build" || { echo "wine-env: cannot make $tv_root/build" >&2; return 1; }
  # A display is free when it has no socket or lock here and nothing answers
  # on it: X servers in another root (a chroot) share the abstract socket
  # names, though not /tmp.
  for n in 91 92 93 94 95 96 97 98; do
    [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] || continue
    xdpyinfo -display ":$n" >/dev/null 2>&1 && continue
    log="$tv_root/build/xvfb-$n.log"
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$log" 2>&1 &
    TV_XVFB_PID=$!
    export DISPLAY=":$n"
    deadline=$((SECONDS + 20))
    while kill -0 "$TV_XVFB_PID" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
      # Ours answers once its lock names it: another X server started on
      # the same display at the same moment answers too.
      if tv_xvfb_locked "$n" && xdpyinfo >/dev/null 2>&1; then return 0; fi
      sleep 0.1
    done
    if kill -0 "$TV_XVFB_PID" 2>/dev/null; then
      why="Xvfb on :$n did not answer within 20 s"
      kill "$TV_XVFB_PID" 2>/dev/null || true
    else
      why="Xvfb on :$n ended at once"
    fi
    wait "$TV_XVFB_PID" 2>/dev/null || true
    unset TV_XVFB_PID
    # Another X server took the display at the same moment (here, or in
    # another root, whose sockets it shares): try the next.
    grep -qE 'Server is already active|server already running' "$log" 2>/dev/null && continue
    echo "wine-env: cannot start a virtual display: $why; Xvfb said:" >&2
    tail -n 15 "$log" | sed 's/^/wine-env:   /' >&2
    return 1
  done
  echo "wine-env: cannot start a virtual display: displays :91 to :98 are all in use" >&2
  return 1
}

# Does the lock of display <n> name the Xvfb we started?
tv_xvfb_locked() {
  local pid
  read -r pid 2>/dev/null <"/tmp/.X$1-lock" && [ "$pid" = "$TV_XVFB_PID" ]
}

# Ends the Xvfb that tv_start_xvfb started, if any.
tv_stop_xvfb() {
  [ -n "${TV_XVFB_PID:-}" ] || return 0
  kill "$TV_XVFB_PID" 2>/dev/null || true
  wait "$TV_XVFB_PID" 2>/dev/null || true
  unset TV_XVFB_PID
}

# The prefix is made by wineboot once; a marker file says it was made whole.
# A prefix of ours without it (wineboot failed, or a run was stopped half-way)
# is removed and made again. A prefix outside build/ that we did not make (a
# TV_WINE_PREFIX of the user's) is never removed: wineboot brings it up to
# date instead.
TV_PREFIX_READY=.tv-prefix-ready

# Runs `wine reg add KEY ARGS...` unless <grep pattern> is already in <file>
# of the prefix; says what failed.
tv_prefix_setting() {
  local file=$1 pattern=$2 key=$3
  shift 3
  grep -qF -- "$pattern" "$WINEPREFIX/$file" 2>/dev/null && return 0
  if ! wine reg add "$key" "$@" /f >/dev/null 2>&1 || ! wineserver -w; then
    echo "wine-env: could not set $key in the Wine prefix $WINEPREFIX" >&2
    return 1
  fi
}

tv_prepare_prefix() {
  local log rc=0
  mkdir -p "$(dirname "$WINEPREFIX")" ||
    { echo "wine-env: cannot make the folder of the Wine prefix $WINEPREFIX" >&2; return 1; }
  if [ ! -f "$WINEPREFIX/$TV_PREFIX_READY" ]; then
    case "$WINEPREFIX/" in
      "$tv_root/build/"*)
        if [ -e "$WINEPREFIX" ]; then
          echo "wine-env: the Wine prefix $WINEPREFIX was not made whole; making it again"
          timeout 60 env WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true
          rm -rf --one-file-system "$WINEPREFIX"
        fi ;;
    esac
    log="$WINEPREFIX.wineboot.log"
    wineboot -i >"$log" 2>&1 || rc=$?
    wineserver -w || true
    if [ "$rc" != 0 ] || [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -f "$WINEPREFIX/user.reg" ]; then
      echo "wine-env: wineboot could not make the Wine prefix $WINEPREFIX (exit code $rc); it said:" >&2
      tail -n 20 "$log" | sed 's/^/wine-env:   /' >&2
      return 1
    fi
    touch "$WINEPREFIX/$TV_PREFIX_READY"
  fi
  # Xvfb runs no window manager: Wine then draws the title bars and frames
  # itself, so windows (and screenshots) look as they do on Windows.
  tv_prefix_setting user.reg '"Decorated"="N"' 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N ||
    return 1
  # Sound goes through a PulseAudio server (or PipeWire's) only. Wine would
  # otherwise fall back to its ALSA driver where it finds no server, and
  # 32-bit ALSA fails on the hook that the pulseaudio package adds to ALSA's
  # configuration (its plugin exists only for 64-bit ALSA), printing errors
  # at every sound.
  tv_prefix_setting user.reg '"Audio"="pulse"' 'HKCU\Software\Wine\Drivers' /v Audio /d pulse ||
    return 1
  # Marlett (fonts-wine) draws the title-bar buttons; Wine finds it only in
  # the prefix's font folder. (Wine's Tahoma stays out: with it, captions
  # lose the link to the Chinese face below.)
  if [ -f /usr/share/wine/fonts/marlett.ttf ] &&
     [ ! -e "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf" ]; then
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts" &&
    ln -sf /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" ||
      { echo "wine-env: could not link Marlett into the Wine prefix $WINEPREFIX" >&2; return 1; }
  fi
  # Wine's UI faces (title bars: Tahoma) have no Chinese glyphs: link them to
  # WenQuanYi Micro Hei (fonts-wqy-microhei) so Chinese captions show.
  local face
  for face in 'MS Shell Dlg' 'MS Shell Dlg 2' 'Microsoft Sans Serif' Tahoma; do
    tv_prefix_setting system.reg "\"$face\"=str(7):\"wqy-microhei.ttc" \
      'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v "$face" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' || return 1
  done
}
