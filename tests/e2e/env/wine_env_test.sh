#!/usr/bin/env bash
# What tools/wine-env.sh gives the tests: a display of their own, never the
# user's, and a Wine prefix made whole or said why not.
#
#   wine_env_test.sh display-alone
#       a window case (toggle: it moves the pointer, clicks and types) run
#       alone as through ctest, with DISPLAY naming another X server that
#       stands for the user's desktop: the case must pass, and on that desktop
#       no window may appear, the pointer may not move (looked at every
#       0.3 s) and no key or click may reach the user's window
#   wine_env_test.sh display-fails
#       Xvfb that cannot start: tv_start_xvfb fails, under `set -e` too, and
#       says why (a table of stand-in Xvfb programs, and none at all)
#   wine_env_test.sh prefix-remade
#       wineboot that fails (stand-in Wine programs): tv_prepare_prefix says
#       so with wineboot's words, though the prefix already has system.reg;
#       the next call makes the prefix again from nothing
#
# Environment (CTest sets it): TV_ROOT and, for display-alone, what
# window_test.sh needs (TV_WIN32_BUILD, TV_IMAGE, TV_WINE_PREFIX, TV_OUT).
set -u
case_name=${1:?case}
. "$TV_ROOT/tools/wine-env.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d) || fail "could not make a work folder (mktemp)"
watcher_pid= xev_pid=
cleanup() {
  [ -n "$watcher_pid" ] && kill "$watcher_pid" 2>/dev/null
  [ -n "$xev_pid" ] && kill "$xev_pid" 2>/dev/null
  tv_stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

# One look at display <d>: the pointer's position and the mapped windows at
# the top of its tree.
look() {
  local d=$1
  printf 'pointer %s\n' "$(DISPLAY=$d xdotool getmouselocation 2>/dev/null | cut -d' ' -f1-2)"
  DISPLAY=$d xdotool search --maxdepth 1 --onlyvisible --name '' 2>/dev/null | sort | sed 's/^/window /'
}

case $case_name in
  display-alone)
    # The stand-in desktop: an X server of this test's with a window of the
    # user's under the pointer, which has the keyboard there (no window
    # manager: the focus follows the pointer). xev logs every key, click and
    # pointer motion that reaches it; it also keeps the server from resetting
    # (and putting the pointer back) when the last other client leaves.
    unset TV_TEST_DISPLAY
    tv_start_xvfb || fail "no X server for the stand-in desktop (see above)"
    desktop=$DISPLAY
    DISPLAY=$desktop xev -geometry 1024x768+0+0 -name tv-user-window >"$work/xev.log" 2>&1 &
    xev_pid=$!
    user_window_shown() { DISPLAY=$desktop xdotool search --onlyvisible --name '^tv-user-window$' >/dev/null 2>&1; }
    tv_wait_until 30 user_window_shown || fail "the stand-in user's window did not appear"
    DISPLAY=$desktop xdotool mousemove 17 23 || fail "could not place the stand-in desktop's pointer"
    sleep 0.5
    input_events() { grep -cE '^(KeyPress|KeyRelease|ButtonPress|ButtonRelease|MotionNotify) ' "$work/xev.log"; }
    events_before=$(input_events)
    look "$desktop" >"$work/before.txt"
    grep -qx 'pointer x:17 y:23' "$work/before.txt" ||
      fail "the stand-in desktop's pointer is not where it was put: $(head -1 "$work/before.txt")"
    ( while :; do look "$desktop" >"$work/now.txt"
        cmp -s "$work/before.txt" "$work/now.txt" || cat "$work/now.txt" >>"$work/changes.txt"
        sleep 0.3
      done ) &
    watcher_pid=$!
    # The case as ctest runs it alone: the user's DISPLAY, no display of
    # test.sh's.
    DISPLAY=$desktop TV_TEST_DISPLAY= bash "$TV_ROOT/tests/e2e/window/window_test.sh" toggle \
      >"$work/case.log" 2>&1
    rc=$?
    sleep 0.6   # one more look after the case's end
    kill "$watcher_pid" 2>/dev/null
    wait "$watcher_pid" 2>/dev/null
    watcher_pid=
    [ "$rc" = 0 ] || { cat "$work/case.log" >&2; fail "the window case failed on its own display (exit code $rc)"; }
    events_after=$(input_events)
    if [ "$events_after" != "$events_before" ]; then
      grep -E '^(KeyPress|KeyRelease|ButtonPress|ButtonRelease|MotionNotify) ' "$work/xev.log" |
        tail -n $((events_after - events_before)) >&2
      fail "keys, clicks or pointer motion reached the user's window ($((events_after - events_before)) events above)"
    fi
    if [ -s "$work/changes.txt" ]; then
      echo "the stand-in desktop before the case:" >&2
      cat "$work/before.txt" >&2
      echo "and while it ran:" >&2
      sort -u "$work/changes.txt" >&2
      fail "the window case acted on the user's display"
    fi
    echo "PASS: the window case ran on its own display; the user's display was left alone"
    ;;
  display-fails)
    # name | stand-in Xvfb (a script body) | what the message must name
    cases() {
      cat <<'TABLE'
dies at once|echo "(EE) Fatal server error: no screens found" >&2; exit 1|ended at once
never answers|exec sleep 60|did not answer within 20 s
taken elsewhere|echo "_XSERVTransMakeAllCOTSServerListeners: server already running" >&2; exit 1|displays :91 to :98 are all in use
TABLE
    }
    mkdir -p "$work/bin"
    ln -s "$(command -v xdpyinfo)" "$work/bin/xdpyinfo"
    while IFS='|' read -r name body want; do
      printf '#!/bin/sh\n%s\n' "$body" >"$work/bin/Xvfb"
      chmod +x "$work/bin/Xvfb"
      # A display nothing answers on, so that tv_start_xvfb must start one.
      out=$(PATH="$work/bin:$PATH" DISPLAY= bash -c \
        'set -euo pipefail; . "$TV_ROOT/tools/wine-env.sh"; tv_start_xvfb; echo started' 2>&1)
      rc=$?
      [ "$rc" != 0 ] || fail "$name: tv_start_xvfb succeeded: $out"
      grep -q "cannot start a virtual display: .*$want" <<<"$out" ||
        fail "$name: the message does not say '$want': $out"
      [ "$name" != "dies at once" ] || grep -q 'no screens found' <<<"$out" ||
        fail "$name: Xvfb's own words are not shown: $out"
    done < <(cases)
    # No Xvfb at all: a PATH with only what sourcing wine-env.sh needs.
    mkdir -p "$work/no-x"
    ln -s "$(command -v dirname)" "$work/no-x/dirname"
    out=$(PATH="$work/no-x" DISPLAY= /bin/bash -c '. "$TV_ROOT/tools/wine-env.sh"; tv_start_xvfb' 2>&1) &&
      fail "without Xvfb tv_start_xvfb succeeded"
    grep -q 'Xvfb or xdpyinfo is missing' <<<"$out" || fail "without Xvfb the message is: $out"
    echo "PASS: a virtual display that cannot start is reported with the reason"
    ;;
  prefix-remade)
    # Stand-in Wine programs: wineboot writes the registry files and then
    # fails or succeeds as $TV_FAKE_WINEBOOT says; wine and wineserver do
    # nothing.
    mkdir -p "$work/bin" "$work/root/tools" "$work/root/build"
    cp "$TV_ROOT/tools/wine-env.sh" "$work/root/tools/"
    cat >"$work/bin/wineboot" <<'FAKE'
#!/bin/sh
mkdir -p "$WINEPREFIX" && touch "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg"
[ "$TV_FAKE_WINEBOOT" = ok ] && exit 0
echo "wine: could not load kernel32.dll, status c0000135"
exit 1
FAKE
    printf '#!/bin/sh
exit 0
' >"$work/bin/wine"
    printf '#!/bin/sh
exit 0
' >"$work/bin/wineserver"
    chmod +x "$work/bin"/*
    prefix=$work/root/build/wineprefix
    prepare() {
      PATH="$work/bin:$PATH" TV_WINE_PREFIX=$prefix TV_FAKE_WINEBOOT=$1 \
        bash -c 'set -euo pipefail; . "$1/tools/wine-env.sh"; tv_prepare_prefix' _ "$work/root" 2>&1
    }
    out=$(prepare fails) && fail "a failed wineboot was taken as success: $out"
    grep -q "wineboot could not make the Wine prefix $prefix" <<<"$out" &&
      grep -q 'could not load kernel32.dll' <<<"$out" ||
      fail "a failed wineboot is not reported with its words: $out"
    [ -f "$prefix/system.reg" ] || fail "the stand-in wineboot left no system.reg"
    touch "$prefix/left-over"
    out=$(prepare ok) || fail "the prefix was not made again: $out"
    grep -q "was not made whole; making it again" <<<"$out" || fail "the remaking is not said: $out"
    [ ! -e "$prefix/left-over" ] || fail "the half-made prefix was kept, not made again"
    out=$(prepare fails) || fail "a prefix made whole was made again: $out"
    echo "PASS: a prefix wineboot could not make is reported and made again"
    ;;
  *) fail "unknown case $case_name" ;;
esac
