#!/usr/bin/env bash
# The launcher's cases under Wine, one table row each.
#
#   launcher_cases.sh EXE IMAGE HELPERS PREFIX
#
# EXE is dist/Tarvolin.exe, IMAGE the program image inside it, HELPERS the
# win32 build directory with launcher_probe.exe and the stand-in runtimes,
# PREFIX a Wine prefix of these cases' own (the cases rewrite the install key).
#
# Every case copies EXE into a fresh directory, lays out stand-in runtimes,
# lets the probe set the install key and run the executable, and compares:
#   box    - the error box the probe saw and closed (text and caption), or none;
#   exit   - the exit code (the probe's report and the shell's view of it);
#   calls  - the launcher's own calls of Windows functions, from Wine's relay
#            trace of the launcher's thread, one token per call:
#              module          GetModuleFileNameA
#              load:rtm=ok     LoadLibraryA of ...kcore.rtm (or rtl), and its result
#              open=N query=N  RegOpenKeyExA / RegQueryValueExA and their results
#              close proc=ok|null free box exit=HEX
#            (lstrcatA and lstrlenA are left out; "box" stands only for
#            MessageBoxA(NULL, the error text, "Error", 0x10));
#   called - the directory whose stand-in recorder was called (it writes
#            called.txt with its path, the GetRunEntry argument, the image's
#            address and first bytes), or "-" when no recorder may be called.
set -uo pipefail

exe=$1 image=$2 helpers=$3
export TV_WINE_PREFIX=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../tools/wine-env.sh"

for f in "$exe" "$image" "$helpers/launcher_probe.exe"; do
  if [ ! -f "$f" ]; then
    echo "missing $f: build the win32 tree and the dist target first" >&2
    exit 1
  fi
done

error_text="Not found the runtime library or the runtime library is invalid!"
relay_include="user32.MessageBoxA;kernel32.GetModuleFileNameA;kernel32.LoadLibraryA"
relay_include+=";kernel32.GetProcAddress;kernel32.FreeLibrary;kernel32.lstrcatA"
relay_include+=";kernel32.lstrlenA;kernel32.ExitProcess;advapi32.RegOpenKeyExA"
relay_include+=";advapi32.RegQueryValueExA;advapi32.RegCloseKey"

work=$(mktemp -d "${TMPDIR:-/tmp}/tvlaunch.XXXXXX") ||
  { echo "could not make a work folder (mktemp)" >&2; exit 1; }
drive_c=
cleanup() {
  rm -rf "$work"
  [ -n "$drive_c" ] && rm -f "$drive_c/Tvlnch.exe" "$drive_c/ab" "$drive_c/kcore.rtm" \
    "$drive_c/called.txt"
  tv_stop_xvfb
}
trap cleanup EXIT

tv_test_display || exit 1
tv_prepare_prefix || exit 1
drive_c="$WINEPREFIX/drive_c"
wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d "$relay_include" /f \
  >/dev/null 2>&1
mkdir -p "$work/cwd"

# The image's address (first byte of .data) and its first 16 bytes.
data_va=$(LC_ALL=C i686-w64-mingw32-objdump -h "$exe" | awk '$2 == ".data" { print toupper($4) }')
image_bytes=$(head -c 16 "$image" | od -An -v -tx1 | tr -d ' \n')

# The Windows path of a Unix path: the prefix's drive C: or drive Z: (/).
winpath() {
  local p=$1 drive=Z:
  if [ -n "$drive_c" ] && [ "${p#"$drive_c"}" != "$p" ]; then
    p=${p#"$drive_c"}
    drive=C:
  fi
  p=${p//\//\\}
  printf '%s%s' "$drive" "${p:-\\}"
}
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
repeat() { printf "%${2}s" '' | tr ' ' "$1"; }

# Makes a directory below $1 whose Windows path, with its trailing
# backslash, has exactly $2 characters; prints its Unix path.
long_dir() {
  local base=$1 want=$2 rel='' left
  left=$((want - ${#base} - 2 - 2))  # "Z:", the separator after base, the trailing one
  while [ "$left" -gt 101 ]; do
    rel+="$(repeat d 100)/"
    left=$((left - 101))
  done
  rel+=$(repeat e "$left")
  mkdir -p "$base/$rel"
  printf '%s' "$base/$rel"
}

# Turns the relay trace of the launcher's thread into call tokens. The
# launcher's code is the executable's first section, at 0x401000 and well
# under 4 KiB, so its calls are those returning to 0x401xxx; the thread is
# the one whose first such call asks GetModuleFileNameA for 128 characters.
launcher_calls() {
  local tid
  tid=$(grep -a -m1 -E 'Call KERNEL32\.GetModuleFileNameA\(00000000,[0-9a-f]+,00000080\) ret=00401' "$1" |
    cut -d: -f1)
  [ -z "$tid" ] && { echo "(no launcher calls)"; return; }
  grep -a -E "^$tid:(Call|Ret) .* ret=00401[0-9a-f]{3}\$" "$1" | awk -v text="$error_text" '
    /:Call / {
      split($0, a, "Call "); fn = a[2]; sub(/\(.*/, "", fn); sub(/^[^.]*\./, "", fn)
      call = $0
      if (fn == "LoadLibraryA") { ext = call; sub(/"\) ret=.*/, "", ext); ext = substr(ext, length(ext) - 2) }
      if (fn == "MessageBoxA") {
        ok = index(call, "(00000000,") && index(call, "\"" text "\",") && index(call, "\"Error\",00000010)")
        out = out " " (ok ? "box" : "box(" call ")")
      }
      if (fn == "ExitProcess") { v = call; sub(/.*ExitProcess\(/, "", v); sub(/\).*/, "", v); out = out " exit=" v }
      if (fn == "GetModuleFileNameA") out = out " module"
      if (fn == "RegCloseKey") out = out " close"
      if (fn == "FreeLibrary") out = out " free"
      next
    }
    /:Ret / {
      v = $0; sub(/.*retval=/, "", v); sub(/ .*/, "", v); n = 0
      for (i = 1; i <= length(v); i++) n = n * 16 + index("0123456789abcdef", substr(v, i, 1)) - 1
      if ($0 ~ /LoadLibraryA/) out = out " load:" ext "=" (n ? "ok" : "null")
      if ($0 ~ /RegOpenKeyExA/) out = out " open=" n
      if ($0 ~ /RegQueryValueExA/) out = out " query=" n
      if ($0 ~ /GetProcAddress/) out = out " proc=" (n ? "ok" : "null")
    }
    END { print substr(out, 2) }'
}

failures=0
fail() {
  echo "FAIL $case_name: $*"
  failures=$((failures + 1))
}

# run_case EXE HKCU HKLM BOX EXIT CALLED CALLS (EXE: its Unix path), for the
# case that new_case began.
#   HKCU, HKLM: "-" (no key), "key" (key without values), "sz:TEXT" or
#   "bin:TEXT" (a "Path" value with or without a terminator).
run_case() {
  local exe_path=$1 hkcu=$2 hklm=$3 want_box=$4 want_exit=$5 want_called=$6 want_calls=$7
  local args=() out err rc boxes calls
  for spec in "--hkcu:$hkcu" "--hklm:$hklm"; do
    local flag=${spec%%:*} value=${spec#*:}
    case $value in
      -) ;;
      key) args+=("$flag" key) ;;
      sz:* | bin:*) args+=("$flag" "${value%%:*}:$(hex "${value#*:}")") ;;
    esac
  done
  out="$work/$case_name.out"
  err="$work/$case_name.relay"
  (cd "$work/cwd" && WINEDEBUG=+relay wine "$helpers/launcher_probe.exe" "${args[@]}" -- \
    "$(winpath "$exe_path")" | tr -d '\r' >"$out"; exit "${PIPESTATUS[0]}") 2>"$err"
  rc=$?

  boxes=$(grep -c '^box ' "$out")
  if [ "$want_box" = yes ]; then
    [ "$boxes" = 1 ] || fail "expected one error box, saw $boxes"
    grep -qxF "box caption=Error text=$error_text" "$out" || fail "box text: $(grep '^box ' "$out")"
  else
    [ "$boxes" = 0 ] || fail "expected no box, saw: $(grep '^box ' "$out")"
  fi

  grep -qx "exit=$want_exit" "$out" || fail "exit: want $want_exit, got $(grep '^exit=' "$out")"
  local want_rc=$((0x$want_exit & 255))
  [ "$rc" = "$want_rc" ] || fail "shell exit status: want $want_rc, got $rc"

  calls=$(launcher_calls "$err")
  [ "$calls" = "$want_calls" ] || fail "calls: want [$want_calls], got [$calls]"

  check_called "$want_called"
  [ "$failures" = "$before" ] && echo "ok   $case_name"
}

# The recorder in $1 (a directory, or "-") was called with 1000 and the
# image; no other recorder was.
check_called() {
  local markers
  markers=$( (find "$case_root" -name called.txt; find "$drive_c" -maxdepth 1 -name called.txt) |
    sort -u)
  if [ "$1" = - ]; then
    [ -z "$markers" ] || fail "a recorder was called: $markers"
    return
  fi
  [ "$markers" = "$1/called.txt" ] || fail "want the recorder in $1 called, found [$markers]"
  [ -f "$1/called.txt" ] || return
  local marker module
  marker=$(tr -d '\r' <"$1/called.txt")
  module=$(winpath "$1/kcore.rt")
  for line in "module=${module}[ml]" "selector=1000" "image=$data_va" "bytes=$image_bytes"; do
    grep -qx -- "${line//\\/\\\\}" <<<"$marker" || fail "recorder saw [$marker], want a line $line"
  done
}

# new_case NAME: a fresh directory; sets $case_root and $W (its Windows path).
new_case() {
  case_name=$1
  before=$failures
  case_root="$work/$1"
  mkdir -p "$case_root"
  W=$(winpath "$case_root")
}

# place DIR FILE STANDIN: a stand-in runtime as DIR/FILE.
place() {
  mkdir -p "$1"
  cp "$helpers/standin_$3.dll" "$1/$2"
}

app_exe() {
  mkdir -p "$case_root/app"
  cp "$exe" "$case_root/app/Tarvolin.exe"
  printf '%s' "$case_root/app/Tarvolin.exe"
}

BOX="yes FFFFFFFF"
RAN="no 00000000"
FIND_RTM_FAILS="module load:rtm=null"
READ_OK="$FIND_RTM_FAILS open=0 query=0 close"

# ---- the runtime beside the executable -------------------------------------
# The install key names a runtime that would fail; it is never opened.
new_case rtm_beside_wins_over_registry
x=$(app_exe); place "$case_root/app" kcore.rtm recorder; place "$case_root/rt" kcore.rtl null_entry
run_case "$x" "sz:$W\\rt\\" - $RAN "$case_root/app" \
  "module load:rtm=ok proc=ok exit=00000000"

new_case rtm_without_GetRunEntry_ends_the_search
x=$(app_exe); place "$case_root/app" kcore.rtm no_export; place "$case_root/rt" kcore.rtl recorder
run_case "$x" "sz:$W\\rt\\" - $BOX - \
  "module load:rtm=ok proc=null free box exit=ffffffff"

new_case GetRunEntry_returning_null_frees_the_runtime
x=$(app_exe); place "$case_root/app" kcore.rtm null_entry
run_case "$x" - - $BOX - "module load:rtm=ok proc=ok free box exit=ffffffff"

new_case entry_that_returns_ends_with_0
x=$(app_exe); place "$case_root/app" kcore.rtm returning
run_case "$x" - - $RAN - "module load:rtm=ok proc=ok exit=00000000"

# ---- the install key ---------------------------------------------------------
new_case key_only_under_another_root
x=$(app_exe); place "$case_root/rt" kcore.rtl recorder
run_case "$x" - "sz:$W\\rt\\" $BOX - "$FIND_RTM_FAILS open=2 box exit=ffffffff"

new_case key_without_Path
x=$(app_exe)
run_case "$x" key - $BOX - "$FIND_RTM_FAILS open=0 query=2 close box exit=ffffffff"

new_case Path_without_separator_gets_one
x=$(app_exe); place "$case_root/rt" kcore.rtl recorder
run_case "$x" "sz:$W\\rt" - $RAN "$case_root/rt" \
  "$READ_OK load:rtl=ok proc=ok exit=00000000"

new_case Path_with_separator
x=$(app_exe); place "$case_root/rt" kcore.rtl recorder
run_case "$x" "sz:$W\\rt\\" - $RAN "$case_root/rt" \
  "$READ_OK load:rtl=ok proc=ok exit=00000000"

new_case Path_ending_in_forward_slash_gets_a_backslash
x=$(app_exe); place "$case_root/rt" kcore.rtl recorder
run_case "$x" "sz:$W\\rt/" - $RAN "$case_root/rt" \
  "$READ_OK load:rtl=ok proc=ok exit=00000000"

new_case Path_stored_without_terminator
x=$(app_exe); place "$case_root/rt" kcore.rtl recorder
run_case "$x" "bin:$W\\rt\\" - $RAN "$case_root/rt" \
  "$READ_OK load:rtl=ok proc=ok exit=00000000"

new_case empty_Path_is_a_failure
x=$(app_exe); place "$case_root/app" kcore.rtl recorder
run_case "$x" "sz:" - $BOX - "$READ_OK box exit=ffffffff"

# ---- lengths of the install directory ------------------------------------------
new_case Path_of_259_characters_fails_the_read
x=$(app_exe)
run_case "$x" "sz:$W\\$(repeat x $((259 - ${#W} - 1)))" - $BOX - \
  "$FIND_RTM_FAILS open=0 query=234 close box exit=ffffffff"

# 258 characters are read whole, but leave no room for "kcore.rtl".
new_case Path_of_258_characters_is_read_but_leaves_no_room
x=$(app_exe)
run_case "$x" "sz:$W\\$(repeat x $((258 - ${#W} - 1)))" - $BOX - \
  "$READ_OK box exit=ffffffff"

# At most 250 characters with the separator leave room for "kcore.rtl".
for row in "250 with ok" "251 with fail" "249 without ok" "250 without fail"; do
  set -- $row
  new_case "Path_of_$1_characters_$2_separator"
  x=$(app_exe)
  if [ "$2" = with ]; then d=$(long_dir "$case_root" "$1"); else d=$(long_dir "$case_root" $(($1 + 1))); fi
  place "$d" kcore.rtl recorder
  value=$(winpath "$d")
  [ "$2" = with ] && value+='\'
  if [ "$3" = ok ]; then
    run_case "$x" "sz:$value" - $RAN "$d" "$READ_OK load:rtl=ok proc=ok exit=00000000"
  else
    run_case "$x" "sz:$value" - $BOX - "$READ_OK box exit=ffffffff"
  fi
done

# ---- where the executable lies -----------------------------------------------------
new_case exe_path_over_128_characters_in_a_123_character_directory
d=$(long_dir "$case_root" 123)
cp "$exe" "$d/Tarvolin-started-from-a-long-path.exe"; place "$d" kcore.rtm recorder
run_case "$d/Tarvolin-started-from-a-long-path.exe" - - $RAN "$d" \
  "module load:rtm=ok proc=ok exit=00000000"

# The module name is cut at 128 characters and the scan starts at index 122,
# before this directory's last separator: its parent is searched.
new_case directory_over_123_characters_searches_an_ancestor
up=$(long_dir "$case_root" 110)
mkdir -p "$up/own-directory"  # 110 + 14 = 124 characters with the separator
cp "$exe" "$up/own-directory/Tarvolin.exe"
place "$up" kcore.rtm recorder; place "$up/own-directory" kcore.rtm null_entry
run_case "$up/own-directory/Tarvolin.exe" - - $RAN "$up" \
  "module load:rtm=ok proc=ok exit=00000000"

new_case file_name_under_five_characters_looks_one_up
mkdir -p "$case_root/app"; cp "$exe" "$case_root/app/a.ex"
place "$case_root" kcore.rtm recorder; place "$case_root/app" kcore.rtm null_entry
run_case "$case_root/app/a.ex" - - $RAN "$case_root" \
  "module load:rtm=ok proc=ok exit=00000000"

new_case drive_root_is_the_own_directory
cp "$exe" "$drive_c/Tvlnch.exe"; place "$drive_c" kcore.rtm recorder
run_case "$drive_c/Tvlnch.exe" - - $RAN "$drive_c" \
  "module load:rtm=ok proc=ok exit=00000000"
rm -f "$drive_c/Tvlnch.exe" "$drive_c/called.txt"

# C:\ab: no backslash at or before the scan's start, so no own directory:
# kcore.rtm is not looked for (not even in C:\), the install key is.
new_case drive_root_with_a_two_character_name_uses_the_install_key
cp "$exe" "$drive_c/ab"; place "$drive_c" kcore.rtm recorder; place "$case_root/rt" kcore.rtl recorder
run_case "$drive_c/ab" "sz:$W\\rt\\" - $RAN "$case_root/rt" \
  "module open=0 query=0 close load:rtl=ok proc=ok exit=00000000"
rm -f "$drive_c/ab" "$drive_c/kcore.rtm" "$drive_c/called.txt"

if [ "$failures" -ne 0 ]; then
  echo "launcher cases: $failures failed"
  exit 1
fi
echo "launcher cases: all passed"
