#!/usr/bin/env bash
# The set-up (tools/setup-deps.sh with tools/i386.sh) against stand-in system
# commands on PATH (id, sudo, dpkg, dpkg-query, apt-get, apt-cache, mount), a
# stand-in binfmt_misc folder and stand-in emulators, in a Chinese session:
# what it finds missing, when it asks for root, what it runs as root, and
# what it tells the user. Each stand-in logs its calls; one whose output the
# set-up reads also logs when it is run outside the C locale.
#
#   setup_test.sh
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d) || { echo "FAIL: could not make a temporary folder"; exit 1; }
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir -p "$bin"

stand_in() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$bin/$1"; chmod +x "$bin/$1"; }
log='echo "$(basename "$0") $*" >>"$FAKE/calls"'
# Calls that change the machine (or ask for root) are logged; reads are not.
# For commands whose output is read: a run outside the C locale is a fault.
read_in_c='[ "${LC_ALL:-}" = C ] || echo "$(basename "$0") $*" >>"$FAKE/translated"'

stand_in id '[ "$1" = -u ] && cat "$FAKE/uid"'
stand_in sudo "$log"'
[ "$1" = -v ] && exit "$(cat "$FAKE/sudo_rc")"
exec "$@"'
stand_in dpkg '
case "$1" in
  --print-foreign-architectures) '"$read_in_c"'; cat "$FAKE/arches" ;;
  --compare-versions) exec /usr/bin/dpkg "$@" ;;
  *) '"$log"' ;;
esac
exit 0'
stand_in dpkg-query "$read_in_c"'
p=${!#}
grep -qx -e "$p" -e ALL "$FAKE/installed" && printf "install ok installed"
exit 0'
stand_in apt-cache "$read_in_c"'
[ -f "$FAKE/candidate" ] || exit 100
printf "Package: qemu-user-static\nVersion: %s\n\n" "$(cat "$FAKE/candidate")"'
stand_in apt-get '
case "$*" in *indextargets*) ;; *) '"$log"' ;; esac
case "$*" in
  *indextargets*)
    '"$read_in_c"'
    case "$*" in
      *REPO_URI*) sed "s|$| http://mirror.example/debian/|" "$FAKE/releases" ;;
      *) cat "$FAKE/releases" ;;
    esac ;;
  *update*)
    '"$read_in_c"'
    cat "$FAKE/update_out"
    exit "$(cat "$FAKE/update_rc")" ;;
  *install*)
    [ "$(cat "$FAKE/install_rc")" = 0 ] || { echo "E: 无法安装"; exit 100; }
    case "$*" in *qemu-user-static*) cp "$FAKE/qemu8" "$FAKE/qemu" ;; esac ;;
esac
exit 0'
stand_in mount "$log"'
touch "${!#}/register" && echo enabled >"${!#}/status"'

qemu_stand_in() {
  printf '#!/usr/bin/env bash\n%s\necho "qemu-i386 version %s (Debian)"\n' "$read_in_c" "$2" >"$1"
  chmod +x "$1"
}

# A binfmt_misc entry <name> for i386 programs that starts <emulator>.
binfmt_entry() {
  printf 'enabled\ninterpreter %s\nflags: F\noffset 0\nmagic %s\nmask %s\n' "$3" \
    7f454c4601010100000000000000000002000300 fffffffffffefe00fffffffffffffffffeffffff >"$1/$2"
}

# Lays out the machine <case> describes (words key=value) in $FAKE.
make_machine() {
  local kv
  rm -rf "$FAKE" && mkdir -p "$FAKE/binfmt"
  echo 1000 >"$FAKE/uid"; echo 1 >"$FAKE/sudo_rc"; echo ALL >"$FAKE/installed"
  echo i386 >"$FAKE/arches"; echo 0 >"$FAKE/update_rc"; echo 0 >"$FAKE/install_rc"
  echo "Hit:1 http://mirror.example/debian trixie InRelease" >"$FAKE/update_out"
  echo trixie >"$FAKE/releases"; echo 1:10.0.2+ds-1 >"$FAKE/candidate"
  qemu_stand_in "$FAKE/qemu8" 10.0.2; qemu_stand_in "$FAKE/qemu7" 7.2.0
  touch "$FAKE/calls" "$FAKE/translated"
  for kv in $1; do
    case $kv in
      root) echo 0 >"$FAKE/uid" ;;
      sudo) echo 0 >"$FAKE/sudo_rc" ;;
      missing-pkg) echo cmake >"$FAKE/installed" ;;
      no-i386-arch) : >"$FAKE/arches" ;;
      native) touch "$FAKE/native" ;;
      mounted) touch "$FAKE/binfmt/register"; echo enabled >"$FAKE/binfmt/status" ;;
      qemu=8) cp "$FAKE/qemu8" "$FAKE/qemu" ;;
      entry=*) binfmt_entry "$FAKE/binfmt" tarvolin-i386 "$FAKE/qemu${kv#entry=}" ;;
      bookworm) echo bookworm >"$FAKE/releases"; echo 1:7.2+dfsg-7+deb12u18 >"$FAKE/candidate" ;;
      backports-in-sources) echo bookworm-backports >>"$FAKE/releases" ;;
      update=warn) printf '%s\n' "Err:2 http://mirror.example/debian trixie InRelease" \
        "W: Failed to fetch http://mirror.example/debian/dists/trixie/InRelease" \
        "W: Some index files failed to download. They have been ignored, or old ones used instead." \
        >"$FAKE/update_out" ;;
      update=fail) echo "E: The update command takes no arguments" >"$FAKE/update_out"; echo 100 >"$FAKE/update_rc" ;;
      refuse) echo 100 >"$FAKE/install_rc" ;;
      emulate) echo 1 >"$FAKE/emulate" ;;
      *) echo "setup_test: unknown machine word $kv" >&2; exit 2 ;;
    esac
  done
}

# Runs the set-up on the stand-in machine; its output goes to out and err.
run_setup() {
  (
    export PATH="$bin:$PATH" LANG=zh_CN.UTF-8 LANGUAGE=zh_CN:zh
    unset LC_ALL
    [ -f "$FAKE/emulate" ] && export TV_EMULATE_I386=1 || unset TV_EMULATE_I386
    . "$root/tools/setup-deps.sh"
    TV_BINFMT_DIR=$FAKE/binfmt
    TV_QEMU_PATHS=("$FAKE/qemu")
    tv_i386_runs() { [ -f "$FAKE/native" ] || [ -n "$(tv_i386_handlers)" ] || [ -s "$TV_BINFMT_DIR/register" ]; }
    codename=$(head -1 "$FAKE/releases")
    backports=$codename-backports
    backports_file=$FAKE/$backports.sources
    main
  ) >"$FAKE/out" 2>"$FAKE/err"
}

# name | machine | exit code | patterns (grep -E, ";" between them) that
# calls must match | pattern for stderr (lines joined by spaces) | pattern for
# the registration written ("^$": none) | pattern that the calls (joined by
# spaces) must not match ("-": no such check; ".": no call at all).
cases=(
  "set up, no sudo|mounted qemu=8 entry=8|0||^$|^$|."
  "native kernel, nothing forced|native|0||^$|^$|."
  "emulation forced, no sudo|native emulate mounted qemu=8|1|^sudo -v$|TV_EMULATE_I386=1.*binfmt_misc that runs|^$|apt-get"
  "nothing emulates, no sudo, Debian 12|bookworm|1|^sudo -v$|printf '%s.n' 'Types: deb' 'URIs: http://mirror.example/debian/' 'Suites: bookworm-backports'.*> .*bookworm-backports.sources|^$|apt-get"
  "nothing emulates, no sudo, Debian 12: the commands|bookworm|1|^sudo -v$|setup:   apt-get install --no-install-recommends qemu-user-static/bookworm-backports setup:   mount -t binfmt_misc binfmt_misc [^ ]*/binfmt setup:   printf '%s' ':tarvolin-i386:M::.*/qemu:F' > [^ ]*/binfmt/register|^$|apt-get"
  "a package missing, with sudo|missing-pkg sudo mounted qemu=8 entry=8|0|^sudo -v$;^sudo env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get update -q$;^apt-get install -y -q --no-install-recommends --no-remove g\\+\\+ |^$|^$|sudo -v.*sudo -v"
  "an index not fetched|missing-pkg update=warn root mounted qemu=8 entry=8|0|^apt-get install |W: Failed to fetch.*W: Some index files.*could not fetch everything|^$|-"
  "apt-get update fails|missing-pkg update=fail root mounted qemu=8 entry=8|1|^apt-get update|E: The update command.*apt-get update failed|^$|install"
  "Debian 13 without an emulator|root mounted|0|^apt-get install .* qemu-user-static$|^$|^:tarvolin-i386:M::.*/qemu:F$|backports"
  "Debian 12 without an emulator|root bookworm|0|^mount -t binfmt_misc ;^apt-get install .* qemu-user-static/bookworm-backports$|^$|/qemu:F$|-"
  "Debian 12, backports already in the sources|root bookworm backports-in-sources mounted|0|^apt-get install .* qemu-user-static/bookworm-backports$|^$|/qemu:F$|update.*update"
  "an old emulator registered|root mounted qemu=8 entry=7|0||^$|/qemu:F$|apt-get"
  "apt refuses: the architecture added is taken away|root no-i386-arch missing-pkg mounted qemu=8 entry=8 refuse|1|^dpkg --add-architecture i386$;^dpkg --remove-architecture i386$|could not install.*removed the i386 architecture again|^$|-"
  "apt refuses: the backports suite added is taken away|root bookworm mounted refuse|1|^apt-get install|removed the suite bookworm-backports|^$|-"
)
# The backports sources file is removed again after a refusal.
check_backports_file() {
  case "$1" in
    *"suite added is taken away"*) [ ! -e "$FAKE/bookworm-backports.sources" ] ;;
    "Debian 12 without an emulator") grep -qx 'Suites: bookworm-backports' "$FAKE/bookworm-backports.sources" ;;
    *) [ ! -e "$FAKE/bookworm-backports.sources" ] && [ ! -e "$FAKE/trixie-backports.sources" ] ;;
  esac
}

failed=0
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name machine rc calls_in err_in reg_in calls_out <<<"$c"
  FAKE=$work/machine
  export FAKE
  make_machine "$machine"
  got=0
  run_setup || got=$?
  problems=()
  [ "$got" = "$rc" ] || problems+=("exit code $got, not $rc")
  IFS=';' read -ra wanted <<<"$calls_in"
  for p in "${wanted[@]}"; do
    grep -qE -- "$p" "$FAKE/calls" || problems+=("no call matches $p")
  done
  calls=$(tr '\n' ' ' <"$FAKE/calls")
  case "$calls_out" in
    -) ;;
    .) [ -z "$calls" ] || problems+=("it called $calls") ;;
    *) ! grep -qE -- "$calls_out" <<<"$calls" || problems+=("a call matches $calls_out") ;;
  esac
  if [ "$err_in" = '^$' ]; then
    [ ! -s "$FAKE/err" ] || problems+=("it printed errors")
  else
    grep -qE -- "$err_in" <<<"$(tr '\n' ' ' <"$FAKE/err")" || problems+=("stderr does not match $err_in")
  fi
  if [ "$reg_in" = '^$' ]; then
    [ ! -s "$FAKE/binfmt/register" ] || problems+=("it registered an emulator")
  else
    grep -qE -- "$reg_in" "$FAKE/binfmt/register" 2>/dev/null || problems+=("the registration does not match $reg_in")
  fi
  [ "$calls_out" != . ] || [ ! -s "$FAKE/out" ] || problems+=("it printed something with nothing to do")
  [ ! -s "$FAKE/translated" ] || problems+=("read outside the C locale: $(tr '\n' ';' <"$FAKE/translated")")
  check_backports_file "$name" || problems+=("the backports sources file is wrong")
  n=$((n + 1))
  if [ "${#problems[@]}" -gt 0 ]; then
    failed=$((failed + 1))
    echo "FAIL: $name: $(IFS=';'; echo "${problems[*]}" | sed 's/;/; /g')"
    sed 's/^/  call: /' "$FAKE/calls"; sed 's/^/  out: /' "$FAKE/out"; sed 's/^/  err: /' "$FAKE/err"
  fi
done
[ "$failed" = 0 ] || { echo "FAIL: $failed of $n set-up cases"; exit 1; }
echo "PASS: $n set-up cases"
