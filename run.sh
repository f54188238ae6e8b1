#!/usr/bin/env bash
# Builds the program and starts dist/Tarvolin.exe under Wine, on this
# display, or on a virtual one (Xvfb) when there is none.
set -euo pipefail
cd "$(dirname "$0")"
./build.sh
. tools/wine-env.sh
trap tv_stop_xvfb EXIT
tv_user_display || exit 1
tv_prepare_prefix || exit 1
echo "run: starting dist/Tarvolin.exe on display $DISPLAY"
status=0
(cd dist && wine Tarvolin.exe) || status=$?
wineserver -w 2>/dev/null || true
exit $status
