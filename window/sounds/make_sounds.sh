#!/usr/bin/env bash
# make_sounds.sh OUTDIR
#
# Makes the two toggle sounds in OUTDIR:
#   on.mp3   a short rising two-tone chime (C6 then G6), played at switch-on;
#   off.mp3  a short falling one (G5 then C5), lower, played at switch-off.
# Each note is a sine with its octave, a quick attack and a fade; the second
# note starts 0.1 s after the first, so each sound lasts 0.3 s. Then come
# 0.7 s of silence: Wine's player stops at the end of a file while its last
# stretch is still queued for the sound server, and drops it (about 0.15 s
# under Wine 8, 0.33 s under Wine 10, whatever the file's length); the
# silence is what it drops, so the whole sound is heard.
# The output is repeatable: sox runs without dither (-D) in repeatable mode
# (-R), and lame writes no ID3 tag.
set -euo pipefail

out=${1:?usage: make_sounds.sh OUTDIR}
rate=44100
silence=0.7   # seconds after the sound
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# note FILE FREQ OCTAVE DELAY: a 0.2 s chime note preceded by DELAY seconds
# of silence.
note() {
  sox -D -R -n -r "$rate" -c 1 -b 16 "$tmp/$1" \
    synth 0.2 sine "$2" synth 0.2 sine mix "$3" \
    fade q 0.004 0.2 0.17 pad "$4" 0
}

# chime NAME FIRST FIRST_OCTAVE SECOND SECOND_OCTAVE
chime() {
  note "$1-a.wav" "$2" "$3" 0
  note "$1-b.wav" "$4" "$5" 0.1
  sox -D -R -m "$tmp/$1-a.wav" "$tmp/$1-b.wav" "$tmp/$1.wav" norm -3 pad 0 "$silence"
  lame --quiet -m m -b 96 "$tmp/$1.wav" "$tmp/$1.mp3"
  mv "$tmp/$1.mp3" "$out/$1.mp3"
}

mkdir -p "$out"
chime on 1046.5 2093 1568 3136
chime off 784 1568 523.25 1046.5
