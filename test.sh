#!/usr/bin/env bash
# Builds everything and runs every test layer: host unit tests, short fuzz
# runs, program-code tests (32-bit Linux) and end-to-end tests under Wine and
# Xvfb (a virtual display of the tests' own, whatever DISPLAY says). Ends
# with CTest's summary line.
set -euo pipefail
cd "$(dirname "$0")"
./build.sh
jobs=$(nproc)
cmake -S . -B build/fuzz -DTV_FLAVOUR=fuzz -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build build/fuzz -j"$jobs"
# The tests run on a virtual display of their own, never on the user's.
. tools/wine-env.sh
trap tv_stop_xvfb EXIT
tv_test_display || exit 1
tv_prepare_prefix || exit 1
ctest --test-dir build/host --output-on-failure -j"$jobs"
