#!/bin/sh
# Runs one fuzz target for a few seconds on a fresh copy of its seed corpus.
#   run_short.sh FUZZ_BINARY SEED_DIR WORK_DIR SECONDS
# Fails when the binary or the seeds are missing (build the fuzz tree first:
# test.sh does) or when the target finds a crash; the crashing input is left
# in WORK_DIR.
set -eu
bin=$1
seeds=$2
work=$3
seconds=$4
if [ ! -x "$bin" ]; then
  echo "missing fuzz target $bin: build the fuzz tree (cmake -DTV_FLAVOUR=fuzz)" >&2
  exit 1
fi
if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
  echo "missing seed corpus $seeds: build the fuzz tree's fuzz_corpus target" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work/corpus"
cp "$seeds"/* "$work/corpus/"
cd "$work"
exec "$bin" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" corpus
