#!/usr/bin/env bash
# The remap benchmark's log analysis (remap_intervals.awk) on a small game
# log: a TAB press after which nothing was synthesized lies between two
# measured presses. It must be left out of every mean (not measured with the
# times of the run before it) and counted as left out.
set -u
awk_file=$(dirname "$0")/remap_intervals.awk
log=$(mktemp) || { echo "FAIL: could not make a temporary file (mktemp)" >&2; exit 1; }
trap 'rm -f "$log"' EXIT
# Two runs of four events with 2 ms and 4 ms from press to first event, and
# one press with no event between them.
cat >"$log" <<'LOG'
1000 info ready hooks=1
1000000 hook keydown 54 14 0 0
1002000 hook keydown 57 11 0 1
1003000 hook keyup 57 11 0 1
1004000 hook keydown 09 0f 0 1
1005000 hook keyup 09 0f 0 1
1100000 hook keyup 54 14 0 0
2000000 hook keydown 54 14 0 0
2100000 hook keyup 54 14 0 0
3000000 hook keydown 54 14 0 0
3004000 hook keydown 57 11 0 1
3005000 hook keyup 57 11 0 1
3006000 hook keydown 09 0f 0 1
3007000 hook keyup 09 0f 0 1
LOG
out=$(awk -f "$awk_file" "$log") || { echo "FAIL: awk failed"; exit 1; }
echo "$out"
status=0
expect() {
  grep -Eq "$1" <<<"$out" || { echo "FAIL: no line matching /$1/ ($2)"; status=1; }
}
expect '^TAB latency +2 +3\.000 ' "the two measured runs, 2 and 4 ms"
expect '^TAB span +2 +3\.000 +3 +1\.00$' "first to last event of the measured runs"
expect '^TAB key hold +4 +1\.000 ' "two key holds a measured run"
expect '^runs without synthesized events, left out: TAB 1, one-key 0$' "the empty press counted"
[ "$status" = 0 ] && echo "PASS: remap intervals"
exit "$status"
