# Helpers for driving the real program under Wine as a player would; sourced
# by play_test.sh and by the benchmarks (tests/bench/run.sh).
#
# The Wine prefix runs every program in one virtual desktop named "shell":
# Wine then draws its own taskbar with a notification area, so the tray icon
# can be clicked like on Windows (plain Xvfb has no notification area).
#
# Needs before sourcing: TV_ROOT (source tree), TV_WIN32_BUILD (tvprobe.exe,
# tvgame.exe), TV_WINE_PREFIX; TV_OUT, when set, receives the game's log.
# Provides play_setup / play_cleanup and the functions below; everything
# that waits has a time limit.

. "$TV_ROOT/tools/wine-env.sh"
. "$TV_ROOT/tests/e2e/window_dump.sh"

PLAY_DESKTOP_W=1024
PLAY_DESKTOP_H=768
PLAY_GAME_RECT=(420 60 500 500)   # x y width height of the stand-in game
play_pids=()

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "play: $*"; }

# The prefix with the virtual desktop, made once and kept.
play_prepare_prefix() {
  tv_prepare_prefix || fail "no Wine prefix (see above)"
  local marker="$WINEPREFIX/.tv-shell-desktop"
  [ -f "$marker" ] && return 0
  timeout 60 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d shell /f >/dev/null 2>&1 &&
  timeout 60 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v shell \
    /d "${PLAY_DESKTOP_W}x${PLAY_DESKTOP_H}" /f >/dev/null 2>&1 || fail "could not set the desktop"
  timeout 60 wineserver -w
  touch "$marker"
}

# A work directory with the helper programs; the caller copies the program in.
play_setup() {
  for f in "$TV_WIN32_BUILD/tests/e2e/window/tvprobe.exe" "$TV_WIN32_BUILD/tests/e2e/play/tvgame.exe"; do
    [ -f "$f" ] || fail "missing $f (build the win32 tree first)"
  done
  trap play_cleanup EXIT
  tv_test_display || fail "no virtual display for the tests (see above)"
  play_prepare_prefix
  play_work=$(mktemp -d) || fail "could not make a work folder (mktemp)"
  cp "$TV_WIN32_BUILD/tests/e2e/window/tvprobe.exe" "$TV_WIN32_BUILD/tests/e2e/play/tvgame.exe" \
     "$play_work/" || fail "could not copy the helper programs into $play_work"
}

# Ends only what this script started: its own Wine processes, its prefix's
# wineserver and the Xvfb it started.
play_cleanup() {
  local pid
  for pid in "${play_pids[@]}"; do kill "$pid" 2>/dev/null; done
  timeout 20 wineserver -k 2>/dev/null
  [ -n "${TV_OUT:-}" ] && [ -f "${game_log:-}" ] && cp "$game_log" "$TV_OUT/play-game.log"
  tv_stop_xvfb
  [ -n "${play_work:-}" ] && [ -z "${PLAY_KEEP:-}" ] && rm -rf "$play_work"
  return 0
}

probe() { (cd "$play_work" && timeout 30 wine tvprobe.exe "$@" 2>/dev/null | tr -d '\r'); }
# The status label's client rect, and whether it reads <text> now.
STATUS_RECT=16,248,88,45
status_is() {
  probe dump >"$play_work/dump.txt" && [ "$(unit_text "$play_work/dump.txt" "$STATUS_RECT")" = "$1" ]
}
window_shown() { (cd "$play_work" && timeout 30 wine tvprobe.exe find >/dev/null 2>&1); }

# Starts <dir>/Tarvolin.exe from its own directory and waits for its window.
# Sets tarvolin_pid.
start_tarvolin() {
  local dir=$1
  (cd "$dir" && exec wine Tarvolin.exe >>"$play_work/tarvolin.log" 2>&1) &
  tarvolin_pid=$!
  play_pids+=("$tarvolin_pid")
  tv_wait_until 90 window_shown || { cat "$play_work/tarvolin.log" >&2; fail "the window did not appear"; }
}

process_gone() { ! kill -0 "$1" 2>/dev/null; }

# Posts WM_CLOSE and waits for the program to end; returns its exit code.
close_tarvolin() {
  probe close >/dev/null || fail "could not post WM_CLOSE"
  tv_wait_until 60 process_gone "$tarvolin_pid" || fail "the program did not end after WM_CLOSE"
  wait "$tarvolin_pid"
}

# Starts the stand-in game window logging to <log>; waits for it.
start_game() {
  game_log=$1
  (cd "$play_work" && exec wine tvgame.exe "$game_log" "${PLAY_GAME_RECT[@]}" \
     >>"$play_work/tvgame.out" 2>&1) &
  game_pid=$!
  play_pids+=("$game_pid")
  tv_wait_until 90 grep -q ' info ready hooks=1$' "$game_log" 2>/dev/null ||
    fail "the stand-in game window did not start with its hooks"
}

# The X window of the virtual desktop; xdotool positions are given in it.
# It is found by its class, the only explorer.exe window at the top of the
# display: its title is translated in the user's language.
desktop_window() {
  xdotool search --maxdepth 1 --class '^explorer\.exe$' 2>/dev/null | head -1
}

# Clicks at desktop position x y.
click_at() {
  local desk
  desk=$(desktop_window)
  [ -n "$desk" ] || fail "no virtual desktop window"
  xdotool mousemove --window "$desk" "$1" "$2" click 1
}

# Clicks into the game's client area: the game takes the focus, and the
# cursor stays over it for the program's synthesized clicks.
focus_game() {
  click_at $((PLAY_GAME_RECT[0] + PLAY_GAME_RECT[2] / 2)) $((PLAY_GAME_RECT[1] + PLAY_GAME_RECT[3] / 2))
}

game_lines() { wc -l <"$game_log"; }
