#!/usr/bin/env bash
# The toggle sounds, heard: the finished dist/ copied into a fresh directory,
# Tarvolin.exe started under Wine, and Ctrl+Return pressed through the X
# server as a player does, once to switch on and once to switch off. Wine
# plays into a sound server of the test's own (with a null sink);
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
# The sound server is the test's own: PulseAudio, or where PipeWire stands in
# for it (desktops), PipeWire with its PulseAudio protocol and a session
# manager. Its processes have their own HOME, XDG_RUNTIME_DIR and config
# folders under the test's folder and no D-Bus (the user's session is never
# touched); Wine reaches it through PULSE_SERVER and runs with the same HOME,
# so nothing is left in the user's home. They are stopped by their process
# ids at the end. Where PipeWire cannot be run so, the test says why and
# exits with SKIP_CODE (CTest reports it skipped); PulseAudio always runs.
#
# Environment (CTest sets it): TV_ROOT, TV_DIST, TV_WIN32_BUILD,
# TV_WINE_PREFIX, TV_OUT (the recordings, the trace and the sound server's log
# are left there).
set -u
. "$TV_ROOT/tests/e2e/play/play_lib.sh"
. "$TV_ROOT/tools/i386.sh"
note() { echo "sound: $*"; }
SKIP_CODE=77   # CTest's SKIP_RETURN_CODE for this test
skip() { echo "SKIP: sound: $*"; exit "$SKIP_CODE"; }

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

# The folders and environment of the sound server's processes (and of Wine
# and the recorder, which reach it): all under the test's folder. Both D-Bus
# addresses lead nowhere, so no server of the user's is reached or started.
sound_environment() {
  mkdir -p "$sound_dir/home" && mkdir -m 700 "$sound_dir/run" || fail "no folder for the sound server"
  export HOME=$sound_dir/home XDG_RUNTIME_DIR=$sound_dir/run
  export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
  export XDG_DATA_HOME=$HOME/.local/share XDG_STATE_HOME=$HOME/.local/state
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$sound_dir/no-bus"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$sound_dir/no-bus"
  export PIPEWIRE_RUNTIME_DIR=$XDG_RUNTIME_DIR PULSE_RUNTIME_PATH=$XDG_RUNTIME_DIR/pulse
  unset PIPEWIRE_REMOTE PULSE_SINK PULSE_SOURCE
}

# Does the server answer, with tvsink as its default sink?
sink_ready() { [ "$(pactl get-default-sink 2>/dev/null)" = tvsink ]; }

# PulseAudio with its native protocol on a socket in the test's folder and
# one null sink.
start_pulseaudio() {
  export PULSE_SERVER=unix:$sound_dir/pulse.socket
  env -u DISPLAY pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 \
    --realtime=no --high-priority=no --log-target=stderr \
    --load="module-native-protocol-unix socket=$sound_dir/pulse.socket auth-anonymous=1" \
    --load="module-null-sink sink_name=tvsink rate=$RATE channels=2 format=s16le" \
    >"$sound_dir/pulseaudio.log" 2>&1 &
  sound_pids+=($!)
  tv_wait_until 30 sink_ready ||
    { cat "$sound_dir/pulseaudio.log" >&2; fail "the sound server did not start"; }
}

# PipeWire's settings for the test: one null sink (tvsink) at RATE, and a
# session manager (WirePlumber, which links streams to the sink) that leaves
# the machine's sound cards, Bluetooth and cameras alone, in the form its
# version reads (Lua scripts up to 0.4, a settings file from 0.5 on).
write_pipewire_settings() {
  local conf=$XDG_CONFIG_HOME
  mkdir -p "$conf/pipewire/pipewire.conf.d" || return 1
  cat >"$conf/pipewire/pipewire.conf.d/tvsink.conf" <<CONF || return 1
context.properties = { default.clock.rate = $RATE }
context.objects = [
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = tvsink
             node.description = "Tarvolin test sink" media.class = Audio/Sink
             audio.rate = $RATE audio.channels = 2 audio.position = [ FL FR ] } }
]
CONF
  if LC_ALL=C wireplumber --version 2>/dev/null | grep -q 'libwireplumber 0\.[0-4]\.'; then
    mkdir -p "$conf/wireplumber/main.lua.d" "$conf/wireplumber/bluetooth.lua.d" || return 1
    printf '%s\n' 'alsa_monitor.enabled = false' 'v4l2_monitor.enabled = false' \
      'libcamera_monitor.enabled = false' >"$conf/wireplumber/main.lua.d/60-tv-no-devices.lua" &&
    echo 'bluez_monitor.enabled = false' >"$conf/wireplumber/bluetooth.lua.d/60-tv-no-devices.lua"
  else
    mkdir -p "$conf/wireplumber/wireplumber.conf.d" &&
    cat >"$conf/wireplumber/wireplumber.conf.d/tv-no-devices.conf" <<'CONF'
wireplumber.profiles = {
  main = {
    monitor.alsa = disabled
    monitor.alsa-midi = disabled
    monitor.bluez = disabled
    monitor.bluez-midi = disabled
    monitor.v4l2 = disabled
    monitor.libcamera = disabled
  }
}
CONF
  fi
}

# Starts one of PipeWire's processes, its output in <name>.log.
start_pipewire_part() {
  env -u DISPLAY "$@" >"$sound_dir/$1.log" 2>&1 &
  sound_pids+=($!)
}

# PipeWire, its PulseAudio protocol (socket in the test's runtime folder) and
# WirePlumber. Skips the test when they do not come up or do not carry a
# stream to the sink.
start_pipewire() {
  write_pipewire_settings || skip "could not write PipeWire's settings in $XDG_CONFIG_HOME"
  start_pipewire_part pipewire
  tv_wait_until 30 test -S "$XDG_RUNTIME_DIR/pipewire-0" ||
    { cat "$sound_dir/pipewire.log"; skip "PipeWire did not start (pipewire.log above)"; }
  start_pipewire_part wireplumber
  start_pipewire_part pipewire-pulse
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
  tv_wait_until 30 sink_ready || {
    tail -n 20 "$sound_dir"/pipewire*.log "$sound_dir/wireplumber.log"
    skip "PipeWire's sink tvsink did not become the default of its PulseAudio protocol (logs above)"
  }
}

# Plays a tone of our own into PipeWire: if it is not heard at the sink,
# PipeWire does not route sound here, and the test cannot tell anything of
# Wine's.
check_pipewire_route() {
  sox -n -r "$RATE" -c 1 -b 16 -e signed -t raw "$sound_dir/probe-tone.raw" synth 0.2 sine 440 ||
    fail "sox could not make a test tone"
  start_recording "$sound_dir/probe.raw" skip
  pacat --raw --format=s16le --rate="$RATE" --channels=1 "$sound_dir/probe-tone.raw" \
    2>>"$sound_dir/parec.log"
  tv_wait_until 30 heard || {
    stop_recording
    tail -n 20 "$sound_dir/wireplumber.log" "$sound_dir/parec.log"
    skip "a tone played into PipeWire was not heard at its sink (logs above)"
  }
  stop_recording
}

# The sound server: PipeWire where its PulseAudio stand-in is installed and
# PulseAudio itself is not (the desktops where they conflict), else PulseAudio.
start_sound_server() {
  local tool
  sound_environment
  if command -v pipewire-pulse >/dev/null && ! command -v pulseaudio >/dev/null; then
    for tool in pipewire wireplumber pactl parec pacat; do
      command -v "$tool" >/dev/null ||
        skip "PipeWire is the sound server here, but $tool is missing (packages: pipewire pipewire-pulse wireplumber pulseaudio-utils)"
    done
    sound_server=pipewire
    start_pipewire
  else
    for tool in pulseaudio pactl parec; do
      command -v "$tool" >/dev/null || fail "missing $tool (tools/setup-deps.sh installs it)"
    done
    sound_server=pulseaudio
    start_pulseaudio
  fi
  note "sound server: $(LC_ALL=C pactl info 2>/dev/null | sed -n 's/^Server Name: //p'), pids ${sound_pids[*]}, $PULSE_SERVER"
  if [ "$sound_server" = pipewire ]; then check_pipewire_route; fi
}

# Records the sink into <file> until stop_recording; returns once the
# recording flows.
start_recording() {
  recording=$1
  local give_up=${2:-fail}
  parec --device=tvsink.monitor --raw --format=s16le --rate=$RATE --channels=$CHANNELS \
    --latency-msec=20 >"$recording" 2>>"$sound_dir/parec.log" &
  recorder_pid=$!
  sound_pids+=("$recorder_pid")
  tv_wait_until 30 test -s "$recording" ||
    { cat "$sound_dir/parec.log" >&2; "$give_up" "the sink's recording did not start"; }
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
for tool in sox "${check[0]}"; do
  command -v "$tool" >/dev/null || fail "missing $tool (tools/setup-deps.sh installs it)"
done
for f in Tarvolin.exe kcore.rtm on.mp3 off.mp3; do
  [ -f "$TV_DIST/$f" ] || fail "missing $TV_DIST/$f (build dist first)"
done
play_setup
trap sound_cleanup EXIT
app="$play_work/app"
sound_dir="$play_work/sound"
mkdir -p "$app" "$sound_dir" || fail "could not make $app and $sound_dir"
cp "$TV_DIST"/Tarvolin.exe "$TV_DIST"/kcore.rtm "$TV_DIST"/on.mp3 "$TV_DIST"/off.mp3 "$app/" || fail "incomplete dist"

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
# Wine's own errors about faults reach the program's log (see the end).
WINEDEBUG=-all,err+seh start_tarvolin "$app"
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

# Under CPU emulation (qemu-i386), Wine 10 ends a process that has played
# sound with a fault: while the process ends, a thread of its media decoder
# faults. qemu reports the fault without the processor's trap number, so Wine
# either cannot handle it ("Got unexpected trap -1", exit code 1) or the
# process dies of the signal (exit code 139). Those two cases, under
# emulation only and after every sound was heard whole, are reported and let
# pass; any other exit code fails.
emulator_fault_at_exit() {
  case "$(tv_i386_mode)" in "emulated by "*) ;; *) return 1 ;; esac
  [ "$1" = 139 ] ||
    { [ "$1" = 1 ] && grep -q 'segv_handler Got unexpected trap -1' "$play_work/tarvolin.log" 2>/dev/null; }
}
close_tarvolin || {
  rc=$?
  emulator_fault_at_exit "$rc" || fail "the program ended with exit code $rc"
  note "the program ended with exit code $rc: Wine faulted as the process ended," \
       "under CPU emulation ($(tv_i386_mode)); Wine's log ends:"
  tail -3 "$play_work/tarvolin.log" | sed 's/^/sound:   /'
}
echo "PASS: sound"
