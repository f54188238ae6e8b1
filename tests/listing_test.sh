#!/usr/bin/env bash
# Every parameterised test case prints as something a person can read: the
# CTest listing shows each case's parameter by its name, never as a raw byte
# dump ("24-byte object <47-2A ...>") or a bare address (0x55e18f978330), so
# that a failing case can be told from its CTest line alone.
#
#   listing_test.sh BUILD_DIR
set -u
listing=$(ctest --test-dir "${1:?build directory}" -N) || { echo "FAIL: ctest -N failed"; exit 1; }
raw=$(grep -E 'GetParam\(\) = ([0-9]+-byte object <|0x[0-9a-f]{6,}$)' <<<"$listing")
if [ -n "$raw" ]; then
  echo "$raw"
  echo "FAIL: $(wc -l <<<"$raw") cases print their parameter as raw bytes or an address"
  exit 1
fi
grep -q 'GetParam() = ' <<<"$listing" || { echo "FAIL: the listing holds no parameterised case"; exit 1; }
echo "PASS: $(grep -c 'GetParam() = ' <<<"$listing") parameterised cases print readably"
