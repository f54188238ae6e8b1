#!/usr/bin/env bash
# The toggle sounds, heard: the finished dist/ copied into a fresh directory,
# Tarvolin.exe started under Wine, and Ctrl+Return pressed through the X
# server as a player does, once to switch on and once to switch off. Wine
# plays into a sound server of the test's own (PulseAudio with a null sink);
# its sink is recorded (parec) around each switch, and the recording is
# measured:
#
#   1. switching on plays a rising two-note sound: the notes of on.mp3;
#   2. switching off plays a falling one: the notes of off.mp3;
#   3. each is heard whole: as long as the sound in its file.
#
# The pitch of a stretch of sound is its lowest strong spectral peak; the
# first and the last 30 ms of a sound each hold one note (sound_check.py).
#
# The sound server is the test's own process, with its own HOME and
# XDG_RUNTIME_DIR under the test's folder; Wine reaches it through
# PULSE_SERVER and runs with the same HOME, so nothing is left in the user's
# home. It is stopped by its process id at the end.
#
# Environment (CTest sets it): TV_ROOT, TV_DIST, TV_WIN32_BUILD,
# TV_WINE_PREFIX, TV_OUT (the recordings, the trace and the sound server's log
# are left there).
set -u
. "$TV_ROOT/tests/e2e/play/play_lib.sh"
note() { echo "sound: $*"; }

RATE=44100
CHANNELS=1   # the sink's two channels, mixed down by the recorder
check=(python3 "$TV_ROOT/tests/e2e/sound/sound_check.py")
NOTE_TOLERANCE=3    # percent: a heard note against the one in the table
# Milliseconds a heard sound may differ from its file's: under load Wine may
# drop a few ms; a sound cut short loses far more (its last note).
LENGTH_TOLERANCE=40

# What each switch plays: name, file, the status it leads to, the direction
# of its notes and the notes themselves (Hz).
switches() {
  cat <<'TABLE'
on|on.mp3|状态：开启|rising|1046.5|1568
off|off.mp3|状态：关闭|falling|784|523.25
TABLE
}

sound_pids=()
declare -A file_length   # ms of sound in each switch's file

# Stops the recorder and the sound server (by their ids), then what
# play_setup started.
sound_cleanup() {
  local pid
  for pid in "${sound_pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  [ -n "${TV_OUT:-}" ] && [ -d "${sound_dir:-}" ] &&
    cp "$sound_dir"/*.raw "$sound_dir"/*.log "$TV_OUT/" 2>/dev/null
  [ -n "${TV_OUT:-}" ] && [ -f "${app:-}/trace.txt" ] && cp "$app/trace.txt" "$TV_OUT/sound-trace.txt"
  play_cleanup
}

# The sound server: PulseAudio with its native protocol on a socket in the
# test's folder and one null sink, as the test's own process.
start_sound_server() {
  mkdir -p "$sound_dir/home" && mkdir -m 700 "$sound_dir/run" || fail "no folder for the sound server"
  export HOME=$sound_dir/home XDG_RUNTIME_DIR=$sound_dir/run
  export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
  export PULSE_SERVER=unix:$sound_dir/pulse.socket
  # No D-Bus for it (no session bus found, none started): it needs none here.
  env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="unix:path=$sound_dir/no-bus" \
  pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 \
    --realtime=no --high-priority=no --log-target=stderr \
    --load="module-native-protocol-unix socket=$sound_dir/pulse.socket auth-anonymous=1" \
    --load="module-null-sink sink_name=tvsink rate=$RATE channels=2 format=s16le" \
    >"$sound_dir/pulseaudio.log" 2>&1 &
  sound_pids+=($!)
  tv_wait_until 30 pactl info >/dev/null 2>&1 ||
    { cat "$sound_dir/pulseaudio.log" >&2; fail "the sound server did not start"; }
  note "sound server: pid ${sound_pids[-1]}, $PULSE_SERVER"
}

# Records the sink into <file> until stop_recording; returns once the
# recording flows.
start_recording() {
  recording=$1
  parec --device=tvsink.monitor --raw --format=s16le --rate=$RATE --channels=$CHANNELS \
    --latency-msec=20 >"$recording" 2>>"$sound_dir/parec.log" &
  recorder_pid=$!
  sound_pids+=("$recorder_pid")
  tv_wait_until 30 test -s "$recording" ||
    { cat "$sound_dir/parec.log" >&2; fail "the sink's recording did not start"; }
}

stop_recording() {
  kill "$recorder_pid" 2>/dev/null
  wait "$recorder_pid" 2>/dev/null
}

# The runtime's notes on sounds it could not play.
sound_failures() { grep -a '^ *sound ' "$app/trace.txt" 2>/dev/null; }

heard() { "${check[@]}" heard "$recording" "$RATE" "$CHANNELS"; }
heard_or_failed() { heard || [ -n "$(sound_failures)" ]; }

# "LENGTH_MS FIRST_HZ LAST_HZ GAPS_MS" of a raw recording.
measure() { "${check[@]}" measure "$1" "$RATE" "$CHANNELS"; }

# Is <got> within <tolerance> of <want>?
within() { awk -v got="$1" -v want="$2" -v tol="$3" \
  'BEGIN { d = got - want; if (d < 0) d = -d; exit !(d <= tol) }'; }
# Is <hz> within NOTE_TOLERANCE percent of <want>?
near() { within "$1" "$2" "$(awk -v w="$2" -v t="$NOTE_TOLERANCE" 'BEGIN { print w * t / 100 }')"; }
direction() {
  if near "$2" "$1"; then echo "one note"
  else awk -v a="$1" -v b="$2" 'BEGIN { print (b > a) ? "rising" : "falling" }'; fi
}

# ---------------------------------------------------------------------------
for tool in pulseaudio pactl parec sox "${check[0]}"; do
  command -v "$tool" >/dev/null || fail "missing $tool (tools/setup-deps.sh installs it)"
done
for f in Tarvolin.exe kcore.rtm on.mp3 off.mp3; do
  [ -f "$TV_DIST/$f" ] || fail "missing $TV_DIST/$f (build dist first)"
done
play_setup
trap sound_cleanup EXIT
app="$play_work/app"
sound_dir="$play_work/sound"
mkdir -p "$app" "$sound_dir"
cp "$TV_DIST"/Tarvolin.exe "$TV_DIST"/kcore.rtm "$TV_DIST"/on.mp3 "$TV_DIST"/off.mp3 "$app/"

note "1. the sounds in their files"
while IFS='|' read -r -u 3 name file _ _ _ _; do
  sox "$app/$file" -t raw -e signed -b 16 -c "$CHANNELS" -r "$RATE" "$sound_dir/$file.raw" ||
    fail "sox could not decode $file"
  read -r length first last _ < <(measure "$sound_dir/$file.raw") || fail "$file holds no sound"
  file_length[$name]=$length
  note "$file: $first Hz then $last Hz, $length ms of sound"
done 3< <(switches)

note "2. a sound server of our own; the program started with a trace"
start_sound_server
# GStreamer, which decodes MP3 for Wine, keeps its plugin list here instead
# of in the (now private) home, so that later runs find it made.
[ -n "${TV_OUT:-}" ] && export GST_REGISTRY_1_0="$TV_OUT/gstreamer-registry.bin"
export KCORE_TRACE=trace.txt   # in the program's folder, where it starts
start_tarvolin "$app"
tv_wait_until 30 status_is "状态：关闭" || fail "the status does not read 状态：关闭 at start"
# No window manager: a click on the window gives Wine the keyboard.
read -r sx sy < <(client_point "$play_work/dump.txt" 60 270)
click_at "$sx" "$sy"

step=3
while IFS='|' read -r -u 3 name file status want_direction want_first want_last; do
  note "$step. Ctrl+Return switches $name: $file, $want_direction"
  step=$((step + 1))
  start_recording "$sound_dir/$name.raw"
  xdotool key ctrl+Return
  tv_wait_until 30 status_is "$status" || fail "Ctrl+Return did not switch $name (status: $status wanted)"
  # Under CPU emulation a sound takes a few seconds to come out.
  if ! tv_wait_until 90 heard_or_failed; then
    stop_recording
    fail "switching $name: nothing was heard within 90 s (the trace notes no failure)"
  fi
  stop_recording
  if [ -n "$(sound_failures)" ]; then
    fail "switching $name: Wine played nothing (it decodes MP3 with the 32-bit GStreamer base and good plugins); the trace says:
$(sound_failures)"
  fi
  read -r length first last gaps < <(measure "$recording") ||
    fail "switching $name: the recording holds no sound"
  heard_direction=$(direction "$first" "$last")
  note "switching $name: heard $first Hz then $last Hz ($heard_direction), $length ms of sound;" \
       "$file holds ${file_length[$name]} ms$([ "$gaps" = 0 ] || echo "; $gaps ms of gaps left out")"
  problems=()
  [ "$heard_direction" = "$want_direction" ] && near "$first" "$want_first" && near "$last" "$want_last" ||
    problems+=("played $first Hz then $last Hz ($heard_direction), want the $want_direction $file: $want_first Hz then $want_last Hz")
  within "$length" "${file_length[$name]}" "$LENGTH_TOLERANCE" ||
    problems+=("heard $length ms of sound, but $file holds ${file_length[$name]} ms (not heard whole: more than $LENGTH_TOLERANCE ms apart)")
  [ "${#problems[@]}" = 0 ] || fail "switching $name: $(IFS=';'; echo "${problems[*]}" | sed 's/;/; /g')"
done 3< <(switches)

close_tarvolin || fail "the program ended with exit code $?"
echo "PASS: sound"
