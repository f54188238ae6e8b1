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

# Writes a complete i386 Linux program of 96 bytes to <file>: an ELF header,
# one loadable segment, and the code  mov eax,1; mov ebx,42; int 0x80,
# which ends the process with exit code 42. No toolchain needed.
tv_i386_write_probe() {
  {
    printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' # 32-bit, LSB, version 1
    printf '\x02\x00\x03\x00\x01\x00\x00\x00'   # EXEC, i386, version 1
    printf '\x54\x80\x04\x08'                   # entry 0x08048054: the code below
    printf '\x34\x00\x00\x00\x00\x00\x00\x00'   # program headers at 52, no sections
    printf '\x00\x00\x00\x00\x34\x00\x20\x00'   # flags 0, header 52 bytes, 32 per program header
    printf '\x01\x00\x00\x00\x00\x00\x00\x00'   # one program header, no section headers
    printf '\x01\x00\x00\x00\x00\x00\x00\x00'   # PT_LOAD from file offset 0
    printf '\x00\x80\x04\x08\x00\x80\x04\x08'   # at 0x08048000
    printf '\x60\x00\x00\x00\x60\x00\x00\x00'   # 96 bytes in the file and in memory
    printf '\x05\x00\x00\x00\x00\x10\x00\x00'   # read and execute, 4 KiB aligned
    printf '\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80'
  } >"$1"
  chmod +x "$1"
}

# Succeeds when an i386 program runs here (by whatever means) and exits as
# it should.
tv_i386_runs() {
  local probe rc
  probe=$(mktemp "${TMPDIR:-/tmp}/tv-i386-probe.XXXXXX") || return 1
  tv_i386_write_probe "$probe"
  rc=0
  "$probe" 2>/dev/null || rc=$?
  rm -f "$probe"
  [ "$rc" = 42 ]
}

# Prints the name of each enabled binfmt_misc entry that takes i386 ELF
# executables, the one the kernel consults first (the newest) first.
tv_i386_handlers() {
  [ -f "$TV_BINFMT_DIR/status" ] || return 0
  grep -qx enabled "$TV_BINFMT_DIR/status" 2>/dev/null || return 0
  local probe header entry magic mask offset
  probe=$(mktemp "${TMPDIR:-/tmp}/tv-i386-probe.XXXXXX") || return 0
  tv_i386_write_probe "$probe"
  header=$(od -An -v -tx1 -N 128 "$probe" | tr -d ' \n')
  rm -f "$probe"
  # ls -t: newest first, which is the order the kernel tries them in.
  for entry in $(ls -t "$TV_BINFMT_DIR" 2>/dev/null); do
    case "$entry" in register | status) continue ;; esac
    [ -f "$TV_BINFMT_DIR/$entry" ] || continue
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
