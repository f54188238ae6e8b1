#!/usr/bin/env bash
# Builds everything into dist/: the image, the runtime kcore.rtm, the sounds
# and the executable Tarvolin.exe. Installs what the build needs first.
set -euo pipefail
cd "$(dirname "$0")"
./tools/setup-deps.sh
jobs=$(nproc)
cmake -S . -B build/host -DTV_FLAVOUR=host >/dev/null
cmake --build build/host -j"$jobs"
cmake -S . -B build/win32 -DTV_FLAVOUR=win32 \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" >/dev/null
cmake --build build/win32 -j"$jobs"
cmake --build build/host --target dist -j"$jobs"
echo "build: dist/ is ready"
