#!/usr/bin/env bash
# Benchmarks of the finished program under Wine and Xvfb. Not a test: it
# asserts nothing and prints figures and ratios measured in this one run.
#
#   tests/bench/run.sh        after ./build.sh (uses dist/ and build/win32)
#
#   1. idle: processor time of the running program over ten idle seconds, as
#      a fraction of those seconds, against the smallest window program;
#   2. remap actions: the program driven as in the end-to-end test; from the
#      stand-in game window's log (remap_intervals.awk), each action's time
#      from the hotkey press to its first synthesized event, from its first
#      to its last event, and each kind of hold or pause against the waits
#      that make it; presses after which nothing was synthesized are left
#      out and counted;
#   3. start-up: CreateProcess to visible window, against the smallest window
#      program;
#   4. the wait itself (tvwaitbench.exe): the image's own WaitPumpingMessages
#      run by the runtime of kcore.rtm (the image from dist/, prepared as
#      kcore.rtm prepares it, the routine found through tarvolin.map):
#      measured over requested time for 1 ms and 50 ms waits, and processor
#      time over wall time while waiting.
#
# Environment: TV_DIST (default dist), TV_WIN32_BUILD (default build/win32),
# TV_WINE_PREFIX (default build/bench/wineprefix), BENCH_TAB_PRESSES (20),
# BENCH_ONEKEY_PRESSES (5), BENCH_IDLE_SECONDS (10), BENCH_STARTS (5), BENCH_OUT
# (build/bench: the game window's log is left there).
set -u
TV_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export TV_ROOT
export TV_DIST=${TV_DIST:-$TV_ROOT/dist}
export TV_WIN32_BUILD=${TV_WIN32_BUILD:-$TV_ROOT/build/win32}
export TV_WINE_PREFIX=${TV_WINE_PREFIX:-$TV_ROOT/build/bench/wineprefix}
tab_presses=${BENCH_TAB_PRESSES:-20}
onekey_presses=${BENCH_ONEKEY_PRESSES:-5}
idle_seconds=${BENCH_IDLE_SECONDS:-10}
starts=${BENCH_STARTS:-5}
bench_bin=$TV_WIN32_BUILD/tests/bench
bench_out=${BENCH_OUT:-$TV_ROOT/build/bench}

# Wine and the program are i386 programs: say first whether they run natively
# or through a user-mode emulator, whose figures are not the program's own.
. "$TV_ROOT/tools/i386.sh"
i386_mode=$(tv_i386_mode)
case "$i386_mode" in
  native) echo "bench: measuring natively: 32-bit programs run on this processor" ;;
  none) echo "bench: this kernel runs no 32-bit x86 program; run ./build.sh first (its set-up registers an emulator)" >&2
        exit 1 ;;
  *) echo "bench: measuring under CPU emulation ($i386_mode):" \
          "the figures are the emulator's, not the program's own" ;;
esac

. "$TV_ROOT/tests/e2e/play/play_lib.sh"

for f in "$TV_DIST/Tarvolin.exe" "$TV_DIST/tarvolin.img" "$TV_DIST/tarvolin.map" \
         "$bench_bin/tvwaitbench.exe" "$bench_bin/tvstartbench.exe" "$bench_bin/tvminwin.exe"; do
  [ -f "$f" ] || fail "missing $f (run ./build.sh first)"
done
play_setup
app="$play_work/app"
mkdir -p "$app" || fail "could not make $app"
cp "$TV_DIST"/Tarvolin.exe "$TV_DIST"/kcore.rtm "$TV_DIST"/on.mp3 "$TV_DIST"/off.mp3 "$app/"
cp "$bench_bin"/*.exe "$TV_DIST"/tarvolin.img "$TV_DIST"/tarvolin.map "$play_work/"
printf '[改键]\r\n选择所有单位=Q\r\n大地之缚_原键=W\r\n忽悠_原键=E\r\n大地之缚_TAB=T\r\n忽悠_一键=Y\r\n' |
  iconv -f UTF-8 -t GBK >"$app/set.ini"

# Nanoseconds on a processor of all threads of a process (scheduler
# statistics: finer than the 10 ms steps of utime and stime).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }

# Processor time of <pid> over the idle seconds, as a fraction of them.
idle_fraction() {
  local pid=$1 before after
  sleep 2
  before=$(cpu_ns "$pid")
  sleep "$idle_seconds"
  after=$(cpu_ns "$pid")
  awk -v d=$((after - before)) -v s="$idle_seconds" 'BEGIN { printf "%.6f", d / 1e9 / s }'
}

echo "== 1. idle ($idle_seconds s, remapping off, window shown)"
start_tarvolin "$app"
[ "$(cat /proc/"$tarvolin_pid"/comm 2>/dev/null)" = Tarvolin.exe ] || note "process $tarvolin_pid is not Tarvolin.exe"
tarvolin_idle=$(idle_fraction "$tarvolin_pid")
(cd "$play_work" && exec wine tvminwin.exe >/dev/null 2>&1) &
minwin_pid=$!
play_pids+=("$minwin_pid")
tv_wait_until 30 bash -c 'xdotool search --name "^TvMinWindow$" >/dev/null 2>&1' || fail "tvminwin did not start"
minwin_idle=$(idle_fraction "$minwin_pid")
kill "$minwin_pid" 2>/dev/null
awk -v t="$tarvolin_idle" -v m="$minwin_idle" 'BEGIN {
  printf "idle cpu/wall: Tarvolin %.6f, smallest window program %.6f", t, m
  if (m > 0) printf ", ratio %.2f", t / m
  printf "\n" }'

echo "== 2. remap actions ($tab_presses TAB-action presses, $onekey_presses one-key presses)"
start_game "$play_work/game.log"
focus_game
tv_wait_until 30 grep -q ' msg lbuttonup ' "$game_log" || fail "the game window got no click"
xdotool key ctrl+Return
tv_wait_until 30 status_is "状态：开启" || fail "Ctrl+Return did not switch remapping on"
# Injected events the game's hook has seen since log line <from>.
injected_since() { awk -v from="$1" 'NR > from && $2 == "hook" && $7 == "1"' "$game_log" | wc -l; }
injected_at_least() { [ "$(injected_since "$1")" -ge "$2" ]; }
press_times() {
  local key=$1 events=$2 times=$3 i from
  for ((i = 0; i < times; i++)); do
    from=$(game_lines)
    xdotool key "$key"
    tv_wait_until 20 injected_at_least "$from" "$events" || note "press $i of $key: too few events"
    sleep 0.3
  done
}
press_times t 4 "$tab_presses"
press_times y 32 "$onekey_presses"
xdotool key ctrl+Return
tv_wait_until 30 status_is "状态：关闭" || note "the second Ctrl+Return did not switch remapping off"
mkdir -p "$bench_out" && cp "$game_log" "$bench_out/game.log"

awk -f "$TV_ROOT/tests/bench/remap_intervals.awk" "$game_log"
echo "(times from the game window's low-level hooks, which Wine calls before it delivers each"
echo " synthesized event; the span excludes the wait after the"
echo " last key release: TAB 3 of its 4 ms, one-key 671 of its 272 + 400 ms)"
close_tarvolin >/dev/null

echo "== 3. start-up ($starts starts each, after one warm-up)"
(cd "$play_work" && timeout 600 wine tvstartbench.exe "$starts" "app\\Tarvolin.exe" TvMainWindow \
   tvminwin.exe TvMinWindow 2>&1 | tr -d '\r')

echo "== 4. the wait: the image's WaitPumpingMessages through the runtime (tvwaitbench.exe)"
(cd "$play_work" && timeout 600 wine tvwaitbench.exe tarvolin.img tarvolin.map 1000 100 2>&1 |
   tr -d '\r')
echo "(Wine reports thread and process times in 10 ms steps)"
