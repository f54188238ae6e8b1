#!/bin/sh
# Runs a command and passes when it exits with the expected code and its
# output (stdout and stderr) contains the expected text.
#   expect_exit.sh CODE TEXT COMMAND [ARGS...]
set -u
code=$1
text=$2
shift 2
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -ne "$code" ]; then
  echo "expect_exit: exit code $status, expected $code" >&2
  exit 1
fi
case "$output" in
  *"$text"*) exit 0 ;;
esac
echo "expect_exit: output lacks \"$text\"" >&2
exit 1
