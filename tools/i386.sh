# Sourced by setup-deps.sh and the benchmarks: can this kernel run 32-bit x86
# (i386) programs, natively or through a user-mode emulator?
#
# The program-code tests and the 32-bit Wine are i386 programs. Some kernels
# run none (booted with ia32_emulation=off, or a hypervisor that blocks 32-bit
# code segments): every i386 program there ends with "Exec format error".
# binfmt_misc can have the kernel start qemu-i386 for each i386 ELF file;
# everything then runs unchanged, only slower. An entry in binfmt_misc is
# consulted before the kernel's own ELF loader, so registering one also forces
# emulation on a kernel that does run 32-bit code.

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

# Succeeds when an i386 program runs here (by whatever means) and exits as
# it should.
tv_i386_runs() {
  local probe rc=0
  mkdir -p "$TV_I386_PROBE_DIR" || return 1
  probe=$(mktemp "$TV_I386_PROBE_DIR/i386-probe.XXXXXX") || return 1
  printf "$(printf '%s' "${TV_I386_PROBE[@]}" | sed 's/../\\x&/g')" >"$probe"
  chmod +x "$probe"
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
  for entry in $(ls -t "$TV_BINFMT_DIR" 2>/dev/null); do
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
  v=$("$1" --version 2>/dev/null | sed -n '1s/^.* version \([0-9]*\)\..*$/\1/p')
  echo "${v:-0}"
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
