#!/usr/bin/env bash
# The main window under Wine: runs the program image with the real kcore.rtm
# through the test loader, then looks at the window from another process.
#
#   window_test.sh pieces    tvunits.exe: the runtime's Win32 pieces alone
#   window_test.sh layout    the window's caption, size and every unit's
#                            place, class, text and limit, with no set.ini;
#                            a screenshot (window.png)
#   window_test.sh settings  a set.ini fills the five key fields at start and
#                            is written back with them at close; a screenshot
#                            (window-filled.png)
#   window_test.sh blank     a space typed into a key field is written to
#                            set.ini and shows again after a restart
#   window_test.sh toggle    Ctrl+Enter (xdotool) switches remapping on and
#                            off: the status label follows, the two action
#                            hotkeys are registered and removed; the trace
#                            says why the (missing) sounds were not played
#   window_test.sh tray      the tray button places the notification-area
#                            icon and hides the window; a click on the icon
#                            shows it again
#   window_test.sh shell-restart
#                            after the window went to the tray, a restarted
#                            shell that has forgotten the icon announces
#                            itself (TaskbarCreated): the icon is added again
#                            and the window stays in the tray until a click
#   window_test.sh icon-refused
#                            a notification area that refuses the icon: the
#                            tray button minimizes the window instead of
#                            hiding it; the icon is added once a shell
#                            announces itself, and a click on it restores the
#                            window
#   window_test.sh broken    an image with a damaged header is not run: a
#                            message box says what is wrong, no window opens,
#                            the entry function returns
#   window_test.sh close     closing the window ends the program with exit
#                            code 0 after the exit routine's releases, and
#                            writes set.ini with five empty keys; window
#                            event 0 came after slot 11 had returned
#   window_test.sh frame     with a 40-pixel caption and 8-pixel borders in
#                            the prefix, the window stays at 50,50, grows its
#                            frame around the client area the units need and
#                            shows every unit whole; the prefix's metrics are
#                            put back afterwards; a screenshot (window-frame.png)
#   window_test.sh folder    with code page 1252 and the program in a folder
#                            named "Jörg Müller" (GBK lacks the ö), set.ini
#                            there fills the fields, a changed field is
#                            written back to it, and both sounds are found
#
# Environment (CTest sets it): TV_ROOT, TV_WIN32_BUILD, TV_IMAGE,
# TV_WINE_PREFIX, TV_OUT.
set -u
case_name=${1:?case}
. "$TV_ROOT/tools/wine-env.sh"
. "$TV_ROOT/tests/e2e/window_dump.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

bin=$TV_WIN32_BUILD/tests/e2e/window
for f in "$TV_WIN32_BUILD/runtime/kcore.rtm" "$bin/tvload.exe" "$bin/tvprobe.exe" \
         "$bin/tvunits.exe" "$TV_IMAGE"; do
  [ -f "$f" ] || fail "missing $f (build the win32 tree and the image first)"
done
work=
cleanup() {
  [ -n "${loader_pid:-}" ] && kill "$loader_pid" 2>/dev/null
  [ -n "${refusing_pid:-}" ] && kill "$refusing_pid" 2>/dev/null
  tv_stop_xvfb
  [ -z "$work" ] || rm -rf "$work"
}
trap cleanup EXIT
tv_test_display || fail "no virtual display for the tests (see above)"
tv_prepare_prefix || fail "no Wine prefix (see above)"
work=$(mktemp -d) || fail "could not make a work folder (mktemp)"
cp "$TV_WIN32_BUILD/runtime/kcore.rtm" "$bin/tvload.exe" "$bin/tvprobe.exe" "$bin/tvunits.exe" \
   "$work/"
cp "$TV_IMAGE" "$work/tarvolin.img"
cd "$work" || fail "no work directory"

# The probe's output without CRs (its exit status is lost in the pipe).
probe() { wine tvprobe.exe "$@" 2>/dev/null | tr -d '\r'; }

loader_running() { kill -0 "$loader_pid" 2>/dev/null; }
window_found() { wine tvprobe.exe find >/dev/null 2>&1; }
# The window appeared (shown=1), or the loader ended without one.
window_or_end() { window_found && shown=1 || ! loader_running; }

start_program() {
  KCORE_TRACE=trace.txt wine tvload.exe kcore.rtm tarvolin.img >loader.log 2>&1 &
  loader_pid=$!
  shown=0
  tv_wait_until 90 window_or_end
  [ "$shown" = 1 ] && return 0
  cat loader.log >&2
  fail "the main window did not appear"
}

# Closes the window and returns the loader's exit code.
close_program() {
  wine tvprobe.exe close >/dev/null 2>&1 || fail "could not post WM_CLOSE"
  wait "$loader_pid"
  local rc=$?
  loader_pid=
  return $rc
}

# Waits (up to 30 s) until the command succeeds.
wait_until() { tv_wait_until 30 "$@"; }

# The window shown and not minimized.
window_restored() { window_found && ! wine tvprobe.exe minimized >/dev/null 2>&1; }
has_icon() { wine tvprobe.exe icon >/dev/null 2>&1; }
no_icon() { ! has_icon; }

status_is() { probe dump | grep -qx "child 5 class=Static rect=16,248,88,45 .* text=$1"; }

gbk_hex() { printf '%s' "$1" | iconv -f UTF-8 -t GBK | od -An -tx1 | tr -d ' \n'; }

# Units topmost first: class, rect in client coordinates, text ("*" = any),
# edit limit ("-" for other classes). The five key fields show $1..$5: the
# settings 选择所有单位, 大地之缚_原键, 忽悠_原键, 大地之缚_TAB, 忽悠_一键.
expected_units() {
  cat <<UNITS
Edit|240,160,50,50|$3|1
Static|180,160,50,50|原键|-
Edit|240,90,50,50|$2|1
Static|180,89,50,50|原键|-
Button|208,248,88,45|托盘|-
Static|16,248,88,45|状态：关闭|-
Edit|120,160,50,50|$5|1
Edit|120,90,50,50|$4|1
Static|65,160,50,50|一键|-
Static|65,90,50,50|TAB|-
Static|72,20,160,50|选择所有单位（DOTA2中键位）|-
Edit|240,20,50,50|$1|1
TvPictureBox|12,20,50,50||-
TvPictureBox|12,160,50,50||-
TvPictureBox|12,90,50,50||-
Button|3,8,295,224||-
Static|156,295,144,16|*|-
UNITS
}

# The five settings as set.ini holds them (GBK, CR LF).
write_settings() {
  printf '[改键]\r\n选择所有单位=%s\r\n大地之缚_原键=%s\r\n忽悠_原键=%s\r\n大地之缚_TAB=%s\r\n忽悠_一键=%s\r\n' \
    "$@" | iconv -f UTF-8 -t GBK >set.ini
}

# Checks that set.ini holds each key with the given value (in any layout).
check_settings() {
  local keys=(选择所有单位 大地之缚_原键 忽悠_原键 大地之缚_TAB 忽悠_一键) i=0 value
  [ -f set.ini ] || fail "no set.ini"
  grep -q '^\[改键\]' <(iconv -f GBK -t UTF-8 set.ini | tr -d '\r') || fail "set.ini lacks [改键]"
  for value in "$@"; do
    grep -qx "${keys[$i]}=$value" <(iconv -f GBK -t UTF-8 set.ini | tr -d '\r') ||
      fail "set.ini: want ${keys[$i]}=$value, have: $(iconv -f GBK -t UTF-8 set.ini | tr '\r\n' '  ')"
    i=$((i + 1))
  done
}

# Text of child <n> in a fresh dump.
child_text() { probe dump | grep "^child $1 " | sed 's/^.* text=//'; }
child_text_is() { [ "$(child_text "$1")" = "$2" ]; }

# The units reach x 300 and y 311 and keep 3 pixels from the left and top
# edges: the client area must hold 303 x 314. The stored 309 x 339 is the
# least outer size.
units_client_width=303 units_client_height=314
least_outer_width=309 least_outer_height=339

# The window sits at 50,50 and its frame is the one the running Wine draws:
# what AdjustWindowRectEx adds for the window's own styles (the dump's frame
# line) around the client area the units need, but never smaller than the
# stored size; a side kept at the stored size leaves the client area that
# much larger.
check_window_size() {
  local dump=$1 fl ft fr fb ow oh have want
  IFS=, read -r fl ft fr fb < <(sed -n 's/^frame=//p' "$dump")
  [ -n "$fb" ] || fail "no frame line in the dump"
  ow=$((units_client_width + fl + fr)) oh=$((units_client_height + ft + fb))
  [ "$ow" -ge "$least_outer_width" ] || ow=$least_outer_width
  [ "$oh" -ge "$least_outer_height" ] || oh=$least_outer_height
  want="window outer=50,50,$ow,$oh client=$((ow - fl - fr))x$((oh - ft - fb)) visible=1"
  have=$(head -1 "$dump")
  [ "$have" = "$want" ] || fail "for the frame $fl,$ft,$fr,$fb want '$want', have '$have'"
}

check_layout() {
  local dump=$1
  shift
  grep -q ' visible=1$' "$dump" || fail "window not visible"
  check_window_size "$dump"
  local want
  want=$(gbk_hex 'Zembra专用Tarvolin（2014-04-12）')
  grep -qx "caption_gbk=$want" "$dump" || fail "caption bytes: $(grep caption_gbk "$dump")"
  [ "$(grep -c '^child ' "$dump")" = 17 ] || fail "expected 17 units, got $(grep -c '^child ' "$dump")"
  local i=0 class rect text limit line
  while IFS='|' read -r class rect text limit; do
    line=$(grep "^child $i " "$dump")
    case "${line,,}" in *" class=${class,,} "*) ;; *) fail "unit $i: class, want $class: $line" ;; esac
    case "$line" in *" rect=$rect "*) ;; *) fail "unit $i: rect, want $rect: $line" ;; esac
    case "$line" in *" limit=$limit "*) ;; *) fail "unit $i: limit, want $limit: $line" ;; esac
    [ "$text" = "*" ] || [ "${line#* text=}" = "$text" ] || fail "unit $i: text, want '$text': $line"
    i=$((i + 1))
  done < <(expected_units "$@")
  # The frame is a group box without caption; the status label is centred.
  grep '^child 15 ' "$dump" | grep -q 'style=0x5[0-9a-f]*7 ' || fail "unit 15 is no group box"
}

# The frame metrics this case sets, and their values before, as "TYPE DATA"
# or "-" for a value the prefix did not have.
metrics_key='HKCU\Control Panel\Desktop\WindowMetrics'
metric_names=(CaptionHeight BorderWidth)
declare -A metric_saved=()
metrics_file=$WINEPREFIX/.tv-saved-frame-metrics

save_metrics() {
  local name line values
  values=$(LC_ALL=C wine reg query "$metrics_key" 2>/dev/null) || fail "could not read $metrics_key"
  for name in "${metric_names[@]}"; do
    line=$(tr -d '\r' <<<"$values" | awk -v n="$name" '$1 == n { $1 = ""; sub(/^ +/, ""); print; exit }')
    metric_saved[$name]=${line:--}
  done
  # Kept in the prefix until they are back, so that a run killed halfway
  # (a time-out) does not leave the large frame to the next cases.
  for name in "${!metric_saved[@]}"; do
    printf '%s\t%s\n' "$name" "${metric_saved[$name]}"
  done >"$metrics_file"
}

# Metrics that a killed run left changed go back before any case runs.
restore_leftover_metrics() {
  [ -f "$metrics_file" ] || return 0
  local name value
  while IFS=$'\t' read -r name value; do metric_saved[$name]=$value; done <"$metrics_file"
  restore_metrics
}

put_metric_back() {
  if [ "$2" = - ]; then
    wine reg delete "$metrics_key" /v "$1" /f >/dev/null 2>&1
  else
    wine reg add "$metrics_key" /v "$1" /t "${2%% *}" /d "${2#* }" /f >/dev/null 2>&1
  fi
}

# Puts the saved values back (the EXIT trap runs it, on failure too),
# trying each a few times.
restore_metrics() {
  local name try
  for name in "${!metric_saved[@]}"; do
    for try in 1 2 3 4 5; do
      put_metric_back "$name" "${metric_saved[$name]}" && continue 2
      sleep 1
    done
    echo "frame: could not put $name back to '${metric_saved[$name]}' in $WINEPREFIX" >&2
    return 1
  done
  metric_saved=()
  rm -f "$metrics_file"
}

# Every unit of the dump lies inside the client area.
check_units_inside() {
  local dump=$1 cw ch line rect x y w h
  read -r cw ch < <(sed -n 's/^window .* client=\([0-9]*\)x\([0-9]*\) .*/\1 \2/p' "$dump")
  [ -n "$cw" ] || fail "no client size: $(head -1 "$dump")"
  while read -r line; do
    rect=$(sed 's/^.* rect=\([-0-9,]*\) .*/\1/' <<<"$line")
    IFS=, read -r x y w h <<<"$rect"
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$cw" ] && [ $((y + h)) -le "$ch" ] ||
      fail "unit outside the ${cw}x$ch client area: $line"
  done < <(grep '^child ' "$dump")
}

restore_leftover_metrics || fail "the prefix's frame metrics could not be put back"
case "$case_name" in
  pieces)
    # Its folder checks make folders named outside ASCII: Wine names them on
    # disk in the locale's character set, which must hold them (UTF-8).
    LC_ALL=C.UTF-8 wine tvunits.exe || fail "tvunits.exe"
    ;;
  layout)
    start_program
    probe dump >dump.txt
    cp dump.txt "$TV_OUT/window-dump.txt"
    check_layout dump.txt '' '' '' '' ''
    import -window root "$TV_OUT/window.png" || fail "screenshot failed"
    close_program || fail "exit code $?"
    ;;
  settings)
    write_settings F E R 1 2
    start_program
    probe dump >dump.txt
    check_layout dump.txt F E R 1 2
    import -window root "$TV_OUT/window-filled.png" || fail "screenshot failed"
    close_program || fail "exit code $?"
    check_settings F E R 1 2
    ;;
  blank)
    # 选择所有单位 is child 11, at client 240,20,50,50.
    write_settings F E R 1 2
    start_program
    wait_until child_text_is 11 F || fail "the field shows '$(child_text 11)', not F"
    probe dump >dump.txt
    read -r x y < <(client_point dump.txt 265 45)
    xdotool mousemove "$x" "$y" click 1
    xdotool key End BackSpace space
    wait_until child_text_is 11 ' ' || fail "typing a space failed, the field shows '$(child_text 11)'"
    close_program || fail "exit code $?"
    check_settings '" "' E R 1 2
    start_program
    wait_until child_text_is 11 ' ' || fail "after a restart the field shows '$(child_text 11)'"
    close_program || fail "exit code $?"
    check_settings '" "' E R 1 2
    ;;
  toggle)
    write_settings F E R 1 2  # the action hotkeys: keys 1 and 2
    start_program
    # No window manager: X gives the keyboard to the window under the pointer.
    xdotool mousemove 200 200
    xdotool key ctrl+Return
    wait_until status_is '状态：开启' || fail "Ctrl+Enter did not switch on: $(probe dump | grep '^child 5 ')"
    xdotool key ctrl+Return
    wait_until status_is '状态：关闭' || fail "Ctrl+Enter did not switch off: $(probe dump | grep '^child 5 ')"
    close_program || fail "exit code $?"
    cp trace.txt "$TV_OUT/toggle-trace.txt"
    # The toggle, then two action hotkeys, each with its own id; both removed.
    [ "$(grep -c 'library 1 command 0x28(.*) -> [1-9]' trace.txt)" = 3 ] || fail "want three registrations"
    [ "$(grep -c 'library 1 command 0x2c(.*) -> 1' trace.txt)" = 2 ] || fail "want two removals"
    # No sound files here: the trace says why each sound was not played.
    for sound in on off; do
      grep -aq "^ *sound \".*\\\\$sound\.mp3\" cannot be opened: no such file (Windows error [0-9]*)" trace.txt ||
        fail "the trace does not say why $sound.mp3 was not played"
    done
    ;;
  tray)
    start_program
    probe click 4
    wait_until wine tvprobe.exe hidden || fail "the tray button did not hide the window"
    grep -q 'kcore 0x708(.*) -> 1' trace.txt || fail "the notification-area icon was not placed"
    probe tray
    wait_until wine tvprobe.exe find || fail "a click on the icon did not show the window"
    close_program || fail "exit code $?"
    ;;
  shell-restart)
    start_program
    no_icon || fail "an icon in the notification area before the tray button"
    probe click 4
    wait_until wine tvprobe.exe hidden || fail "the tray button did not hide the window"
    has_icon || fail "the window is hidden and its icon is not in the notification area"
    wine tvprobe.exe forget || fail "could not take the icon out of the notification area"
    no_icon || fail "the icon is still there after it was taken out"
    wine tvprobe.exe announce || fail "could not broadcast TaskbarCreated"
    wait_until has_icon || fail "the icon did not come back when the shell announced itself"
    wine tvprobe.exe hidden || fail "the window did not stay in the tray"
    probe tray
    wait_until window_restored || fail "a click on the icon added again did not show the window"
    has_icon || fail "showing the window took the icon away"
    close_program || fail "exit code $?"
    ;;
  icon-refused)
    start_program
    wine tvprobe.exe refuse >refusing.log 2>&1 &
    refusing_pid=$!
    wait_until grep -q ready refusing.log || fail "no refusing notification area: $(cat refusing.log)"
    probe click 4
    wait_until wine tvprobe.exe minimized ||
      fail "with the icon refused the window is not minimized: $(probe dump | head -1)"
    grep -q 'kcore 0x708(.*) -> 0' trace.txt || fail "the icon was not refused"
    wine tvprobe.exe unrefuse || fail "could not end the refusing notification area"
    wait "$refusing_pid"
    refusing_pid=
    no_icon || fail "an icon in the notification area after the refusal"
    wine tvprobe.exe announce || fail "could not broadcast TaskbarCreated"
    wait_until has_icon || fail "the icon was not added when a shell announced itself"
    wine tvprobe.exe minimized || fail "the window did not stay minimized"
    probe tray
    wait_until window_restored || fail "a click on the icon did not restore the window"
    close_program || fail "exit code $?"
    ;;
  broken)
    printf '\377\377\377\377' | dd of=tarvolin.img bs=1 seek=0 conv=notrunc 2>/dev/null
    KCORE_TRACE=trace.txt wine tvload.exe kcore.rtm tarvolin.img >loader.log 2>&1 &
    loader_pid=$!
    wait_until wine tvprobe.exe box >box.txt 2>/dev/null || fail "no message box for a damaged image"
    tr -d '\r' <box.txt | grep -q '^box=The program cannot start\.' || fail "box text: $(cat box.txt)"
    wait "$loader_pid"
    rc=$?
    loader_pid=
    [ "$rc" = 0 ] || fail "the loader ended with $rc: $(cat loader.log)"
    ! grep -q 'start image' trace.txt 2>/dev/null || fail "a damaged image was started"
    ;;
  close)
    start_program
    close_program
    rc=$?
    [ "$rc" = 0 ] || fail "the program ended with exit code $rc"
    cp trace.txt "$TV_OUT/close-trace.txt" 2>/dev/null
    grep -q 'exit routine' trace.txt || fail "the exit routine did not run"
    # Window event 0 comes from inside the message loop: its line follows
    # slot 11's, which is written when slot 11 returns.
    first=$(grep -m1 -e 'slot 11 load window' -e 'event unit 0x6010000 event 0()' trace.txt)
    case "$first" in *'slot 11 load window'*) ;; *) fail "window event 0 ran inside slot 11" ;; esac
    # Every release of the exit routine frees a block or leaves a const alone.
    releases=$(sed -n '/exit routine/,$p' trace.txt | grep -c 'slot 8 release.*-> released')
    [ "$releases" -ge 14 ] || fail "the exit routine released $releases blocks, want 14 or more"
    ! sed -n '/exit routine/,$p' trace.txt | grep -q 'refused' || fail "a release was refused"
    check_settings '' '' '' '' ''
    ;;
  frame)
    trap 'restore_metrics; cleanup' EXIT
    trap 'exit 1' INT TERM HUP
    save_metrics
    before=$(probe metrics)
    [ -n "$before" ] || fail "the probe could not read the frame metrics"
    # In twips (negative): 600 = 40 pixels, 120 = 8 pixels at 96 dpi.
    wine reg add "$metrics_key" /v CaptionHeight /d -600 /f >/dev/null 2>&1 &&
    wine reg add "$metrics_key" /v BorderWidth /d -120 /f >/dev/null 2>&1 ||
      fail "could not set the frame metrics"
    # What Wine makes of them: a 41-pixel caption bar (caption plus its
    # line), and sizing frames of the border plus the 3-pixel fixed frame.
    metrics=$(probe metrics)
    case "$metrics" in *'caption=41 '*' sizing=11,11 '*) ;; *) fail "Wine did not take the metrics: $metrics" ;; esac
    start_program
    probe dump >dump.txt
    cp dump.txt "$TV_OUT/window-frame-dump.txt"
    import -window root "$TV_OUT/window-frame.png" || fail "screenshot failed"
    close_program || fail "exit code $?"
    [ "$(grep -c '^child ' dump.txt)" = 17 ] || fail "expected 17 units, got $(grep -c '^child ' dump.txt)"
    check_units_inside dump.txt
    check_window_size dump.txt
    restore_metrics
    after=$(probe metrics)
    [ "$after" = "$before" ] || fail "the prefix's metrics are not back: $after, not $before"
    ;;
  folder)
    # A Western Windows (code page 1252: Wine takes the code pages from the
    # Unix locale) and a folder whose name GBK cannot hold: the image gets
    # "J?rg Müller" in GBK for it, yet set.ini and the sounds are found there.
    export LC_ALL=C.UTF-8
    [ "$(probe codepages)" = 'acp=1252 oemcp=437' ] || fail "not code page 1252: $(probe codepages)"
    folder='Jörg Müller'
    mkdir "$folder" && mv ./*.exe kcore.rtm tarvolin.img "$folder/" || fail "could not fill $folder"
    cp "$(dirname "$TV_IMAGE")"/on.mp3 "$(dirname "$TV_IMAGE")"/off.mp3 "$folder/" || fail "no sound files"
    cd "$folder" || fail "no folder $folder"
    write_settings F E R 1 2
    start_program
    wait_until child_text_is 11 F || fail "the fields were not read from set.ini: '$(child_text 11)'"
    probe dump >dump.txt
    check_layout dump.txt F E R 1 2
    # Both sounds are found (whether they are heard depends on the sound
    # server): switch on and off.
    xdotool mousemove 200 200
    xdotool key ctrl+Return
    wait_until status_is '状态：开启' || fail "Ctrl+Enter did not switch on"
    xdotool key ctrl+Return
    wait_until status_is '状态：关闭' || fail "Ctrl+Enter did not switch off"
    # 选择所有单位 is child 11, at client 240,20,50,50.
    read -r x y < <(client_point dump.txt 265 45)
    xdotool mousemove "$x" "$y" click 1
    xdotool key End BackSpace q
    wait_until child_text_is 11 q || fail "typing failed, the field shows '$(child_text 11)'"
    close_program || fail "exit code $?"
    cp trace.txt "$TV_OUT/folder-trace.txt"
    check_settings q E R 1 2
    # Asked for, and found (the path has bytes that are no UTF-8: grep in C).
    for sound in on off; do
      LC_ALL=C grep -aq "kcore 0x6bc(omitted, \".*\\\\$sound\.mp3\")" trace.txt ||
        fail "$sound.mp3 was not asked for"
      ! LC_ALL=C grep -aq "^ *sound \".*\\\\$sound\.mp3\" cannot be opened: no such file" trace.txt ||
        fail "$sound.mp3 was not found: $(LC_ALL=C grep -a "$sound\.mp3\" cannot" trace.txt)"
    done
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name"
