# Splits the game window's hook lines into runs (a player's press of T or Y
# and the synthesized events after it) and prints the mean of each kind of
# interval against the waits that make it:
#   latency      press to first synthesized event          (no wait)
#   span         first to last synthesized event           (waits between)
#   key hold     key down to its up                        1 ms
#   after key    key up to the next event                  1 ms
#   click hold   left down to left up                      50 ms
#   after click  left up to the next event                 no wait
#   Tab + misc   Tab up to the next repetition (one-key)   1 ms + 100 ms pause
# A press after which no synthesized event came has no times to measure: it
# is left out of every mean, and the runs left out are counted.
#
#   awk -f remap_intervals.awk <game log>
function finish() {
  if (kind == "") return
  if (n == 0) {
    skipped[kind]++
    counts = counts sprintf(" %s:0", kind)
    kind = ""
    return
  }
  add(kind " latency", first - press, 0)
  add(kind " span", last - first, kind == "TAB" ? 3 : 671)
  for (i = 1; i < n; i++) {
    gap = t[i + 1] - t[i]
    if (ev[i] == "keydown") add(kind " key hold", gap, 1)
    else if (ev[i] == "lbuttondown") add(kind " click hold", gap, 50)
    else if (ev[i] == "lbuttonup") add(kind " after click", gap, 0)
    else if (kind == "one-key" && vk[i] == "09") add(kind " Tab + misc", gap, 101)
    else add(kind " after key", gap, 1)
  }
  counts = counts sprintf(" %s:%d", kind, n)
  kind = ""
}
function add(name, us, want) {
  if (!(name in sum)) order[++names] = name
  sum[name] += us; cnt[name]++; req[name] = want
}
$2 == "hook" && $3 == "keydown" && $7 == "0" && ($4 == "54" || $4 == "59") {
  finish(); kind = $4 == "54" ? "TAB" : "one-key"; press = $1; n = 0; next
}
$2 == "hook" && $7 == "1" && kind != "" {
  n++; t[n] = $1; ev[n] = $3; vk[n] = $4
  if (n == 1) first = $1
  last = $1
}
END {
  finish()
  printf "%-22s %6s %12s %12s %8s\n", "interval", "count", "mean ms", "waits ms", "ratio"
  for (k = 1; k <= names; k++) {
    name = order[k]; mean = sum[name] / cnt[name] / 1000
    if (req[name] > 0) printf "%-22s %6d %12.3f %12d %8.2f\n", name, cnt[name], mean, req[name], mean / req[name]
    else printf "%-22s %6d %12.3f %12s %8s\n", name, cnt[name], mean, "-", "-"
  }
  printf "events per run:%s\n", counts
  printf "runs without synthesized events, left out: TAB %d, one-key %d\n", skipped["TAB"], skipped["one-key"]
}
