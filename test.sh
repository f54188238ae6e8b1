#!/usr/bin/env bash
# Builds everything and runs every test layer: host unit tests, short fuzz
# runs, program-code tests (32-bit Linux) and end-to-end tests under Wine and
# Xvfb. Ends with CTest's summary line.
set -euo pipefail
cd "$(dirname "$0")"
./build.sh
jobs=$(nproc)
cmake -S . -B build/fuzz -DTV_FLAVOUR=fuzz -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build build/fuzz -j"$jobs"
. tools/wine-env.sh
tv_start_xvfb
tv_prepare_prefix
status=0
ctest --test-dir build/host --output-on-failure -j"$jobs" || status=$?
[ -n "${TV_XVFB_PID:-}" ] && kill "$TV_XVFB_PID" 2>/dev/null || true
exit $status
