#!/usr/bin/env bash
# The program played as a player would, under Wine: the finished dist/ copied
# into a fresh directory with a prepared set.ini, Tarvolin.exe started, a
# stand-in game window focused, and the keys pressed through the X server.
#
#   1. the five key fields show the stored keys; the status reads "状态：关闭"
#   2. Ctrl+Return switches remapping on ("状态：开启")
#   3. the TAB-action key and the one-key-action key make the game window
#      receive their sequences (key taps, Tab taps and left clicks, in order)
#   4. Ctrl+Return switches off ("状态：关闭"); the two keys then reach the
#      game as plain keys and nothing is synthesized
#   5. the tray button hides the window; a click on its icon in the
#      notification area shows it again
#   6. a key field edited, set.ini removed, the window closed: set.ini is
#      written with the five keys in order and the program ends with 0
#   7. a second start shows the saved keys
#
# Environment (CTest sets it): TV_ROOT, TV_DIST, TV_WIN32_BUILD,
# TV_WINE_PREFIX, TV_OUT (screenshots and logs are left there).
set -u
. "$TV_ROOT/tests/e2e/play/play_lib.sh"

# The key fields: client rect of the edit box, key in set.ini, stored value.
key_fields() {
  cat <<'FIELDS'
240,20,50,50|选择所有单位|Q
240,90,50,50|大地之缚_原键|W
240,160,50,50|忽悠_原键|E
120,90,50,50|大地之缚_TAB|T
120,160,50,50|忽悠_一键|Y
FIELDS
}
TRAY_BUTTON_RECT=(208 248 88 45)
EDITED_FIELD=(240 160 50 50)   # 忽悠_原键, typed over with R in step 6
# The X keys the player presses for the two action hotkeys (T and Y above).
TAB_KEY=t; TAB_VK=54
ONEKEY_KEY=y; ONEKEY_VK=59
TOGGLE_VKS=11,0d   # Ctrl and Return: their ups may reach the game a little late

gbk() { iconv -f UTF-8 -t GBK; }

write_settings() {
  {
    printf '[改键]\r\n'
    key_fields | while IFS='|' read -r _ key value; do printf '%s=%s\r\n' "$key" "$value"; done
  } | gbk >"$1"
}

# Every key field holds the value of the table, with `edited` for 忽悠_原键.
check_fields() {
  local dump=$1 edited=$2 rect key value got
  while IFS='|' read -r rect key value; do
    [ "$key" = "忽悠_原键" ] && value=$edited
    got=$(unit_text "$dump" "$rect")
    [ "$got" = "$value" ] || fail "field $key shows '$got', want '$value'"
  done < <(key_fields)
}

visible_is() { probe dump | grep -q "^window .* visible=$1\$"; }

# What the game window received since log line <from>, one event a line:
# "keydown VK SCAN EXT" or "lbuttondown"; keys listed in <skip> (hex vk,
# comma-separated: keys the player pressed) are left out.
received() {
  awk -v from="$1" -v skip="$2" '
    BEGIN { n = split(skip, s, ","); for (i = 1; i <= n; i++) skipped[s[i]] = 1 }
    NR > from && $2 == "msg" {
      if ($4 == "-") print $3
      else if (!($4 in skipped)) print $3, $4, $5, $6
    }' "$game_log"
}

tap() { printf 'keydown %s %s 0\nkeyup %s %s 0\n' "$1" "$2" "$1" "$2"; }
click() { printf 'lbuttondown\nlbuttonup\n'; }

# The TAB action: the original key W, then Tab.
expected_tab_action() { tap 57 11; tap 09 0f; }

# The one-key action: select-all Q; five times the original key E and a left
# click, with a Tab tap after each but the last; Q again.
expected_onekey_action() {
  local i
  tap 51 10
  for i in 1 2 3 4 5; do
    tap 45 12
    click
    [ "$i" -lt 5 ] && tap 09 0f
  done
  tap 51 10
}

# Presses <key> and waits until the game has received as many events as
# <expected> lists (plus a short settle so that stray extras show), then
# compares them with the list.
press_and_check() {
  local key=$1 skip=$2 expected=$3 name=$4 from want
  from=$(game_lines)
  want=$(printf '%s\n' "$expected" | wc -l)
  xdotool key "$key"
  tv_wait_until 60 received_at_least "$from" "$skip" "$want"
  sleep 0.5
  local got
  got=$(received "$from" "$skip")
  if [ "$got" != "$expected" ]; then
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got") >&2
    fail "$name: the game window received the wrong sequence (diff: want < > got)"
  fi
  print_timing "$from" "$skip" "$name"
}

received_at_least() { [ "$(received "$1" "$2" | wc -l)" -ge "$3" ]; }
key_received() { received "$1" "" | grep -q "^$2 $3 "; }
field_shows() { probe dump | grep -q " rect=$1 .* text=$2\$"; }

# Informational: how long the sequence took and how long its holds lasted.
print_timing() {
  awk -v from="$1" -v skip="$2" -v name="$3" '
    BEGIN { n = split(skip, s, ","); for (i = 1; i <= n; i++) skipped[s[i]] = 1 }
    NR > from && $2 == "msg" && !($4 in skipped) {
      if (!first) first = $1; last = $1
      if ($3 == "lbuttondown") down = $1
      if ($3 == "lbuttonup" && down) { holds = holds sprintf(" %.1f", ($1 - down) / 1000); down = 0 }
    }
    END { printf "play: %s: first to last event %.1f ms; click holds (ms):%s\n",
                 name, (last - first) / 1000, holds ? holds : " none" }' "$game_log"
}

screenshot() { import -window root "$TV_OUT/$1" 2>/dev/null || note "no screenshot $1"; }

# ---------------------------------------------------------------------------
[ -f "$TV_DIST/Tarvolin.exe" ] || fail "missing $TV_DIST/Tarvolin.exe (build dist first)"
play_setup
app="$play_work/app"
mkdir -p "$app" || fail "could not make $app"
cp "$TV_DIST"/Tarvolin.exe "$TV_DIST"/kcore.rtm "$TV_DIST"/on.mp3 "$TV_DIST"/off.mp3 "$app/" ||
  fail "incomplete dist"
write_settings "$app/set.ini"

note "1. start: the stored keys are shown"
start_tarvolin "$app"
probe dump >"$play_work/dump.txt"
check_fields "$play_work/dump.txt" E
[ "$(unit_text "$play_work/dump.txt" "$STATUS_RECT")" = "状态：关闭" ] || fail "status not off at start"

note "2. the game window takes the focus; Ctrl+Return switches on"
start_game "$play_work/game.log"
focus_game
tv_wait_until 30 grep -q ' msg lbuttonup ' "$game_log" || fail "the game window got no click"
xdotool key ctrl+Return
tv_wait_until 30 status_is "状态：开启" || fail "Ctrl+Return did not switch on"
screenshot play-on.png

note "3. the action hotkeys"
press_and_check "$TAB_KEY" "$TAB_VK,$TOGGLE_VKS" "$(expected_tab_action)" "TAB action"
press_and_check "$ONEKEY_KEY" "$ONEKEY_VK,$TOGGLE_VKS" "$(expected_onekey_action)" "one-key action"

note "4. Ctrl+Return switches off; the action keys then only reach the game"
xdotool key ctrl+Return
tv_wait_until 30 status_is "状态：关闭" || fail "the second Ctrl+Return did not switch off"
from=$(game_lines)
xdotool key "$TAB_KEY" "$ONEKEY_KEY"
tv_wait_until 30 key_received "$from" keyup "$ONEKEY_VK" ||
  fail "the keys pressed while off did not reach the game"
# Nothing to wait for here: a second in which no synthesized input may come.
sleep 1
got=$(received "$from" "$TAB_VK,$ONEKEY_VK,$TOGGLE_VKS")
[ -z "$got" ] || fail "input was synthesized while off: $got"
for vk in "$TAB_VK" "$ONEKEY_VK"; do
  key_received "$from" keydown "$vk" || fail "key $vk is still a hotkey after switching off"
done

note "5. the tray button hides the window; the notification-area icon brings it back"
probe dump >"$play_work/dump.txt"
read -r bx by < <(client_point "$play_work/dump.txt" \
  $((TRAY_BUTTON_RECT[0] + TRAY_BUTTON_RECT[2] / 2)) $((TRAY_BUTTON_RECT[1] + TRAY_BUTTON_RECT[3] / 2)))
click_at "$bx" "$by"
tv_wait_until 30 visible_is 0 || fail "the tray button did not hide the window"
screenshot play-tray.png
# Wine's taskbar puts the first notification-area icon at its right end.
click_at $((PLAY_DESKTOP_W - 10)) $((PLAY_DESKTOP_H - 10))
tv_wait_until 30 visible_is 1 || fail "a click on the notification-area icon did not show the window"
screenshot play-restored.png

note "6. edit a key field, remove set.ini, close: set.ini is written in full"
probe dump >"$play_work/dump.txt"
read -r fx fy < <(client_point "$play_work/dump.txt" \
  $((EDITED_FIELD[0] + EDITED_FIELD[2] / 2)) $((EDITED_FIELD[1] + EDITED_FIELD[3] / 2)))
click_at "$fx" "$fy"
xdotool key End BackSpace
xdotool type R
tv_wait_until 30 field_shows "$(IFS=,; echo "${EDITED_FIELD[*]}")" R || fail "typing R into 忽悠_原键 failed"
rm -f "$app/set.ini"
close_tarvolin
rc=$?
[ "$rc" = 0 ] || fail "the program ended with exit code $rc"
[ -f "$app/set.ini" ] || fail "closing did not write set.ini"
want=$(printf '[改键]\n'; key_fields | while IFS='|' read -r _ key value; do
  [ "$key" = "忽悠_原键" ] && value=R; printf '%s=%s\n' "$key" "$value"; done)
got=$(iconv -f GBK -t UTF-8 "$app/set.ini" | tr -d '\r' | grep -v '^$')
if [ "$got" != "$want" ]; then
  diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") >&2
  fail "set.ini does not hold the five keys in order"
fi

note "7. a second start shows the saved keys"
start_tarvolin "$app"
probe dump >"$play_work/dump.txt"
check_fields "$play_work/dump.txt" R
[ "$(unit_text "$play_work/dump.txt" "$STATUS_RECT")" = "状态：关闭" ] || fail "status not off after restart"
close_tarvolin || fail "the second run ended with exit code $?"
echo "PASS: play"
