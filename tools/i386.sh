# Sourced by setup-deps.sh, the benchmarks and the sound test: can this kernel
# run 32-bit x86 (i386) programs, natively or through a user-mode emulator?
# And, for the set-up, what the emulation still lacks and how to set it up.
#
# The program-code tests and the 32-bit Wine are i386 programs. Some kernels
# run none (booted with ia32_emulation=off, or a hypervisor that blocks 32-bit
# code segments): every i386 program there ends with "Exec format error".
# binfmt_misc can have the kernel start qemu-i386 for each i386 ELF file;
# everything then runs unchanged, only slower. An entry in binfmt_misc is
# consulted before the kernel's own ELF loader, so registering one also forces
# emulation on a kernel that does run 32-bit code (TV_EMULATE_I386=1).
#
# Tools whose output is read here run in the C locale.

TV_BINFMT_DIR=/proc/sys/fs/binfmt_misc
TV_BINFMT_NAME=tarvolin-i386
# i386 ELF executables and shared objects (class 32, little endian, machine
# 3, type EXEC or DYN): magic and mask as binfmt_misc reads them.
TV_BINFMT_MAGIC='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
TV_BINFMT_MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

# A complete i386 Linux program of 96 bytes, in hex: an ELF header, one
# loadable segment, and the code  mov eax,1; mov ebx,42; int 0x80,  which
# ends the process with exit code 42. It needs no toolchain.
TV_I386_PROBE=(
  7f454c46010101000000000000000000  # 32-bit, LSB, version 1
  0200030001000000                  # EXEC, i386, version 1
  54800408                          # entry 0x08048054: the code below
  3400000000000000                  # program headers at 52, no sections
  0000000034002000                  # flags 0, header 52 bytes, 32 per program header
  0100000000000000                  # one program header, no section headers
  0100000000000000                  # PT_LOAD from file offset 0
  0080040800800408                  # at 0x08048000
  6000000060000000                  # 96 bytes in the file and in memory
  0500000000100000                  # read and execute, 4 KiB aligned
  b801000000bb2a000000cd80          # the code
)

# The probe is written to the build folder, where programs may run: /tmp
# may be mounted noexec, and a kernel that runs 32-bit code would then look
# like one that cannot.
TV_I386_PROBE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build"

# The emulators the set-up may register, in the order it prefers them: Debian
# 12's qemu-user-static installs the first, Debian 13's qemu-user the second.
TV_QEMU_PATHS=(/usr/bin/qemu-i386-static /usr/bin/qemu-i386)

# Succeeds when an i386 program runs here (by whatever means) and exits as
# it should. A probe that cannot be written is said, not taken for a kernel
# that runs no i386 program.
tv_i386_runs() {
  local probe rc=0
  if ! mkdir -p "$TV_I386_PROBE_DIR" ||
     ! probe=$(mktemp "$TV_I386_PROBE_DIR/i386-probe.XXXXXX"); then
    echo "i386: could not make a probe program in $TV_I386_PROBE_DIR (see above)" >&2
    return 1
  fi
  if ! printf "$(printf '%s' "${TV_I386_PROBE[@]}" | sed 's/../\\x&/g')" >"$probe" ||
     ! chmod +x "$probe"; then
    echo "i386: could not write the probe program $probe (see above)" >&2
    rm -f "$probe"
    return 1
  fi
  "$probe" 2>/dev/null || rc=$?
  rm -f "$probe"
  [ "$rc" = 42 ]
}

# Prints the name of each enabled binfmt_misc entry that takes i386 ELF
# executables, the one the kernel consults first (the newest) first.
tv_i386_handlers() {
  grep -qx enabled "$TV_BINFMT_DIR/status" 2>/dev/null || return 0
  local header entry magic mask offset
  header=$(printf '%s' "${TV_I386_PROBE[@]}")
  # ls -t: newest first, which is the order the kernel tries them in.
  for entry in $(LC_ALL=C ls -t "$TV_BINFMT_DIR" 2>/dev/null); do
    case "$entry" in register | status) continue ;; esac
    grep -qx enabled "$TV_BINFMT_DIR/$entry" 2>/dev/null || continue
    magic=$(sed -n 's/^magic //p' "$TV_BINFMT_DIR/$entry")
    [ -n "$magic" ] || continue   # an extension entry, not a magic one
    mask=$(sed -n 's/^mask //p' "$TV_BINFMT_DIR/$entry")
    offset=$(sed -n 's/^offset //p' "$TV_BINFMT_DIR/$entry")
    tv_binfmt_matches "$header" "${offset:-0}" "$magic" "$mask" && echo "$entry"
  done
  return 0
}

# Does <header hex> match <magic hex> at byte <offset> under <mask hex>?
tv_binfmt_matches() {
  local header=$1 offset=$2 magic=$3 mask=$4 i n b m
  n=$((${#magic} / 2))
  [ $(((offset + n) * 2)) -le ${#header} ] || return 1
  for ((i = 0; i < n; i++)); do
    b=$((16#${header:$(((offset + i) * 2)):2}))
    m=255
    [ -n "$mask" ] && m=$((16#${mask:$((i * 2)):2}))
    [ $((b & m)) = $((16#${magic:$((i * 2)):2} & m)) ] || return 1
  done
}

# The emulator an entry starts, and its major version (0 when unknown).
tv_binfmt_interpreter() { sed -n 's/^interpreter //p' "$TV_BINFMT_DIR/$1" 2>/dev/null; }
tv_qemu_major() {
  local v
  v=$(LC_ALL=C "$1" --version 2>/dev/null | sed -n '1s/^.* version \([0-9]*\)\..*$/\1/p')
  echo "${v:-0}"
}

# Is <path> a qemu-i386 that is fast enough for Wine (8 or newer; 7.x is far
# too slow)?
tv_qemu_usable() { [ -x "$1" ] && [ "$(tv_qemu_major "$1")" -ge 8 ]; }

# Prints the installed qemu-i386 that the set-up registers, if one is usable.
tv_i386_qemu() {
  local qemu
  for qemu in "${TV_QEMU_PATHS[@]}"; do
    tv_qemu_usable "$qemu" && { echo "$qemu"; return 0; }
  done
  return 1
}

# "native", "emulated by <interpreter>", or "none": how i386 programs run.
tv_i386_mode() {
  local first
  first=$(tv_i386_handlers | head -1)
  if ! tv_i386_runs; then
    echo none
  elif [ -n "$first" ]; then
    echo "emulated by $(tv_binfmt_interpreter "$first")"
  else
    echo native
  fi
}

# What the emulation still lacks, one word a line, nothing when i386
# programs run as they should: natively (unless TV_EMULATE_I386=1 asks for
# emulation), or through an entry whose emulator is usable.
#   qemu      no usable qemu-i386 is installed
#   mount     binfmt_misc is not mounted
#   register  no usable entry takes i386 programs
# Reading all this needs no root.
tv_i386_missing() {
  local first
  if tv_i386_runs; then
    first=$(tv_i386_handlers | head -1)
    if [ -z "$first" ]; then
      [ "${TV_EMULATE_I386:-0}" = 1 ] || return 0
    elif tv_qemu_usable "$(tv_binfmt_interpreter "$first")"; then
      return 0
    fi
  fi
  tv_i386_qemu >/dev/null || echo qemu
  [ -f "$TV_BINFMT_DIR/register" ] || echo mount
  echo register
}

# <missing> (as tv_i386_missing prints it) in words, on one line.
tv_i386_describe() {
  local word out=()
  for word in $1; do
    case "$word" in
      qemu) out+=("a qemu-i386 8 or newer (Debian package qemu-user-static)") ;;
      mount) out+=("binfmt_misc, not mounted at $TV_BINFMT_DIR") ;;
      register) out+=("an entry in binfmt_misc that runs i386 programs through it") ;;
    esac
  done
  local IFS=';'
  echo "${out[*]}" | sed 's/;/; /g'
}

# Runs a command as root: directly when we are root, else through sudo (the
# caller has had sudo ask for the password already, once).
tv_as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# The line that registers <qemu> for i386 programs as our entry. Flag F: the
# kernel opens the emulator once, here, so it is found in a chroot too.
tv_binfmt_rule() {
  printf '%s' ":$TV_BINFMT_NAME:M::$TV_BINFMT_MAGIC:$TV_BINFMT_MASK:$(readlink -f "$1"):F"
}

# Why the emulation is wanted here.
tv_i386_why() {
  if [ "${TV_EMULATE_I386:-0}" = 1 ]; then
    echo "TV_EMULATE_I386=1 asks for CPU emulation of 32-bit x86 programs"
  else
    echo "this kernel runs no 32-bit x86 program"
  fi
}

# The commands that set up what <missing> (as tv_i386_missing prints it)
# lists, for whoever runs them as root. The package comes from the set-up's
# package step.
tv_i386_root_commands() {
  local qemu
  qemu=$(tv_i386_qemu) || qemu=${TV_QEMU_PATHS[0]}
  case "$1" in *mount*) echo "mount -t binfmt_misc binfmt_misc $TV_BINFMT_DIR" ;; esac
  case "$1" in *register*)
    [ -f "$TV_BINFMT_DIR/$TV_BINFMT_NAME" ] && echo "echo -1 > $TV_BINFMT_DIR/$TV_BINFMT_NAME"
    echo "printf '%s' '$(tv_binfmt_rule "$qemu")' > $TV_BINFMT_DIR/register" ;;
  esac
}

tv_i386_stop() {
  cat >&2 <<MSG
setup: $(tv_i386_why), and $1.
setup: the program-code tests and the 32-bit Wine need one of these:
setup:   - boot the kernel with ia32_emulation=on (or a hypervisor that allows 32-bit code);
setup:   - register a user-mode emulator for i386 ELF files by hand: qemu-i386 8 or newer
setup:     in $TV_BINFMT_DIR, flag F (Debian package qemu-user-static).
MSG
  return 1
}

# Sets up what tv_i386_missing lists, with a usable qemu-i386 installed:
# mounts binfmt_misc where it is not, registers our entry (replacing our own
# from an earlier run; another entry is left alone, ours is newer and so
# consulted first), and checks that an i386 program then runs. Root comes
# through tv_as_root; nothing is done, and nothing printed, when nothing is
# missing.
tv_i386_setup() {
  local missing qemu entry
  missing=$(tv_i386_missing)
  [ -n "$missing" ] || return 0
  qemu=$(tv_i386_qemu) ||
    { tv_i386_stop "no qemu-i386 8 or newer is installed (${TV_QEMU_PATHS[*]})"; return 1; }
  if [ ! -f "$TV_BINFMT_DIR/register" ]; then
    tv_as_root mount -t binfmt_misc binfmt_misc "$TV_BINFMT_DIR" ||
      { tv_i386_stop "binfmt_misc is not mounted at $TV_BINFMT_DIR and could not be mounted (see above)"; return 1; }
    echo "setup: mounted binfmt_misc at $TV_BINFMT_DIR"
    # Entries registered before may show now.
    missing=$(tv_i386_missing)
  fi
  grep -qx enabled "$TV_BINFMT_DIR/status" 2>/dev/null ||
    { tv_i386_stop "binfmt_misc is switched off ($TV_BINFMT_DIR/status)"; return 1; }
  entry=$(tv_i386_handlers | head -1)
  if [ -n "$missing" ]; then
    if [ -f "$TV_BINFMT_DIR/$TV_BINFMT_NAME" ]; then
      echo -1 | tv_as_root tee "$TV_BINFMT_DIR/$TV_BINFMT_NAME" >/dev/null ||
        { tv_i386_stop "our earlier entry $TV_BINFMT_DIR/$TV_BINFMT_NAME could not be removed (see above)"; return 1; }
    fi
    tv_binfmt_rule "$qemu" | tv_as_root tee "$TV_BINFMT_DIR/register" >/dev/null ||
      { tv_i386_stop "qemu-i386 could not be registered in binfmt_misc (see above)"; return 1; }
    entry=$TV_BINFMT_NAME
  fi
  tv_i386_runs ||
    { tv_i386_stop "an i386 program still does not run through $(tv_binfmt_interpreter "$entry")"; return 1; }
  echo "setup: the 32-bit parts (program-code tests, Wine) run under emulation:" \
       "$(tv_binfmt_interpreter "$entry") (binfmt_misc entry $entry)$([ "${TV_EMULATE_I386:-0}" = 1 ] && echo ', forced by TV_EMULATE_I386=1')"
}
